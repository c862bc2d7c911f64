#pragma once
// The PolicyComponent port: one call per method of the policy component, with the conventions
// of the thin client operations. Every call returns an HRESULT-style status and writes its
// outputs only on success; flags come back as bool (true only for VARIANT_BOOL -1).
#include <cstdint>
#include <memory>

#include "common/base/status.h"
#include "common/policy/records.h"

namespace vardel::policy {

class PolicyComponent {
 public:
  virtual ~PolicyComponent() = default;

  // Interfaces kept for the instance's life: the calendar for the day tests, the service
  // interface for the service operations. Until kept, those calls fail with E_POINTER.
  virtual HResult KeepCalendar() = 0;
  virtual HResult KeepService() = 0;

  // IPolicyAccounts
  virtual HResult AddAccount(const AccountRecord& record, int32_t* accountId) = 0;
  virtual HResult UpdateAccount(int32_t accountId, const AccountRecord& record) = 0;
  virtual HResult FindAccount(const WString& computerName, int32_t* accountId) = 0;
  virtual HResult GetAccount(int32_t accountId, AccountRecord* record) = 0;
  // Refused by the component (E_ACCESSDENIED): the password never leaves it. Kept for the
  // contract's vtable; HasPassword and VerifyPassword answer what the programs need.
  virtual HResult GetPassword(int32_t accountId, NullableWString* password) = 0;
  // Whether a password other than the empty one is set.
  virtual HResult HasPassword(int32_t accountId, bool* hasPassword) = 0;
  // Whether typed is the password, compared in constant time; E_FAIL when none was ever set.
  virtual HResult VerifyPassword(int32_t accountId, const WString& typed, bool* matches) = 0;
  virtual HResult SetPassword(int32_t accountId, const WString& password) = 0;
  virtual HResult GetPasswordHint(int32_t accountId, NullableWString* hint) = 0;
  virtual HResult GetLockMode(int32_t accountId, int32_t* lockMode) = 0;
  virtual HResult SetPasswordAndHint(int32_t accountId, const WString& password,
                                     const WString& hint) = 0;
  virtual HResult GetExtraTime(int32_t accountId, ExtraTimeRecord* record) = 0;
  virtual HResult SetExtraTime(int32_t accountId, const ExtraTimeRecord& record) = 0;

  // IPolicyCalendar (the day tests use the kept interface); day 0 = Sunday.
  virtual HResult GetWeekLayout(int32_t* weekLayout) = 0;
  virtual HResult SetWeekLayout(int32_t weekLayout) = 0;
  virtual HResult IsWeekday(int32_t day, bool* answer) = 0;
  virtual HResult FollowsWeekday(int32_t day, bool* answer) = 0;
  virtual HResult FollowsWeekend(int32_t day, bool* answer) = 0;

  // IPolicyUsage; times are local.
  virtual HResult BeginSession(int32_t accountId, const SysTime& now, int32_t* sessionId) = 0;
  virtual HResult SetSessionMinutes(int32_t sessionId, int32_t minutes) = 0;
  virtual HResult PrepareUsage(int32_t accountId, int32_t days) = 0;
  virtual HResult GetUsedMinutesToday(int32_t accountId, int32_t* minutes) = 0;
  virtual HResult GetSessionInfo(int32_t sessionId, SessionRecord* record) = 0;
  virtual HResult UpdateSession(int32_t sessionId, const SysTime& now) = 0;
  virtual HResult EndSession(int32_t sessionId, const SysTime& now) = 0;
  virtual HResult GetExtraMinutesLeft(int32_t accountId, int32_t* minutes) = 0;
  virtual HResult GetClockStatus(int32_t* status) = 0;
  virtual HResult AcceptClockChange(int32_t accountId) = 0;
  virtual HResult GetClockChange(int32_t accountId, ClockChangeRecord* record) = 0;

  // IPolicyNetwork
  virtual HResult EnableInternet() = 0;
  virtual HResult DisableInternet() = 0;
  virtual HResult IsInternetEnabled(bool* enabled) = 0;

  // IPolicyPower
  virtual HResult ShutdownComputer() = 0;

  // IPolicyService (the kept interface)
  virtual HResult StartPolicyService() = 0;
  virtual HResult StopPolicyService() = 0;
  virtual HResult GetPolicyServiceStatus(ServiceStatusRecord* status) = 0;

  // Beyond the six interfaces: the history view's one query (IPolicyHistory), `days` 1 to 366
  // up to today. A component without it answers E_NOTIMPL.
  virtual HResult GetUsageHistory(int32_t accountId, int32_t days, UsageHistory* history) {
    (void)accountId;
    (void)days;
    (void)history;
    return kENotImpl;
  }
};

// Creates a new instance of the component (CoCreateInstance on Windows).
class ComponentFactory {
 public:
  virtual ~ComponentFactory() = default;
  virtual HResult Create(std::unique_ptr<PolicyComponent>* component) = 0;
};

}  // namespace vardel::policy
