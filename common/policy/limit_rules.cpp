/*
 * Decides from an account's settings, the clock and the component's day answers whether the
 * computer should be locked now. LockIsDueNow finds the account and its mode, then IsLockedOutNow
 * reads the record and lets DayRules judge it. DayRules chooses between weekday and weekend
 * settings by the component's answers, which it can keep in a cache the caller owns; record, clock
 * and cache are only referred to and must outlive it. Extra time is looked at last, when the
 * window or the limit would already lock.
 */
#include "common/policy/limit_rules.h"

namespace vardel::policy {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int32_t kMinutesPerDay = 1440;

int MinuteOfDay(const SysTime& t) { return t.hour * 60 + t.minute; }

}  // namespace

// The questions run in a fixed order, so answered also tells which fields are valid: 1 means that
// only isWeekday was answered. A null component gives 0.
DayAnswers AskDay(PolicyComponent* component, int32_t day) {
  DayAnswers a;
  a.component = component;
  a.day = day;
  if (component == nullptr) return a;
  bool* const answers[] = {&a.isWeekday, &a.followsWeekday, &a.followsWeekend};
  HResult (PolicyComponent::*const questions[])(int32_t, bool*) = {
      &PolicyComponent::IsWeekday, &PolicyComponent::FollowsWeekday,
      &PolicyComponent::FollowsWeekend};
  for (int i = 0; i < 3; ++i) {
    bool answer = false;
    if (Failed((component->*questions[i])(day, &answer))) break;
    *answers[i] = answer;
    ++a.answered;
  }
  return a;
}

DayAnswers DayRules::Answers(int32_t day) {
  // Without a component nothing is kept: an instance made later must be asked.
  if (cache_ == nullptr || component_ == nullptr) return AskDay(component_, day);
  // An answer cut short by a failure is kept too, and is not asked again until the day or the
  // instance changes.
  if (cache_->day != day || cache_->component != component_) *cache_ = AskDay(component_, day);
  return *cache_;
}

int CompareTimeOfDay(const SysTime& a, const SysTime& b) {
  const uint16_t av[] = {a.hour, a.minute, a.second, a.milliseconds};
  const uint16_t bv[] = {b.hour, b.minute, b.second, b.milliseconds};
  for (int i = 0; i < 4; ++i) {
    if (av[i] != bv[i]) return av[i] > bv[i] ? 1 : -1;
  }
  return 0;
}

bool InWindow(const SysTime& now, const SysTime& start, const SysTime& end) {
  const int startToEnd = CompareTimeOfDay(start, end);
  if (startToEnd == 0) return false;
  const bool afterStart = CompareTimeOfDay(now, start) >= 0;
  const bool beforeEnd = CompareTimeOfDay(now, end) <= 0;
  // From 22:00 to 07:00 the start is the later one, so either test is enough: 23:30 passes the
  // first, 06:00 the second. From 13:00 to 15:00 both must hold.
  return startToEnd < 0 ? afterStart && beforeEnd : afterStart || beforeEnd;
}

int32_t MinutesToMidnight(Clock& clock) {
  const SysTime today = clock.LocalNow();
  const int32_t wallMinutes = kMinutesPerDay - MinuteOfDay(today);
  SysTime midnight = MakeSysTime(today.year, today.month, today.day);
  if (today.day < DaysInMonth(today.year, today.month)) {
    ++midnight.day;
  } else if (today.month < 12) {
    midnight = MakeSysTime(today.year, today.month + 1, 1);
  } else {
    midnight = MakeSysTime(today.year + 1, 1, 1);
  }
  const std::optional<int64_t> end = clock.ToSeconds(midnight);
  const int64_t left = end ? *end - clock.Now() : 0;
  // A midnight the C library cannot place (or a clock that disagrees with itself) falls back to
  // the minutes the wall clock shows.
  if (left <= 0 || left > int64_t{kMinutesPerDay + 60} * 60) return wallMinutes;
  // Rounds up, so 61 seconds left answer 2 minutes. The bound above admits a 25-hour day, which
  // can answer as much as 1500.
  return static_cast<int32_t>((left + 59) / 60);
}

bool DayRules::Enforcing() const {
  const AccountRecord& a = account_;
  return a.accountId >= 1 && (IsVTrue(a.weekdayLimitOn) || IsVTrue(a.weekendLimitOn) ||
                              IsVTrue(a.weekdayNonUseOn) || IsVTrue(a.weekendNonUseOn));
}

bool DayRules::TodayIsWeekday() {
  if (component_ == nullptr) return true;
  const int32_t day = clock_.LocalNow().dayOfWeek;
  if (cache_ == nullptr) {
    bool answer = true;
    // Without a cache only the one question needed here is asked, not the three of AskDay.
    return Failed(component_->IsWeekday(day, &answer)) || answer;
  }
  const DayAnswers a = Answers(day);
  // Nothing answered means that IsWeekday itself failed; a failure of a later question leaves its
  // answer usable.
  return a.answered == 0 || a.isWeekday;
}

bool DayRules::IsLimitOnToday() {
  return IsVTrue(TodayIsWeekday() ? account_.weekdayLimitOn : account_.weekendLimitOn);
}

int32_t DayRules::TodayLimitMinutes() {
  const bool weekday = TodayIsWeekday();
  const VBool on = weekday ? account_.weekdayLimitOn : account_.weekendLimitOn;
  if (IsVTrue(on)) return weekday ? account_.weekdayMinutes : account_.weekendMinutes;
  // With the limit off the allowance shrinks as the day goes on: 90 at 22:30 on an ordinary day.
  return MinutesToMidnight(clock_);
}

NonUseWindow DayRules::TodayNonUseWindow() {
  if (TodayIsWeekday()) {
    return {IsVTrue(account_.weekdayNonUseOn), account_.weekdayNonUseStart,
            account_.weekdayNonUseEnd};
  }
  return {IsVTrue(account_.weekendNonUseOn), account_.weekendNonUseStart,
          account_.weekendNonUseEnd};
}

bool DayRules::IsInNonUseWindowNow() {
  const SysTime now = clock_.LocalNow();
  const int32_t day = now.dayOfWeek;
  // After a failure the questions not yet answered count as false.
  const DayAnswers a = Answers(day);
  const bool failed = a.answered < 3;
  const bool isWeekday = a.isWeekday;
  const bool followsWeekday = a.followsWeekday;
  const bool followsWeekend = a.followsWeekend;

  // FollowsWeekend is asked last, so after any failure it is still false and the weekday window
  // chosen here stands.
  bool useWeekdayWindow = isWeekday || failed;
  // The morning part of a window that began the evening before follows that evening's day. A
  // window that does not run past midnight has no morning part: it never carries over.
  const auto carriesOver = [&now](const SysTime& start, const SysTime& end) {
    return CompareTimeOfDay(start, end) > 0 && MinuteOfDay(now) <= MinuteOfDay(end);
  };
  // With a weekday window from 22:00 to 07:00, a weekend day that follows a weekday is judged by
  // that window at 06:00 and by its own from 07:01.
  if (followsWeekday && carriesOver(account_.weekdayNonUseStart, account_.weekdayNonUseEnd)) {
    useWeekdayWindow = true;
  }
  // Tested second, so the weekend window wins if both would carry over.
  if (followsWeekend && carriesOver(account_.weekendNonUseStart, account_.weekendNonUseEnd)) {
    useWeekdayWindow = false;
  }
  if (useWeekdayWindow) {
    return IsVTrue(account_.weekdayNonUseOn) &&
           InWindow(now, account_.weekdayNonUseStart, account_.weekdayNonUseEnd);
  }
  return IsVTrue(account_.weekendNonUseOn) &&
         InWindow(now, account_.weekendNonUseStart, account_.weekendNonUseEnd);
}

std::optional<bool> DayRules::GrantIsPending(const ExtraTimeRecord& grant) {
  const auto grantedAt = clock_.ToSeconds(grant.extraGrantedAt);
  const auto runsUntil = clock_.ToSeconds(grant.extraRunsUntil);
  if (!grantedAt || !runsUntil) return std::nullopt;
  return *grantedAt == *runsUntil;
}

bool DayRules::PendingExtraTimeToday() {
  const ExtraTimeRecord& grant = account_.extraTime;
  const auto pending = GrantIsPending(grant);
  if (grant.extraMinutes <= 0 || !pending || !*pending) return false;
  // GrantIsPending has a value only if extraGrantedAt could be converted, which is why this
  // conversion is used unchecked.
  const int64_t elapsed = clock_.Now() - *clock_.ToSeconds(grant.extraGrantedAt);
  // A grant dated later than now does not count. One made 86399 seconds ago does, one made 86400
  // seconds ago no longer.
  return elapsed >= 0 && elapsed / kSecondsPerDay == 0;
}

// The early returns leave lockedOut untouched; it is written once, after the reads have succeeded.
HResult IsLockedOutNow(PolicyComponent& component, Clock& clock, int32_t accountId,
                       bool* lockedOut) {
  AccountRecord account;
  HResult hr = component.GetAccount(accountId, &account);
  if (Failed(hr)) return hr;
  DayRules rules(&component, clock, account);
  bool locked = false;
  if (rules.Enforcing()) {
    const bool inWindow = rules.IsInNonUseWindowNow();
    bool spent = false;
    // Inside the window the limit no longer matters, so the used minutes are not read.
    if (!inWindow && rules.IsLimitOnToday()) {
      int32_t used = 0;
      hr = component.GetUsedMinutesToday(accountId, &used);
      if (Failed(hr)) return hr;
      // A limit of 120 minutes is spent at 120 used minutes, not yet at 119.
      spent = rules.TodayLimitMinutes() - used <= 0;
    }
    if (inWindow || spent) {
      int32_t extraLeft = 0;
      hr = component.GetExtraMinutesLeft(accountId, &extraLeft);
      if (Failed(hr)) return hr;
      locked = extraLeft <= 0 && !rules.PendingExtraTimeToday();
    }
  }
  *lockedOut = locked;
  return kSOk;
}

bool LockIsDueNow(PolicyComponent& component, Clock& clock, Machine& machine, int32_t lockMode) {
  WString name;
  int32_t accountId = 0;
  if (!machine.ComputerName(&name) || Failed(component.FindAccount(name, &accountId)) ||
      accountId < 1) {
    return false;
  }
  int32_t mode = kLockModeUnknown;
  // The mode is compared first, so the account is judged only when its mode is the one asked
  // about.
  if (Failed(component.GetLockMode(accountId, &mode)) || mode != lockMode) return false;
  bool lockedOut = false;
  return Succeeded(IsLockedOutNow(component, clock, accountId, &lockedOut)) && lockedOut;
}

}  // namespace vardel::policy
