/*
 * Answers the PolicyComponent calls from a ScriptedState held by reference, so a test can set
 * answers beforehand and read effects and call log afterwards. Each component method first goes
 * through VARDEL_ENTER, which logs the call and returns a scripted failure before state or out
 * parameters are touched. Instances from one ScriptedFactory share the state; only the
 * KeepCalendar and KeepService marks belong to a single instance, and the day tests and policy
 * service calls answer kEPointer until the matching mark is set. With a clock, the minutes given
 * to SetSessionMinutes feed GetUsedMinutesToday.
 */
#include "tests/fakes/scripted_component.h"

#include <algorithm>
#include <cstdio>

namespace vardel::policy {

std::string FormatSysTime(const SysTime& t) {
  // An ordinary date takes 19 characters and the null; snprintf cuts off anything beyond the
  // buffer.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return buffer;
}

namespace {
// 15 December 2026 becomes 20261215, the form usedMinutesDate is compared in.
int32_t LocalDate(const SysTime& t) { return t.year * 10000 + t.month * 100 + t.day; }
}  // namespace

std::string CallArg(long long value) { return std::to_string(value); }
std::string CallArg(const SysTime& time) { return FormatSysTime(time); }
std::string CallArg(const WString& text) { return ToUtf8(text); }

std::vector<std::string> ScriptedState::CallsStartingWith(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& c : calls) {
    // The prefix "SetPassword" also finds SetPasswordAndHint calls; "SetPassword(" keeps them
    // apart.
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  }
  return out;
}

HResult ScriptedComponent::Enter(const char* method, const std::string& args) {
  // A quiet method is only left out of the log; it still fails when failures names it. Failing
  // calls are logged like others.
  if (std::find(s_.quiet.begin(), s_.quiet.end(), method) == s_.quiet.end()) {
    s_.calls.push_back(std::string(method) + "(" + args + ")");
  }
  const auto it = s_.failures.find(method);
  return it == s_.failures.end() ? kSOk : it->second;
}

// Returns from the method that uses it, so it must come before any change to the state. A scripted
// kSOk lets the method run on.
#define VARDEL_ENTER(method, args)               \
  do {                                           \
    const HResult hr_ = Enter(method, args);     \
    if (hr_ != kSOk) return hr_;                 \
  } while (0)

HResult ScriptedComponent::KeepCalendar() {
  VARDEL_ENTER("KeepCalendar", "");
  calendarKept_ = true;
  return kSOk;
}

HResult ScriptedComponent::KeepService() {
  VARDEL_ENTER("KeepService", "");
  serviceKept_ = true;
  return kSOk;
}

HResult ScriptedComponent::AddAccount(const AccountRecord& record, int32_t* accountId) {
  VARDEL_ENTER("AddAccount", CallArgs(record.computerName));
  const int32_t id = s_.nextAccountId++;
  AccountRecord stored = record;
  // The new id replaces whatever id the caller's record carried, so map key and record agree.
  stored.accountId = id;
  s_.accounts[id] = stored;
  *accountId = id;
  return kSOk;
}

HResult ScriptedComponent::UpdateAccount(int32_t accountId, const AccountRecord& record) {
  VARDEL_ENTER("UpdateAccount", CallArgs(accountId));
  auto it = s_.accounts.find(accountId);
  if (it == s_.accounts.end()) return kEInvalidArg;
  it->second = record;
  // The record was overwritten whole, so its id is set back to the map key.
  it->second.accountId = accountId;
  return kSOk;
}

HResult ScriptedComponent::FindAccount(const WString& computerName, int32_t* accountId) {
  VARDEL_ENTER("FindAccount", CallArgs(computerName));
  *accountId = 0;
  // No match is still a success, with id 0. With duplicate names the lowest id wins, because the
  // map is ordered by id.
  for (const auto& [id, record] : s_.accounts) {
    if (record.computerName == computerName) {
      *accountId = id;
      break;
    }
  }
  return kSOk;
}

HResult ScriptedComponent::GetAccount(int32_t accountId, AccountRecord* record) {
  VARDEL_ENTER("GetAccount", CallArgs(accountId));
  auto it = s_.accounts.find(accountId);
  if (it == s_.accounts.end()) return kEInvalidArg;
  *record = it->second;
  return kSOk;
}

// As the component: the password never leaves it.
HResult ScriptedComponent::GetPassword(int32_t accountId, NullableWString*) {
  // Only the account id is logged here and in the other password methods, so passwords and hints
  // do not show up in the call log.
  VARDEL_ENTER("GetPassword", CallArgs(accountId));
  return kEAccessDenied;
}

HResult ScriptedComponent::HasPassword(int32_t accountId, bool* hasPassword) {
  VARDEL_ENTER("HasPassword", CallArgs(accountId));
  // No entry, a null password and an empty one all answer false, and the account need not exist.
  auto it = s_.passwords.find(accountId);
  *hasPassword = it != s_.passwords.end() && it->second && !it->second->empty();
  return kSOk;
}

HResult ScriptedComponent::VerifyPassword(int32_t accountId, const WString& typed, bool* matches) {
  VARDEL_ENTER("VerifyPassword", CallArgs(accountId));
  auto it = s_.passwords.find(accountId);
  // Unlike in HasPassword, an empty stored password counts here and matches an empty typed text; a
  // missing or null one is a failure, not a mismatch.
  if (it == s_.passwords.end() || !it->second) return kEFail;
  *matches = *it->second == typed;
  return kSOk;
}

HResult ScriptedComponent::SetPassword(int32_t accountId, const WString& password) {
  VARDEL_ENTER("SetPassword", CallArgs(accountId));
  s_.passwords[accountId] = password;
  return kSOk;
}

HResult ScriptedComponent::GetPasswordHint(int32_t accountId, NullableWString* hint) {
  VARDEL_ENTER("GetPasswordHint", CallArgs(accountId));
  // A missing hint is answered as null with success.
  auto it = s_.hints.find(accountId);
  *hint = it == s_.hints.end() ? NullableWString() : it->second;
  return kSOk;
}

HResult ScriptedComponent::GetLockMode(int32_t accountId, int32_t* lockMode) {
  VARDEL_ENTER("GetLockMode", CallArgs(accountId));
  auto it = s_.accounts.find(accountId);
  if (it == s_.accounts.end()) return kEInvalidArg;
  *lockMode = it->second.lockMode;
  return kSOk;
}

HResult ScriptedComponent::SetPasswordAndHint(int32_t accountId, const WString& password,
                                              const WString& hint) {
  VARDEL_ENTER("SetPasswordAndHint", CallArgs(accountId));
  s_.passwords[accountId] = password;
  s_.hints[accountId] = hint;
  return kSOk;
}

HResult ScriptedComponent::GetExtraTime(int32_t accountId, ExtraTimeRecord* record) {
  VARDEL_ENTER("GetExtraTime", CallArgs(accountId));
  auto it = s_.accounts.find(accountId);
  if (it == s_.accounts.end()) return kEInvalidArg;
  *record = it->second.extraTime;
  return kSOk;
}

HResult ScriptedComponent::SetExtraTime(int32_t accountId, const ExtraTimeRecord& record) {
  // The minutes and both times are logged, so a test can check a grant from the text alone, as in
  // "SetExtraTime(1,30,2026-12-15 07:30:00,2026-12-15 08:00:00)".
  VARDEL_ENTER("SetExtraTime", CallArgs(accountId, record.extraMinutes, record.extraGrantedAt,
                                        record.extraRunsUntil));
  auto it = s_.accounts.find(accountId);
  if (it == s_.accounts.end()) return kEInvalidArg;
  it->second.extraTime = record;
  return kSOk;
}

HResult ScriptedComponent::GetWeekLayout(int32_t* layout) {
  VARDEL_ENTER("GetWeekLayout", "");
  *layout = s_.weekLayout;
  return kSOk;
}

HResult ScriptedComponent::SetWeekLayout(int32_t layout) {
  VARDEL_ENTER("SetWeekLayout", CallArgs(layout));
  s_.weekLayout = layout;
  return kSOk;
}

// Kind 0 asks whether the day is a weekday, 1 whether the day before it is one, and 2 whether the
// day before is not. In layout 0, Monday (1) follows Sunday (0) and so the weekend, while Saturday
// (6) follows Friday (5), a weekday.
bool ScriptedComponent::DayAnswer(int32_t day, int kind) const {
  // Layout 0: Monday (1) to Friday (5); layout 1: Sunday (0) to Thursday (4).
  auto isWeekday = [this](int32_t d) {
    // The day before Sunday arrives as -1, and the C++ remainder keeps the sign: -1 + 7 gives 6,
    // Saturday.
    d = ((d % 7) + 7) % 7;
    return s_.weekLayout == 1 ? d <= 4 : d >= 1 && d <= 5;
  };
  if (kind == 0) return isWeekday(day);
  const bool before = isWeekday(day - 1);
  return kind == 1 ? before : !before;
}

HResult ScriptedComponent::IsWeekday(int32_t day, bool* answer) {
  VARDEL_ENTER("IsWeekday", CallArgs(day));
  // Checked before the range, so without KeepCalendar on this instance even an invalid day answers
  // kEPointer.
  if (!calendarKept_) return kEPointer;
  if (day < 0 || day > 6) return kEInvalidArg;
  *answer = DayAnswer(day, 0);
  return kSOk;
}

HResult ScriptedComponent::FollowsWeekday(int32_t day, bool* answer) {
  VARDEL_ENTER("FollowsWeekday", CallArgs(day));
  if (!calendarKept_) return kEPointer;
  if (day < 0 || day > 6) return kEInvalidArg;
  *answer = DayAnswer(day, 1);
  return kSOk;
}

HResult ScriptedComponent::FollowsWeekend(int32_t day, bool* answer) {
  VARDEL_ENTER("FollowsWeekend", CallArgs(day));
  if (!calendarKept_) return kEPointer;
  if (day < 0 || day > 6) return kEInvalidArg;
  *answer = DayAnswer(day, 2);
  return kSOk;
}

HResult ScriptedComponent::BeginSession(int32_t accountId, const SysTime& now,
                                        int32_t* sessionId) {
  VARDEL_ENTER("BeginSession", CallArgs(accountId, now));
  const int32_t id = s_.nextSessionId++;
  s_.sessionLastTimes[id] = now;
  // UpdateSession and EndSession move only sessionLastTimes, so the start time stays readable
  // here.
  s_.sessionBegins[id] = now;
  *sessionId = id;
  return kSOk;
}

HResult ScriptedComponent::SetSessionMinutes(int32_t sessionId, int32_t minutes) {
  VARDEL_ENTER("SetSessionMinutes", CallArgs(sessionId, minutes));
  if (s_.clock != nullptr) {
    const int32_t today = LocalDate(s_.clock->LocalNow());
    auto& dayStart = s_.sessionDayStarts[sessionId];
    // The first report on a new local date keeps the count reached so far as that day's baseline;
    // later reports that day leave it alone. With 50 reported on Monday and 70 on Tuesday,
    // Tuesday's baseline is 50. A session's first report gets baseline 0.
    if (dayStart.first != today) {
      const auto previous = s_.sessionMinutes.find(sessionId);
      dayStart = {today, previous == s_.sessionMinutes.end() ? 0 : previous->second};
    }
  }
  // Must follow the baseline step, which needs the previous count; stored earlier, the new minutes
  // would cancel themselves out.
  s_.sessionMinutes[sessionId] = minutes;
  return kSOk;
}

HResult ScriptedComponent::PrepareUsage(int32_t accountId, int32_t days) {
  VARDEL_ENTER("PrepareUsage", CallArgs(accountId, days));
  return kSOk;
}

HResult ScriptedComponent::GetUsedMinutesToday(int32_t accountId, int32_t* minutes) {
  VARDEL_ENTER("GetUsedMinutesToday", CallArgs(accountId));
  int32_t used = s_.usedMinutesToday;
  if (s_.clock != nullptr) {
    const int32_t today = LocalDate(s_.clock->LocalNow());
    // The scripted figure lapses on other dates, but minutes reported by sessions today are still
    // added.
    if (s_.usedMinutesDate != 0 && s_.usedMinutesDate != today) used = 0;
    for (const auto& [id, reported] : s_.sessionMinutes) {
      const auto dayStart = s_.sessionDayStarts.find(id);
      // A session last reported on another date adds nothing, though its count stays stored.
      if (dayStart != s_.sessionDayStarts.end() && dayStart->second.first == today) {
        // Baseline 50 and 70 reported add 20. A count that drops below its baseline adds 0 instead
        // of reducing the total.
        used += std::max(0, reported - dayStart->second.second);
      }
    }
  }
  *minutes = used;
  return kSOk;
}

HResult ScriptedComponent::GetSessionInfo(int32_t sessionId, SessionRecord* record) {
  VARDEL_ENTER("GetSessionInfo", CallArgs(sessionId));
  auto it = s_.sessionLastTimes.find(sessionId);
  if (it == s_.sessionLastTimes.end()) return kEInvalidArg;
  SessionRecord r;
  r.sessionLastTime = it->second;
  *record = r;
  return kSOk;
}

HResult ScriptedComponent::UpdateSession(int32_t sessionId, const SysTime& now) {
  VARDEL_ENTER("UpdateSession", CallArgs(sessionId, now));
  s_.sessionLastTimes[sessionId] = now;
  return kSOk;
}

HResult ScriptedComponent::EndSession(int32_t sessionId, const SysTime& now) {
  VARDEL_ENTER("EndSession", CallArgs(sessionId, now));
  // The reported minutes stay, so an ended session still counts towards today's use.
  s_.sessionLastTimes[sessionId] = now;
  return kSOk;
}

HResult ScriptedComponent::GetExtraMinutesLeft(int32_t accountId, int32_t* minutes) {
  VARDEL_ENTER("GetExtraMinutesLeft", CallArgs(accountId));
  int32_t left = s_.extraMinutesLeft;
  if (s_.clock != nullptr) {
    // With a clock the scripted extraMinutesLeft is ignored, and an unknown account answers 0
    // rather than failing.
    left = 0;
    const auto it = s_.accounts.find(accountId);
    if (it != s_.accounts.end()) {
      const ExtraTimeRecord& grant = it->second.extraTime;
      const auto grantedAt = s_.clock->ToSeconds(grant.extraGrantedAt);
      const auto runsUntil = s_.clock->ToSeconds(grant.extraRunsUntil);
      const int64_t now = s_.clock->Now();
      // Equal times mark a grant that has not started, so it leaves 0, as does one that has ended
      // or whose times do not convert.
      if (grant.extraMinutes > 0 && grantedAt && runsUntil && *grantedAt != *runsUntil &&
          *runsUntil > now) {
        // Rounds down to whole minutes: 119 seconds left give 1, 59 give 0.
        left = static_cast<int32_t>((*runsUntil - now) / 60);
      }
    }
  }
  *minutes = left;
  return kSOk;
}

HResult ScriptedComponent::GetClockStatus(int32_t* status) {
  VARDEL_ENTER("GetClockStatus", "");
  *status = s_.clockStatus;
  return kSOk;
}

HResult ScriptedComponent::AcceptClockChange(int32_t accountId) {
  VARDEL_ENTER("AcceptClockChange", CallArgs(accountId));
  // Only the status is reset; GetClockChange goes on answering the scripted change.
  s_.clockStatus = 0;
  return kSOk;
}

HResult ScriptedComponent::GetClockChange(int32_t accountId, ClockChangeRecord* record) {
  VARDEL_ENTER("GetClockChange", CallArgs(accountId));
  *record = s_.clockChange;
  return kSOk;
}

HResult ScriptedComponent::EnableInternet() {
  VARDEL_ENTER("EnableInternet", "");
  s_.internetEnabled = true;
  return kSOk;
}

HResult ScriptedComponent::DisableInternet() {
  VARDEL_ENTER("DisableInternet", "");
  s_.internetEnabled = false;
  return kSOk;
}

HResult ScriptedComponent::IsInternetEnabled(bool* enabled) {
  VARDEL_ENTER("IsInternetEnabled", "");
  *enabled = s_.internetEnabled;
  return kSOk;
}

HResult ScriptedComponent::ShutdownComputer() {
  // Changes no state; the log entry is the only trace of the request.
  VARDEL_ENTER("ShutdownComputer", "");
  return kSOk;
}

HResult ScriptedComponent::StartPolicyService() {
  VARDEL_ENTER("StartPolicyService", "");
  if (!serviceKept_) return kEPointer;
  // The pending stop is not cancelled: status queries still count down to stopped, and only a
  // later start takes effect.
  if (s_.serviceStopPendingLeft > 0) return kSOk;
  s_.serviceStatus.currentState = kServiceRunning;
  return kSOk;
}

HResult ScriptedComponent::StopPolicyService() {
  VARDEL_ENTER("StopPolicyService", "");
  if (!serviceKept_) return kEPointer;
  // With serviceStopPendingQueries at 2, the next two status queries read stop pending and the
  // third reads stopped.
  s_.serviceStopPendingLeft = s_.serviceStopPendingQueries;
  s_.serviceStatus.currentState =
      s_.serviceStopPendingLeft > 0 ? kServiceStopPending : kServiceStopped;
  return kSOk;
}

HResult ScriptedComponent::GetUsageHistory(int32_t accountId, int32_t days,
                                           UsageHistory* history) {
  VARDEL_ENTER("GetUsageHistory", CallArgs(accountId, days));
  if (!history || days < 1 || days > 366 || !s_.accounts.count(accountId)) return kEInvalidArg;
  UsageHistory out = s_.usageHistory;
  if (out.days.size() > static_cast<size_t>(days)) {
    // Drops entries from the front of the copy, leaving the scripted history whole: with 10
    // entries and days 7, the first 3 go.
    out.days.erase(out.days.begin(), out.days.end() - days);
  }
  *history = std::move(out);
  return kSOk;
}

HResult ScriptedComponent::GetPolicyServiceStatus(ServiceStatusRecord* status) {
  VARDEL_ENTER("GetPolicyServiceStatus", "");
  if (!serviceKept_) return kEPointer;
  *status = s_.serviceStatus;
  // Counted down after the copy, so the query that uses up the last count still reads stop
  // pending.
  if (s_.serviceStopPendingLeft > 0 && --s_.serviceStopPendingLeft == 0) {
    s_.serviceStatus.currentState = kServiceStopped;
  }
  return kSOk;
}

#undef VARDEL_ENTER

HResult ScriptedFactory::Create(std::unique_ptr<PolicyComponent>* component) {
  const auto it = state_.failures.find("Create");
  // Logged directly rather than through Enter, so quiet does not hide it; failed attempts are
  // logged too but not counted in instancesCreated.
  state_.calls.push_back("Create()");
  if (it != state_.failures.end()) return it->second;
  ++state_.instancesCreated;
  *component = std::make_unique<ScriptedComponent>(state_);
  return kSOk;
}

}  // namespace vardel::policy
