#pragma once
// The PolicyComponent port over the real component: each call asks the component's IUnknown for
// the method's interface, makes the BSTRs it needs, calls, copies the outputs on success and
// releases everything. The day tests and the service operations use interfaces kept once.
#include <windows.h>

#include <memory>

#include "common/base/win32/raii.h"
#include "common/policy/policy_component.h"
#include "common/policy/win32/policy_contract.h"
#include "common/policy/win32/record_conversion.h"

namespace vardel::win {

class ComPolicyComponent : public policy::PolicyComponent {
 public:
  // Takes over one reference to the component's IUnknown (may be null: every call then fails
  // with E_POINTER). server, when given, keeps the component's module loaded until every
  // interface of this object is released.
  explicit ComPolicyComponent(IUnknown* unknown,
                              const wire::BstrApi& bstrs = wire::SystemBstrApi(),
                              std::shared_ptr<const void> server = nullptr);

  HResult KeepCalendar() override;
  HResult KeepService() override;
  HResult AddAccount(const policy::AccountRecord& record, int32_t* accountId) override;
  HResult UpdateAccount(int32_t accountId, const policy::AccountRecord& record) override;
  HResult FindAccount(const WString& computerName, int32_t* accountId) override;
  HResult GetAccount(int32_t accountId, policy::AccountRecord* record) override;
  HResult GetPassword(int32_t accountId, NullableWString* password) override;
  HResult HasPassword(int32_t accountId, bool* hasPassword) override;
  HResult VerifyPassword(int32_t accountId, const WString& typed, bool* matches) override;
  HResult SetPassword(int32_t accountId, const WString& password) override;
  HResult GetPasswordHint(int32_t accountId, NullableWString* hint) override;
  HResult GetLockMode(int32_t accountId, int32_t* lockMode) override;
  HResult SetPasswordAndHint(int32_t accountId, const WString& password,
                             const WString& hint) override;
  HResult GetExtraTime(int32_t accountId, policy::ExtraTimeRecord* record) override;
  HResult SetExtraTime(int32_t accountId, const policy::ExtraTimeRecord& record) override;
  HResult GetWeekLayout(int32_t* weekLayout) override;
  HResult SetWeekLayout(int32_t weekLayout) override;
  HResult IsWeekday(int32_t day, bool* answer) override;
  HResult FollowsWeekday(int32_t day, bool* answer) override;
  HResult FollowsWeekend(int32_t day, bool* answer) override;
  HResult BeginSession(int32_t accountId, const SysTime& now, int32_t* sessionId) override;
  HResult SetSessionMinutes(int32_t sessionId, int32_t minutes) override;
  HResult PrepareUsage(int32_t accountId, int32_t days) override;
  HResult GetUsedMinutesToday(int32_t accountId, int32_t* minutes) override;
  HResult GetSessionInfo(int32_t sessionId, policy::SessionRecord* record) override;
  HResult UpdateSession(int32_t sessionId, const SysTime& now) override;
  HResult EndSession(int32_t sessionId, const SysTime& now) override;
  HResult GetExtraMinutesLeft(int32_t accountId, int32_t* minutes) override;
  HResult GetClockStatus(int32_t* status) override;
  HResult AcceptClockChange(int32_t accountId) override;
  HResult GetClockChange(int32_t accountId, policy::ClockChangeRecord* record) override;
  HResult EnableInternet() override;
  HResult DisableInternet() override;
  HResult IsInternetEnabled(bool* enabled) override;
  HResult ShutdownComputer() override;
  HResult StartPolicyService() override;
  HResult StopPolicyService() override;
  HResult GetPolicyServiceStatus(policy::ServiceStatusRecord* status) override;
  HResult GetUsageHistory(int32_t accountId, int32_t days, policy::UsageHistory* history) override;

 private:
  template <typename I, typename Call>
  HResult With(Call&& call);
  template <typename I>
  HResult Keep(ComPtr<I>* kept);
  // A BSTR made for one call, freed when the call ends.
  class CallString;
  HResult MakeBstr(const WString& text, CallString* out);

  std::shared_ptr<const void> server_;  // first: released after the interfaces below
  ComPtr<IUnknown> unknown_;
  ComPtr<contract::IPolicyCalendar> calendar_;
  ComPtr<contract::IPolicyService> service_;
  wire::BstrApi bstrs_;
};

// Creates the component from the file registered for its class under HKLM
// (SOFTWARE\Classes\CLSID\{...}\InprocServer32, in the registry view of the process's
// bitness, where regsvr32 of the same bitness writes it): LoadLibraryEx of that full path,
// DllGetClassObject, IClassFactory::CreateInstance. Not CoCreateInstance: for a process that is
// not elevated, Windows prefers a per-user registration of the class, which the user can write.
// The module stays loaded while any instance made from it lives; when the last one goes it is
// freed if DllCanUnloadNow agrees, otherwise kept for the process's life. No registration:
// REGDB_E_CLASSNOTREG; a registered value that is no full path (InprocServerPath):
// CO_E_BAD_PATH. COM must be initialised on the calling thread.
class ComComponentFactory : public policy::ComponentFactory {
 public:
  HResult Create(std::unique_ptr<policy::PolicyComponent>* component) override;
};

}  // namespace vardel::win
