#pragma once
// ScriptedComponent: an in-memory PolicyComponent whose answers are set by hand, with a log of
// every call and per-method failure codes. The tests and the day simulator drive the programs'
// logic with it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/base/clock.h"
#include "common/policy/policy_component.h"

namespace vardel::policy {

// What the calls read and write; every instance made from one state shares it.
struct ScriptedState {
  std::map<int32_t, AccountRecord> accounts;
  std::map<int32_t, NullableWString> passwords;
  std::map<int32_t, NullableWString> hints;
  int32_t weekLayout = 0;
  // The day tests answer from the week layout: 0 = Monday to Friday, 1 = Sunday to Thursday.
  int32_t usedMinutesToday = 0;
  // With a clock: the local date (year * 10000 + month * 100 + day) usedMinutesToday belongs
  // to; on other days it counts 0. 0 = every day.
  int32_t usedMinutesDate = 0;
  int32_t extraMinutesLeft = 0;
  int32_t clockStatus = 0;
  bool internetEnabled = true;
  int32_t nextAccountId = 1;
  int32_t nextSessionId = 1;
  std::map<int32_t, SysTime> sessionLastTimes;
  std::map<int32_t, SysTime> sessionBegins;
  std::map<int32_t, int32_t> sessionMinutes;
  // Per session, the local date of its last report (year * 10000 + month * 100 + day) and its
  // reported count when that date began.
  std::map<int32_t, std::pair<int32_t, int32_t>> sessionDayStarts;
  // With a clock the usage answers follow the store as a real one keeps it:
  // GetUsedMinutesToday is usedMinutesToday plus the minutes the sessions reported on the
  // clock's local date (minutes go to the day they were reported on, so a session across
  // midnight splits), and GetExtraMinutesLeft the whole minutes until the account's started
  // grant ends. Without one they answer the two numbers above as they stand.
  Clock* clock = nullptr;
  ClockChangeRecord clockChange;
  ServiceStatusRecord serviceStatus;
  // What GetUsageHistory answers for an account that exists: the last `days` entries of days.
  UsageHistory usageHistory;
  // After StopPolicyService the status reads stop pending for this many queries before it reads
  // stopped; meanwhile StartPolicyService succeeds without effect, as the real component takes
  // the service manager's "already running" for success. 0: the service stops at once.
  int serviceStopPendingQueries = 0;
  int serviceStopPendingLeft = 0;

  // A method named here fails with the code instead of doing anything.
  std::map<std::string, HResult> failures;
  // "Method(arg,...)" per call, in order.
  std::vector<std::string> calls;
  // Calls whose name is listed here are not logged (the day tests, for example).
  std::vector<std::string> quiet;
  int instancesCreated = 0;

  // Calls logged so far whose text starts with prefix.
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const;
};

class ScriptedComponent : public PolicyComponent {
 public:
  explicit ScriptedComponent(ScriptedState& state) : s_(state) {}

  HResult KeepCalendar() override;
  HResult KeepService() override;
  HResult AddAccount(const AccountRecord& record, int32_t* accountId) override;
  HResult UpdateAccount(int32_t accountId, const AccountRecord& record) override;
  HResult FindAccount(const WString& computerName, int32_t* accountId) override;
  HResult GetAccount(int32_t accountId, AccountRecord* record) override;
  HResult GetPassword(int32_t accountId, NullableWString* password) override;
  HResult HasPassword(int32_t accountId, bool* hasPassword) override;
  HResult VerifyPassword(int32_t accountId, const WString& typed, bool* matches) override;
  HResult SetPassword(int32_t accountId, const WString& password) override;
  HResult GetPasswordHint(int32_t accountId, NullableWString* hint) override;
  HResult GetLockMode(int32_t accountId, int32_t* lockMode) override;
  HResult SetPasswordAndHint(int32_t accountId, const WString& password,
                             const WString& hint) override;
  HResult GetExtraTime(int32_t accountId, ExtraTimeRecord* record) override;
  HResult SetExtraTime(int32_t accountId, const ExtraTimeRecord& record) override;
  HResult GetWeekLayout(int32_t* layout) override;
  HResult SetWeekLayout(int32_t layout) override;
  HResult IsWeekday(int32_t day, bool* answer) override;
  HResult FollowsWeekday(int32_t day, bool* answer) override;
  HResult FollowsWeekend(int32_t day, bool* answer) override;
  HResult BeginSession(int32_t accountId, const SysTime& now, int32_t* sessionId) override;
  HResult SetSessionMinutes(int32_t sessionId, int32_t minutes) override;
  HResult PrepareUsage(int32_t accountId, int32_t days) override;
  HResult GetUsedMinutesToday(int32_t accountId, int32_t* minutes) override;
  HResult GetSessionInfo(int32_t sessionId, SessionRecord* record) override;
  HResult UpdateSession(int32_t sessionId, const SysTime& now) override;
  HResult EndSession(int32_t sessionId, const SysTime& now) override;
  HResult GetExtraMinutesLeft(int32_t accountId, int32_t* minutes) override;
  HResult GetClockStatus(int32_t* status) override;
  HResult AcceptClockChange(int32_t accountId) override;
  HResult GetClockChange(int32_t accountId, ClockChangeRecord* record) override;
  HResult EnableInternet() override;
  HResult DisableInternet() override;
  HResult IsInternetEnabled(bool* enabled) override;
  HResult ShutdownComputer() override;
  HResult StartPolicyService() override;
  HResult StopPolicyService() override;
  HResult GetPolicyServiceStatus(ServiceStatusRecord* status) override;
  HResult GetUsageHistory(int32_t accountId, int32_t days, UsageHistory* history) override;

 private:
  // Logs the call and answers its scripted failure, or S_OK.
  HResult Enter(const char* method, const std::string& args);
  bool DayAnswer(int32_t day, int kind) const;

  ScriptedState& s_;
  bool calendarKept_ = false;
  bool serviceKept_ = false;
};

// "2026-12-15 07:30:00" for a time in the call log.
std::string FormatSysTime(const SysTime& t);

// The argument list of a call in the call log, "Method(" + CallArgs(...) + ")": numbers in
// decimal, times as FormatSysTime, texts in UTF-8, separated by commas. Shared by the scripted
// component and the logging decorator of the day simulator, so both logs read alike.
std::string CallArg(long long value);
std::string CallArg(const SysTime& time);
std::string CallArg(const WString& text);
inline std::string CallArgs() { return std::string(); }
template <typename First, typename... Rest>
std::string CallArgs(const First& first, const Rest&... rest) {
  std::string out = CallArg(first);
  ((out += ',', out += CallArg(rest)), ...);
  return out;
}

// Hands out instances over one state (it stays owned by the caller). A method name "Create" in
// the state's failures makes creation fail.
class ScriptedFactory : public ComponentFactory {
 public:
  explicit ScriptedFactory(ScriptedState& state) : state_(state) {}
  HResult Create(std::unique_ptr<PolicyComponent>* component) override;

 private:
  ScriptedState& state_;
};

}  // namespace vardel::policy
