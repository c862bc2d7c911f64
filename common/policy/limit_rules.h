#pragma once
// The limit rules of one account, judged the same way by the runtime's usage tracker and by the
// policy service: which day's settings hold now, whether the non-use window is in force, what
// is left of the day's allowance and whether extra time is left. The day questions (weekday,
// the day before a weekday or a weekend day) are the component's answers.
#include <cstdint>
#include <optional>

#include "common/base/clock.h"
#include "common/base/machine.h"
#include "common/policy/policy_component.h"
#include "common/policy/records.h"

namespace vardel::policy {

constexpr int32_t kLargestFixedGrant = 180;  // more than this runs for the rest of the day

// 1 when a is later in the day than b, 0 when equal, -1 when earlier (hour, minute, second,
// milliseconds).
int CompareTimeOfDay(const SysTime& a, const SysTime& b);
// Both bounds inclusive; a window whose start equals its end is never in force; a start later
// than the end runs across midnight.
bool InWindow(const SysTime& now, const SysTime& start, const SysTime& end);

struct NonUseWindow {
  bool on = false;
  SysTime start;
  SysTime end;
  // On, and with a start different from its end: a window that can hold at some time of day.
  bool CanHold() const { return on && CompareTimeOfDay(start, end) != 0; }
};

// Real minutes from now to the next local midnight, a started minute counted whole (at 23:59:00
// it is 1). On a day the clocks change this differs from the minutes the wall clock shows.
int32_t MinutesToMidnight(Clock& clock);

// The component's three answers about one day of the week (IsWeekday, FollowsWeekday,
// FollowsWeekend), asked in that order until one fails: answered counts the ones that did not.
struct DayAnswers {
  PolicyComponent* component = nullptr;  // the instance that answered
  int32_t day = -1;                      // 0 = Sunday; -1 = nothing asked yet
  int answered = 0;
  bool isWeekday = false;
  bool followsWeekday = false;
  bool followsWeekend = false;
};
DayAnswers AskDay(PolicyComponent* component, int32_t day);

// One account's day, asked of a component instance (null: every day question fails). With a
// cache, the day's answers are asked once and kept there for the same day and instance.
class DayRules {
 public:
  DayRules(PolicyComponent* component, Clock& clock, const AccountRecord& account,
           DayAnswers* cache = nullptr)
      : component_(component), clock_(clock), account_(account), cache_(cache) {}

  // Limits or windows switched on for some day (the account's limits are enforced at all).
  bool Enforcing() const;
  // A failed question counts as a weekday.
  bool TodayIsWeekday();
  bool IsLimitOnToday();
  // The limit's minutes when on; otherwise the rest of the day.
  int32_t TodayLimitMinutes();
  NonUseWindow TodayNonUseWindow();
  // The morning part of a window that ran past midnight follows the previous evening's day
  // type; a failed day question counts as in the weekday window.
  bool IsInNonUseWindowNow();
  // A grant is pending while granted-at and runs-until are the same second; no value when
  // either cannot be converted.
  std::optional<bool> GrantIsPending(const ExtraTimeRecord& grant);
  // A pending grant of some minutes made less than a day ago.
  bool PendingExtraTimeToday();

 private:
  DayAnswers Answers(int32_t day);

  PolicyComponent* component_;
  Clock& clock_;
  const AccountRecord& account_;
  DayAnswers* cache_;
};

// Whether an account is locked out by its limits now: its limits are enforced, and it is inside
// the non-use window or its allowance for today is spent, with no extra time left (no started
// grant with minutes left, no pending grant from today). Reads the account, the used minutes and
// the extra minutes left; a failing read is answered.
HResult IsLockedOutNow(PolicyComponent& component, Clock& clock, int32_t accountId,
                       bool* lockedOut);

// Whether this computer's account (found by the machine's name) is in `lockMode` and locked out
// by its limits now. No account, or a question that fails, is no.
bool LockIsDueNow(PolicyComponent& component, Clock& clock, Machine& machine, int32_t lockMode);

}  // namespace vardel::policy
