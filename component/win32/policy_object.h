#pragma once
// The policy component's COM class: the interfaces over one PolicyComponent -- in the DLL a
// client of the policy service (ServiceClient below), which keeps the store; no process of a
// user opens it. Calls are serialised per instance, so the object is safe in any apartment
// (ThreadingModel Both). Every method catches what the engine or the conversions might throw
// and answers an HRESULT: nothing crosses the boundary but codes.
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "common/policy/win32/policy_contract.h"
#include "common/policy/policy_component.h"
#include "component/broker_client.h"
#include "component/seams.h"

namespace vardel::component::win {

// Live objects and locks of the module, for DllCanUnloadNow.
extern std::atomic<long> gModuleReferences;

// One reference on the module for as long as it lives.
class ModuleReference {
 public:
  ModuleReference() { ++gModuleReferences; }
  ~ModuleReference() { --gModuleReferences; }
  ModuleReference(const ModuleReference&) = delete;
  ModuleReference& operator=(const ModuleReference&) = delete;
};

class PolicyObject : public contract::IPolicyAccounts,
                     public contract::IPolicyCalendar,
                     public contract::IPolicyUsage,
                     public contract::IPolicyNetwork,
                     public contract::IPolicyPower,
                     public contract::IPolicyService,
                     public contract::IPolicyHistory {
 public:
  PolicyObject(std::unique_ptr<OsActions> actions,
               std::unique_ptr<policy::PolicyComponent> component);
  virtual ~PolicyObject();

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IDispatch: no type information; callers use the vtable.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                   EXCEPINFO*, UINT*) override;
  // Placeholders at the positions no program calls.
  HRESULT STDMETHODCALLTYPE Unused0() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused1() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused2() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused6() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused9() override { return E_NOTIMPL; }

  // IPolicyAccounts
  HRESULT STDMETHODCALLTYPE AddAccount(wire::AccountRecord record, LONG* accountId) override;
  HRESULT STDMETHODCALLTYPE UpdateAccount(LONG accountId, wire::AccountRecord record) override;
  HRESULT STDMETHODCALLTYPE FindAccount(BSTR computerName, LONG* accountId) override;
  HRESULT STDMETHODCALLTYPE GetAccount(LONG accountId, wire::AccountRecord* record) override;
  HRESULT STDMETHODCALLTYPE GetPassword(LONG accountId, BSTR* password) override;
  HRESULT STDMETHODCALLTYPE HasPassword(LONG accountId, VARIANT_BOOL* hasPassword) override;
  HRESULT STDMETHODCALLTYPE VerifyPassword(LONG accountId, BSTR typed,
                                           VARIANT_BOOL* matches) override;
  HRESULT STDMETHODCALLTYPE SetPassword(LONG accountId, BSTR password) override;
  HRESULT STDMETHODCALLTYPE GetPasswordHint(LONG accountId, BSTR* hint) override;
  HRESULT STDMETHODCALLTYPE GetLockMode(LONG accountId, LONG* lockMode) override;
  HRESULT STDMETHODCALLTYPE SetPasswordAndHint(LONG accountId, BSTR password, BSTR hint) override;
  HRESULT STDMETHODCALLTYPE GetExtraTime(LONG accountId, wire::ExtraTimeRecord* record) override;
  HRESULT STDMETHODCALLTYPE SetExtraTime(LONG accountId, wire::ExtraTimeRecord record) override;
  // IPolicyCalendar
  HRESULT STDMETHODCALLTYPE GetWeekLayout(LONG* weekLayout) override;
  HRESULT STDMETHODCALLTYPE SetWeekLayout(LONG weekLayout) override;
  HRESULT STDMETHODCALLTYPE IsWeekday(LONG day, VARIANT_BOOL* answer) override;
  HRESULT STDMETHODCALLTYPE FollowsWeekday(LONG day, VARIANT_BOOL* answer) override;
  HRESULT STDMETHODCALLTYPE FollowsWeekend(LONG day, VARIANT_BOOL* answer) override;
  // IPolicyUsage
  HRESULT STDMETHODCALLTYPE BeginSession(LONG accountId, SYSTEMTIME now, LONG* sessionId) override;
  HRESULT STDMETHODCALLTYPE SetSessionMinutes(LONG sessionId, LONG minutes) override;
  HRESULT STDMETHODCALLTYPE PrepareUsage(LONG accountId, LONG days) override;
  HRESULT STDMETHODCALLTYPE GetUsedMinutesToday(LONG accountId, LONG* minutes) override;
  HRESULT STDMETHODCALLTYPE GetSessionInfo(LONG sessionId, wire::SessionRecord* record) override;
  HRESULT STDMETHODCALLTYPE UpdateSession(LONG sessionId, SYSTEMTIME now) override;
  HRESULT STDMETHODCALLTYPE EndSession(LONG sessionId, SYSTEMTIME now) override;
  HRESULT STDMETHODCALLTYPE GetExtraMinutesLeft(LONG accountId, LONG* minutes) override;
  HRESULT STDMETHODCALLTYPE GetClockStatus(LONG* status) override;
  HRESULT STDMETHODCALLTYPE AcceptClockChange(LONG accountId) override;
  HRESULT STDMETHODCALLTYPE GetClockChange(LONG accountId, wire::ClockChangeRecord* record) override;
  // IPolicyNetwork
  HRESULT STDMETHODCALLTYPE EnableInternet() override;
  HRESULT STDMETHODCALLTYPE DisableInternet() override;
  HRESULT STDMETHODCALLTYPE IsInternetEnabled(VARIANT_BOOL* enabled) override;
  // IPolicyPower
  HRESULT STDMETHODCALLTYPE ShutdownComputer() override;
  // IPolicyService
  HRESULT STDMETHODCALLTYPE StartPolicyService() override;
  HRESULT STDMETHODCALLTYPE StopPolicyService() override;
  HRESULT STDMETHODCALLTYPE GetPolicyServiceStatus(wire::ServiceStatusRecord* status) override;
  // IPolicyHistory
  HRESULT STDMETHODCALLTYPE GetUsageHistory(LONG accountId, LONG days, wire::UsageDay* dayRecords,
                                            LONG sessionCapacity, wire::SessionSpan* sessions,
                                            LONG* sessionCount) override;

 private:
  template <typename F>
  HRESULT Guard(F&& body) noexcept;

  // The first member, so the last destroyed: the module may not be unloaded while the engine
  // and the ports below are still being destroyed.
  ModuleReference module_;
  std::atomic<ULONG> references_{1};
  std::mutex mutex_;
  std::unique_ptr<OsActions> actions_;  // the component's port; it outlives it
  std::unique_ptr<policy::PolicyComponent> engine_;
};

// The component in a user's process: every call that reads or writes the store goes to the
// policy service over the channel (broker::BrokerClient); the machine actions and the service's
// own control stay here, through the service's controls and the service control manager as
// before, so that they work while the service is stopped (the runtime starts it).
class ServiceClient : public broker::BrokerClient {
 public:
  ServiceClient(broker::BrokerChannel* channel, OsActions* actions, ServiceControl* service)
      : BrokerClient(channel), actions_(actions), service_(service) {}
  HResult EnableInternet() override { return actions_->SetInternetEnabled(true); }
  HResult DisableInternet() override { return actions_->SetInternetEnabled(false); }
  HResult IsInternetEnabled(bool* enabled) override {
    return enabled ? actions_->IsInternetEnabled(enabled) : kEInvalidArg;
  }
  HResult ShutdownComputer() override { return actions_->Shutdown(); }
  HResult StartPolicyService() override { return service_->Start(); }
  HResult StopPolicyService() override { return service_->Stop(); }
  HResult GetPolicyServiceStatus(policy::ServiceStatusRecord* status) override {
    return status ? service_->Query(status) : kEInvalidArg;
  }

 private:
  OsActions* actions_;
  ServiceControl* service_;
};

// Makes an object that reaches the policy service over the process's one channel, with this
// build's machine actions.
HRESULT CreatePolicyObject(REFIID iid, void** out);

}  // namespace vardel::component::win
