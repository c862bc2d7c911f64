#pragma once
// The policy records as the programs use them. Their byte layout on the component boundary is
// in common/policy/win32/wire_records.h; these hold the same fields with owned UTF-16 strings.
#include <array>
#include <cstdint>
#include <vector>

#include "common/base/sys_time.h"
#include "common/base/text.h"

namespace vardel::policy {

constexpr int32_t kLockShutdown = 0;
constexpr int32_t kLockInternetOff = 1;
// The lock mode callers preset before asking: a failed GetLockMode leaves it.
constexpr int32_t kLockModeUnknown = 2;

struct ExtraTimeRecord {
  int32_t extraMinutes = 0;  // 0 = no grant
  SysTime extraGrantedAt;
  SysTime extraRunsUntil;  // equal to extraGrantedAt while the grant has not started

  friend bool operator==(const ExtraTimeRecord& a, const ExtraTimeRecord& b) {
    return a.extraMinutes == b.extraMinutes && a.extraGrantedAt == b.extraGrantedAt &&
           a.extraRunsUntil == b.extraRunsUntil;
  }
};

struct AccountRecord {
  int32_t accountId = 0;
  int32_t lockMode = kLockShutdown;
  WString computerName;
  WString reservedText1;  // written as an empty string, never read
  WString reservedText2;  // written as an empty string, never read
  VBool weekdayLimitOn = kVFalse;
  int32_t weekdayMinutes = 0;
  VBool weekendLimitOn = kVFalse;
  int32_t weekendMinutes = 0;
  VBool weekdayNonUseOn = kVFalse;
  SysTime weekdayNonUseStart;
  SysTime weekdayNonUseEnd;
  VBool weekendNonUseOn = kVFalse;
  SysTime weekendNonUseStart;
  SysTime weekendNonUseEnd;
  ExtraTimeRecord extraTime;

  friend bool operator==(const AccountRecord& a, const AccountRecord& b) {
    return a.accountId == b.accountId && a.lockMode == b.lockMode &&
           a.computerName == b.computerName && a.reservedText1 == b.reservedText1 &&
           a.reservedText2 == b.reservedText2 && a.weekdayLimitOn == b.weekdayLimitOn &&
           a.weekdayMinutes == b.weekdayMinutes && a.weekendLimitOn == b.weekendLimitOn &&
           a.weekendMinutes == b.weekendMinutes && a.weekdayNonUseOn == b.weekdayNonUseOn &&
           a.weekdayNonUseStart == b.weekdayNonUseStart &&
           a.weekdayNonUseEnd == b.weekdayNonUseEnd && a.weekendNonUseOn == b.weekendNonUseOn &&
           a.weekendNonUseStart == b.weekendNonUseStart &&
           a.weekendNonUseEnd == b.weekendNonUseEnd && a.extraTime == b.extraTime;
  }
};

// Filled by GetSessionInfo: the first 40 bytes are the component's own.
struct SessionRecord {
  std::array<uint8_t, 40> componentData{};
  SysTime sessionLastTime;
};

// One local day of an account's usage, for the history view and the administrator tool.
struct DayUsage {
  // The allowance that applied, as the runtime applied it: the limit of the day's type (weekday
  // or weekend by the week layout) when on, no limit otherwise; as it stood when the day's last
  // minute was counted, or on a day without a counted minute when its last session began. Not
  // known for a day without either, or counted before the store kept allowances.
  enum class Allowance { kUnknown, kNoLimit, kLimit };

  int64_t day = 0;  // local day number (days since 1970-01-01)
  int32_t minutesUsed = 0;
  Allowance allowance = Allowance::kUnknown;
  int32_t allowanceMinutes = 0;  // with kLimit, else 0
  int32_t extraMinutesGranted = 0;
  bool clockChanged = false;
};

// One session of today, as the store last recorded it.
struct SessionSpan {
  SysTime began;
  SysTime last;  // its end, or its last report while it runs
  int32_t minutes = 0;
  bool running = false;
};

// What the history view shows: the days up to today, oldest first, one entry for each day
// (a day without a record has 0 minutes and an allowance not known), and today's sessions in
// the order they began.
struct UsageHistory {
  std::vector<DayUsage> days;
  std::vector<SessionSpan> todaysSessions;
};

// Filled by GetClockChange; the programs copy it and interpret none of it.
struct ClockChangeRecord {
  std::array<uint8_t, 20> bytes{};
};

// Filled by GetPolicyServiceStatus: a first word of the component's, then SERVICE_STATUS.
struct ServiceStatusRecord {
  uint32_t componentData = 0;
  uint32_t serviceType = 0;
  uint32_t currentState = 0;  // 1 stopped, 4 running
  uint32_t controlsAccepted = 0;
  uint32_t win32ExitCode = 0;
  uint32_t serviceSpecificExitCode = 0;
  uint32_t checkPoint = 0;
  uint32_t waitHint = 0;
};

constexpr uint32_t kServiceStopped = 1;
constexpr uint32_t kServiceStopPending = 3;
constexpr uint32_t kServiceRunning = 4;

// The daily allowances a parent can set: off, or 30 minutes to 8 hours in half-hour steps (the
// settings page's slider; the administrator tool accepts the same).
constexpr int32_t kAllowanceStepMinutes = 30;
constexpr int32_t kAllowanceMaxMinutes = 480;
constexpr bool IsSettableAllowance(int32_t minutes) {
  return minutes >= kAllowanceStepMinutes && minutes <= kAllowanceMaxMinutes &&
         minutes % kAllowanceStepMinutes == 0;
}

// The record AddAccount is given for a computer without an account, built from the local time.
AccountRecord DefaultAccountRecord(const SysTime& localNow, const WString& computerName);

}  // namespace vardel::policy
