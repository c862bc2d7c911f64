/*
 * Drives a UsageTracker through simulated days against a scripted store, clock and machine, and
 * checks how it works out the daily allowance, obeys the non-use windows, runs extra time and
 * reports minutes. A test sets the account fields and the clock, calls Connected() to build and
 * connect a tracker, then steps it with TickOnce() and compares the requests and the state. What
 * the tracker stores lands in state_, which outlives it, so a second Connected() acts as a restart
 * of the program. Many expected numbers rest on one rhythm: a new tracker counts its first minute
 * on the third 30-second tick and another on each second tick after that.
 */
#include "runtime/usage_tracker.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <vector>

#include "tests/fakes/fake_system.h"
#include "tests/fakes/scripted_component.h"

namespace vardel::runtime {
namespace {

using policy::AccountRecord;
using policy::ExtraTimeRecord;
using policy::ScriptedFactory;
using policy::ScriptedState;
using testing::FakeClock;
using testing::FakeMachine;
using testing::ScopedTimeZone;

// December 2026: the 15th is a Tuesday, the 18th a Friday, the 19th and 20th the weekend.
constexpr char kTimeZone[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// The date is a dummy. Windows are compared by time of day, so values built here work for any day
// the clock is set to.
SysTime Hm(int hour, int minute, int second = 0) {
  return MakeSysTime(2026, 1, 1, hour, minute, second);
}

const char* RequestName(TickRequest r) {
  switch (r) {
    case TickRequest::kNone:
      return "none";
    case TickRequest::kWarn15:
      return "warn15";
    case TickRequest::kWarn1:
      return "warn1";
    case TickRequest::kLock:
      return "lock";
  }
  // Reached only by a value outside the four enumerators. With no default in the switch, compilers
  // that check enum switches can still point out a new enumerator that has no name here.
  return "?";
}

// Holds one account, number 1, and the fakes around the tracker. The account starts without a
// limit or an active window at 10:00 on Tuesday 15 December 2026, and a test turns on what it
// needs.
class UsageTrackerTest : public ::testing::Test {
 protected:
  UsageTrackerTest() : tz_(kTimeZone) {
    // This value is set through a free function and not through a tracker, so it carries over from
    // one tracker to the next. Left over from an earlier test, it could keep a warning from being
    // shown again.
    SetLastShownMinutes(0);
    state_.clock = &clock_;
    AccountRecord& a = state_.accounts[1];
    a.accountId = 1;
    a.computerName = machine_.name;
    // The hours are filled in, but the on flags are left alone, so these windows have no effect
    // until WeekdayWindow or WeekendWindow sets the flag.
    a.weekdayNonUseStart = a.weekendNonUseStart = Hm(22, 0);
    a.weekdayNonUseEnd = a.weekendNonUseEnd = Hm(7, 0);
    clock_.SetLocal(2026, 12, 15, 10, 0);
    // Equal times mark a grant that has not started. The clock must be set before this line
    // because both times are read from it.
    a.extraTime.extraGrantedAt = a.extraTime.extraRunsUntil = clock_.LocalNow();
  }

  // Indexing creates the record if it is absent, so calling this after accounts.clear() brings an
  // account back.
  AccountRecord& Account() { return state_.accounts[1]; }
  // Only turns the limit on. A loop whose later cases need it off has to reset the flag itself.
  void WeekdayLimit(int minutes) {
    Account().weekdayLimitOn = kVTrue;
    Account().weekdayMinutes = minutes;
  }
  void WeekendLimit(int minutes) {
    Account().weekendLimitOn = kVTrue;
    Account().weekendMinutes = minutes;
  }
  void WeekdayWindow(SysTime start, SysTime end) {
    Account().weekdayNonUseOn = kVTrue;
    Account().weekdayNonUseStart = start;
    Account().weekdayNonUseEnd = end;
  }
  void WeekendWindow(SysTime start, SysTime end) {
    Account().weekendNonUseOn = kVTrue;
    Account().weekendNonUseStart = start;
    Account().weekendNonUseEnd = end;
  }
  // A grant of minutes made secondsAgo; pending unless runsForSeconds is given.
  void Grant(int minutes, int64_t secondsAgo, std::optional<int64_t> runsForSeconds = {}) {
    // Times are taken from the clock as it stands now, so set the clock before calling this.
    // Grant(0, 0) wipes the grant of an earlier case.
    ExtraTimeRecord& g = Account().extraTime;
    g.extraMinutes = minutes;
    g.extraGrantedAt = clock_.FromSeconds(clock_.now - secondsAgo);
    // Grant(30, 0, 1800) is running and ends in half an hour; Grant(30, 600) was made ten minutes
    // ago and still waits, since both of its times are equal.
    g.extraRunsUntil = runsForSeconds
                           ? clock_.FromSeconds(clock_.now - secondsAgo + *runsForSeconds)
                           : g.extraGrantedAt;
  }

  // Destroys the previous tracker but keeps the store, clock and machine, so anything the new one
  // knows comes from what was stored. It is not connected yet, which lets a test look at the
  // status of Connect() itself.
  UsageTracker& NewTracker() {
    tracker_.reset();
    tracker_.emplace(factory_, clock_, machine_);
    return *tracker_;
  }
  UsageTracker& Connected() {
    UsageTracker& t = NewTracker();
    // EXPECT and not ASSERT, because an ASSERT macro returns without a value and cannot be used in
    // a function that returns a reference.
    EXPECT_EQ(t.Connect(), kFoldedOk);
    return t;
  }
  // One timer tick: the clock moves 30 seconds, then the tick evaluation runs.
  TickResult TickOnce(int32_t lockMode = 0, int32_t internetOn = 1) {
    clock_.Advance(kTickSeconds);
    // Needs a tracker made by NewTracker() or Connected() first: dereferencing the empty optional
    // is undefined. The defaults stand for lock mode 0 with the network on.
    return tracker_->RunAccountingTick(lockMode, internetOn);
  }

  // The order of these members matters. The time zone comes first so that it is in force before
  // the clock is built, and the tracker comes last so that it is destroyed before the factory,
  // clock and machine it was given.
  ScopedTimeZone tz_;
  FakeClock clock_;
  FakeMachine machine_;
  ScriptedState state_;
  ScriptedFactory factory_{state_};
  std::optional<UsageTracker> tracker_;
};

// --- Times of day and windows ----------------------------------------------------------------

TEST(InWindowTest, BoundsAreInclusiveAndStartEqualToEndIsNever) {
  // A start later than the end means the window passes midnight: for 22:00 to 07:00 both 23:00 and
  // 06:59 are inside and 12:00 is not. Equal bounds give false even at that very instant, so they
  // mean no window and not a full day.
  struct Case {
    SysTime now, start, end;
    bool inside;
  } cases[] = {
      {Hm(9, 0), Hm(9, 0), Hm(17, 0), true},      {Hm(17, 0), Hm(9, 0), Hm(17, 0), true},
      {Hm(17, 0, 1), Hm(9, 0), Hm(17, 0), false}, {Hm(8, 59, 59), Hm(9, 0), Hm(17, 0), false},
      {Hm(23, 0), Hm(22, 0), Hm(7, 0), true},     {Hm(6, 59), Hm(22, 0), Hm(7, 0), true},
      {Hm(7, 0), Hm(22, 0), Hm(7, 0), true},      {Hm(7, 0, 1), Hm(22, 0), Hm(7, 0), false},
      {Hm(12, 0), Hm(22, 0), Hm(7, 0), false},    {Hm(22, 0), Hm(22, 0), Hm(22, 0), false},
      {Hm(3, 0), Hm(22, 0), Hm(22, 0), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InWindow(c.now, c.start, c.end), c.inside)
        << c.now.hour << ":" << c.now.minute << ":" << c.now.second << " in " << c.start.hour << "-"
        << c.end.hour;
  }
  // Milliseconds take part in the comparison, so 07:00:00.001 already lies after 07:00.
  SysTime withMs = Hm(7, 0);
  withMs.milliseconds = 1;
  EXPECT_EQ(CompareTimeOfDay(withMs, Hm(7, 0)), 1);
}

TEST_F(UsageTrackerTest, NonUseWindowFollowsThePreviousEvening) {
  struct Case {
    int day, hour, minute;  // December 2026
    bool weekendWindowOn;
    bool inside;
  } cases[] = {
      {19, 6, 59, false, true},   // Saturday after a Friday: Friday's 22:00-07:00 window
      {19, 7, 0, false, true},    // its end is inclusive to the minute
      {19, 7, 1, false, false},   // then the weekend window decides: off
      {19, 7, 1, true, true},     // weekend 23:00-08:00
      {21, 7, 30, true, true},    // Monday after a Sunday: Sunday's window runs to 08:00
      {21, 8, 1, true, false},    // then Monday's weekday window: outside
      {15, 21, 59, true, false},  // Tuesday evening
      {15, 22, 0, true, true},
      {20, 22, 30, true, false},  // Sunday 22:30: the weekend window starts at 23:00
  };
  // The weekday window stays on throughout; only the weekend flag changes between cases. The two
  // windows differ by an hour at both ends, so the expected result tells which of them was used.
  WeekdayWindow(Hm(22, 0), Hm(7, 0));
  for (const Case& c : cases) {
    Account().weekendNonUseOn = c.weekendWindowOn ? kVTrue : kVFalse;
    Account().weekendNonUseStart = Hm(23, 0);
    Account().weekendNonUseEnd = Hm(8, 0);
    clock_.SetLocal(2026, 12, c.day, c.hour, c.minute);
    // Connects again for each case so that the changed settings and clock are the ones the tracker
    // starts from.
    UsageTracker& t = Connected();
    EXPECT_EQ(t.IsInNonUseWindowNow(), c.inside) << c.day << " " << c.hour << ":" << c.minute;
  }
}

TEST_F(UsageTrackerTest, WindowThatEndsBeforeMidnightDoesNotCarryOver) {
  // Friday's 13:00-15:00 window has no morning part: Saturday afternoon follows the weekend.
  WeekdayWindow(Hm(13, 0), Hm(15, 0));
  // At 14:00 on Saturday neither window applies, while Friday's hours would match if they were
  // wrongly carried over. At 07:30 the weekend window, 23:00 to 08:00, is inside its own morning
  // part.
  WeekendWindow(Hm(23, 0), Hm(8, 0));
  clock_.SetLocal(2026, 12, 19, 14, 0);
  EXPECT_FALSE(Connected().IsInNonUseWindowNow());
  clock_.SetLocal(2026, 12, 18, 14, 0);  // Friday itself
  EXPECT_TRUE(Connected().IsInNonUseWindowNow());
  clock_.SetLocal(2026, 12, 19, 7, 30);  // Saturday morning: the weekend window decides
  EXPECT_TRUE(Connected().IsInNonUseWindowNow());
}

TEST_F(UsageTrackerTest, FailedDayQuestionsCountAsWeekday) {
  WeekdayWindow(Hm(22, 0), Hm(7, 0));
  WeekdayLimit(45);
  // Saturday is chosen so that a wrong weekday answer shows: at 23:30 the weekday window is in
  // force and the weekend has neither a window nor a limit.
  clock_.SetLocal(2026, 12, 19, 23, 30);  // Saturday, the weekend window is off
  UsageTracker& t = Connected();
  EXPECT_FALSE(t.IsInNonUseWindowNow());
  EXPECT_FALSE(t.IsLimitOnToday());
  // One failed question is enough to make the weekday settings apply, even FollowsWeekday, whose
  // true answer for a Saturday would be yes anyway. Assigning the map replaces the previous entry,
  // so just one call fails at a time.
  for (const char* failing : {"IsWeekday", "FollowsWeekday", "FollowsWeekend"}) {
    state_.failures = {{failing, kEFail}};
    EXPECT_TRUE(t.IsInNonUseWindowNow()) << failing;
  }
  // The limit is checked with IsWeekday failing alone. The result moves from no limit to the
  // weekday's 45 minutes.
  state_.failures = {{"IsWeekday", kEFail}};
  EXPECT_TRUE(t.IsLimitOnToday());
  EXPECT_EQ(t.TodayLimitMinutes(), 45);
}

TEST_F(UsageTrackerTest, WindowWithStartEqualToEndIsNeverInForceAndCutsNothing) {
  WeekdayWindow(Hm(22, 0), Hm(22, 0));
  for (int hour : {0, 7, 22, 23}) {
    clock_.SetLocal(2026, 12, 15, hour, 0);
    EXPECT_FALSE(Connected().IsInNonUseWindowNow()) << hour;
  }
  // 120 minutes left at 21:30: all of them, and no lock at 22:00.
  WeekdayLimit(120);
  clock_.SetLocal(2026, 12, 15, 21, 30);
  UsageTracker& t = Connected();
  EXPECT_EQ(t.GetState().allowedMinutes, 120);
  for (int i = 0; i < 70; ++i) EXPECT_EQ(TickOnce().request, TickRequest::kNone) << i;
  // Seventy ticks reach 22:05, past the hour where a real window would have locked. Minutes are
  // counted on ticks 3, 5 and so on up to 69, which makes 34, and 120 - 34 = 86.
  EXPECT_EQ(t.GetState().remainingMinutes, 86);
}

// --- Allowance -------------------------------------------------------------------------------

TEST_F(UsageTrackerTest, AllowanceAtConnect) {
  struct Case {
    const char* name;
    int day, hour, minute;
    bool limitOn;
    int limit, used;
    bool windowOn;
    int phase, allowed;
  } cases[] = {
      {"no limit at 23:30 is the rest of the day", 15, 23, 30, false, 0, 0, false, 0, 30},
      {"the window cuts 120 minutes at 21:30", 15, 21, 30, true, 120, 0, true, 0, 30},
      {"what is used is taken off", 15, 10, 0, true, 120, 50, true, 0, 70},
      {"used beyond the limit", 15, 10, 0, true, 120, 150, true, 1, 0},
      {"inside the window", 15, 22, 30, true, 120, 0, true, 2, 0},
      {"weekend limit on Saturday", 19, 10, 0, false, 0, 0, false, 0, 360},
  };
  for (const Case& c : cases) {
    Account().weekdayLimitOn = c.limitOn ? kVTrue : kVFalse;
    Account().weekdayMinutes = c.limit;
    Account().weekdayNonUseOn = c.windowOn ? kVTrue : kVFalse;
    WeekendLimit(360);
    // The store's figure for minutes used today stands for earlier sessions; the tracker asks for
    // it when it connects.
    state_.usedMinutesToday = c.used;
    clock_.SetLocal(2026, 12, c.day, c.hour, c.minute);
    const UsageState s = Connected().GetState();
    EXPECT_EQ(s.phase, c.phase) << c.name;
    EXPECT_EQ(s.allowedMinutes, c.allowed) << c.name;
    EXPECT_EQ(s.remainingMinutes, c.allowed) << c.name;
    // One of the two running flags is set after a connect. Extra time counts as running whenever
    // the allowance is not, even with no grant at all and even inside the window.
    EXPECT_EQ(s.allowanceRunning, c.phase == 0 ? 1 : 0) << c.name;
    EXPECT_EQ(s.extraRunning, c.phase == 0 ? 0 : 1) << c.name;
  }
}

TEST_F(UsageTrackerTest, WindowCutCountsRealMinutesOnDaylightSavingDays) {
  struct Case {
    int month, day;
    int allowed;
  } cases[] = {
      {3, 29, 1050},   // 01:30 to 20:00 with the hour from 02:00 to 03:00 skipped
      {10, 25, 1170},  // the hour from 02:00 to 03:00 runs twice
      {12, 20, 1110},  // an ordinary Sunday
  };
  // Ending at 01:00 puts the start of each case, 01:30, just outside the window and before the
  // clock changes. On an ordinary day 01:30 to 20:00 is 18.5 hours, or 1110 minutes, and the
  // change takes off or adds 60.
  WeekendWindow(Hm(20, 0), Hm(1, 0));
  for (const Case& c : cases) {
    clock_.SetLocal(2026, c.month, c.day, 1, 30);
    const UsageState s = Connected().GetState();
    EXPECT_EQ(s.phase, kPhaseAllowance);
    EXPECT_EQ(s.allowedMinutes, c.allowed) << c.month << "-" << c.day;
  }
}

TEST_F(UsageTrackerTest, FirstMinuteIsCountedAndReportedOnTheThirdTick) {
  WeekdayLimit(120);
  UsageTracker& t = Connected();
  // Drops the calls made by the connect, so that the counts below cover the ticks alone.
  state_.calls.clear();
  TickOnce();
  TickOnce();
  EXPECT_EQ(t.GetState().usedMinutes, 0);
  EXPECT_TRUE(state_.CallsStartingWith("SetSessionMinutes").empty());
  TickOnce();  // 90 seconds after the timer started
  EXPECT_EQ(t.GetState().usedMinutes, 1);
  EXPECT_EQ(t.GetState().remainingMinutes, 119);
  EXPECT_EQ(state_.CallsStartingWith("SetSessionMinutes"),
            std::vector<std::string>{"SetSessionMinutes(1,1)"});
  for (int i = 0; i < 4; ++i) TickOnce();
  // Seven ticks count minutes on ticks 3, 5 and 7. The report carries the session number and its
  // running total, 3, not one minute at a time, while UpdateSession is called once on each tick,
  // counted minute or not.
  EXPECT_EQ(t.GetState().usedMinutes, 3);
  EXPECT_EQ(state_.CallsStartingWith("SetSessionMinutes").back(), "SetSessionMinutes(1,3)");
  EXPECT_EQ(state_.CallsStartingWith("UpdateSession").size(), 7u);
}

TEST_F(UsageTrackerTest, UnrestrictedDayCountsWithoutReporting) {
  UsageTracker& t = Connected();
  for (int i = 0; i < 6; ++i) TickOnce();
  // Six ticks count minutes on ticks 3 and 5. They show in the state, but with no limit in force
  // none are told to the store.
  EXPECT_EQ(t.GetState().usedMinutes, 2);
  EXPECT_TRUE(state_.CallsStartingWith("SetSessionMinutes").empty());
}

TEST_F(UsageTrackerTest, WindowStartMovesTheRestToUsedAndEndsTheAllowance) {
  WeekdayWindow(Hm(22, 0), Hm(7, 0));
  // The ticks fall at 21:58:30, 21:59:00, 21:59:30 and 22:00:00. The third counts one minute; the
  // fourth hits the window's start, which belongs to the window, and asks for the lock.
  clock_.SetLocal(2026, 12, 15, 21, 58, 0);
  UsageTracker& t = Connected();
  EXPECT_EQ(t.GetState().allowedMinutes, 2);
  std::vector<std::string> requests;
  for (int i = 0; i < 6; ++i) requests.push_back(RequestName(TickOnce().request));
  // Without a limit nothing is enforced before 22:00; then the minute left goes to used.
  EXPECT_EQ(requests, (std::vector<std::string>{"none", "none", "none", "lock", "lock", "lock"}));
  EXPECT_EQ(t.GetState().phase, kPhaseNonUse);
  EXPECT_EQ(t.GetState().usedMinutes, 2);
  // Three ticks ask for the lock, but the session is ended once. Repeated locks must not end it
  // again.
  EXPECT_EQ(state_.CallsStartingWith("EndSession").size(), 1u);
}

// --- Warnings and locks ----------------------------------------------------------------------

TEST_F(UsageTrackerTest, WarningsOnceEachAndTheLockExceptions) {
  struct Case {
    const char* name;
    int32_t lockMode, internetOn;
    bool pendingGrant;
    std::vector<std::string> expected;  // "minute:request" for each request made
  } cases[] = {
      {"shutdown", 0, 1, false, {"15:warn15", "1:warn1", "0:lock"}},
      {"Internet Off, network on", 1, 1, false, {"1:warn1", "0:lock"}},
      {"Internet Off, network already off", 1, 0, false, {"1:warn1"}},
      {"lock mode unknown", 2, 0, false, {"15:warn15", "1:warn1", "0:lock"}},
      {"pending grant from today", 0, 1, true, {}},
  };
  for (const Case& c : cases) {
    // Without this the second case would find the warnings already shown by the first.
    SetLastShownMinutes(0);
    WeekdayLimit(120);
    state_.usedMinutesToday = 104;
    // Minutes told by earlier sessions are added to usedMinutesToday. Left in place they would
    // shorten the allowance of the next case.
    state_.sessionMinutes.clear();
    clock_.SetLocal(2026, 12, 15, 10, 0);
    if (c.pendingGrant) {
      Grant(30, 600);
    } else {
      Grant(0, 0);
    }
    Connected();
    std::vector<std::string> got;
    // Sixteen minutes take 33 ticks, so 40 leave room for a request that should not come. In the
    // pending case the last ticks also run into the grant itself, which has far more than 15
    // minutes left.
    for (int i = 0; i < 40; ++i) {
      const TickResult r = TickOnce(c.lockMode, c.internetOn);
      if (r.request != TickRequest::kNone) {
        got.push_back(std::to_string(tracker_->GetState().remainingMinutes) + ":" +
                      RequestName(r.request));
      }
      if (r.request == TickRequest::kLock) break;
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST_F(UsageTrackerTest, InternetIsTurnedBackOnOnlyInInternetOffModeWithTimeLeft) {
  WeekdayLimit(120);
  Connected();
  // The request needs both lock mode 1 and a network that is off. The next two lines change one of
  // these each, and either change is enough to drop it.
  EXPECT_TRUE(TickOnce(1, 0).enableInternet);
  EXPECT_FALSE(TickOnce(1, 1).enableInternet);
  EXPECT_FALSE(TickOnce(0, 0).enableInternet);
  Account().weekdayLimitOn = kVFalse;  // nothing enforced: the network always comes back
  Connected();
  EXPECT_TRUE(TickOnce(1, 0).enableInternet);
}

TEST_F(UsageTrackerTest, SyncAfterDialog) {
  struct Case {
    int remaining, minutesLeft, expectRemaining, expectAdded;
  } cases[] = {
      {15, 14, 15, 0}, {15, 3, 4, 11},
      {1, 0, 1, 0},    {10, 14, 10, 0},  // a report of more minutes than are left gives none
      {10, -5, 1, 9},
      {10, INT_MAX, 10, 0},  // the largest report must not overflow
  };
  WeekdayLimit(120);
  for (const Case& c : cases) {
    // Sets how much is left through the store: 120 - 105 used gives the 15 of the first two cases.
    state_.usedMinutesToday = 120 - c.remaining;
    state_.sessionMinutes.clear();
    UsageTracker& t = Connected();
    EXPECT_EQ(t.SyncAfterDialog(c.minutesLeft), kFoldedOk);
    EXPECT_EQ(t.GetState().remainingMinutes, c.expectRemaining)
        << c.remaining << "/" << c.minutesLeft;
    EXPECT_EQ(t.GetState().usedMinutes, c.expectAdded) << c.remaining << "/" << c.minutesLeft;
    EXPECT_EQ(t.sessionMinutes(), c.expectAdded);
  }
}

// --- Extra time ------------------------------------------------------------------------------

TEST_F(UsageTrackerTest, GrantAgeDecidesWhetherItCounts) {
  struct Case {
    int64_t secondsAgo;
    int extraRemaining;
  } cases[] = {{0, 30}, {86399, 30}, {86400, 0}, {3 * 86400, 0}};
  WeekdayWindow(Hm(22, 0), Hm(7, 0));
  for (const Case& c : cases) {
    // Wednesday 23:00 lies inside the window, so the phase depends on the grant alone: with extra
    // time it is the limit-reached phase, without it the non-use phase.
    clock_.SetLocal(2026, 12, 16, 23, 0);
    Grant(30, c.secondsAgo);
    const UsageState s = Connected().GetState();
    EXPECT_EQ(s.extraRemaining, c.extraRemaining) << c.secondsAgo;
    EXPECT_EQ(s.phase, c.extraRemaining > 0 ? kPhaseLimitReached : kPhaseNonUse);
  }
}

TEST_F(UsageTrackerTest, PendingGrantOfMoreThan180MinutesRunsToTheEndOfTheDay) {
  WeekendWindow(Hm(20, 0), Hm(7, 0));
  clock_.SetLocal(2026, 12, 19, 20, 10);
  Grant(200, 3600);
  UsageTracker& t = Connected();
  EXPECT_EQ(t.GetState().phase, kPhaseLimitReached);
  // From 20:10 to midnight is 230 minutes. The stored 200 is overwritten, so the rest of the day
  // can be longer than what was granted.
  EXPECT_EQ(Account().extraTime.extraMinutes, 230);
  EXPECT_EQ(policy::FormatSysTime(Account().extraTime.extraRunsUntil), "2026-12-19 23:59:59");
  EXPECT_EQ(t.account().extraTime, Account().extraTime);  // read again after the start
  EXPECT_EQ(state_.CallsStartingWith("EndSession").size(), 1u);
}

TEST_F(UsageTrackerTest, AStartedGrantRunsAsStored) {
  // A pending grant of more than 180 minutes is stored as the rest of the day when it starts;
  // the tracker counts what was stored.
  WeekdayLimit(60);
  WeekdayWindow(Hm(22, 0), Hm(7, 0));
  struct Case {
    const char* name;
    int hour, minute, second;
    int used;
    int64_t grantedSecondsAgo;
    int storedMinutes;
  } cases[] = {
      {"allowance spent at connect", 19, 29, 30, 60, 600, 271},
      {"inside the window at connect", 22, 30, 0, 0, 5400, 90},
      {"the allowance runs out later", 19, 28, 0, 59, 60, 270},  // starts at 19:30
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastShownMinutes(0);
    state_.usedMinutesToday = c.used;
    state_.sessionMinutes.clear();
    clock_.SetLocal(2026, 12, 15, c.hour, c.minute, c.second);
    Grant(200, c.grantedSecondsAgo);
    // A grant is pending while its two times are equal, so the loop below stops at the first tick
    // that starts it and does nothing if the connect already has. The clock must not move further
    // before the checks that no extra time is used yet.
    UsageTracker& t = Connected();
    while (Account().extraTime.extraGrantedAt == Account().extraTime.extraRunsUntil) TickOnce();
    EXPECT_EQ(Account().extraTime.extraMinutes, c.storedMinutes);
    EXPECT_EQ(policy::FormatSysTime(Account().extraTime.extraRunsUntil), "2026-12-15 23:59:59");
    EXPECT_EQ(t.GetState().extraGranted, c.storedMinutes);
    EXPECT_EQ(t.GetState().extraRemaining, c.storedMinutes);
    EXPECT_EQ(t.GetState().extraUsed, 0);
    // The warnings and the lock come at the end of the day (the window holds until 07:00), not
    // 200 minutes after the start.
    // Inside the window the lock comes when the stored grant ends, not in the next morning.
    std::vector<std::string> requests;  // "HH:MM request"
    // A thousand ticks are 500 minutes, well over the 271 needed, so a lock that does not come
    // fails the test and does not hang it. The text after the sixth character is the request name.
    for (int i = 0; i < 1000 && (requests.empty() || requests.back().substr(6) != "lock"); ++i) {
      const TickResult r = TickOnce();
      if (r.request == TickRequest::kNone) continue;
      requests.push_back(policy::FormatSysTime(clock_.LocalNow()).substr(11, 5) + " " +
                         RequestName(r.request));
      // Acts as the user closing the warning with 14 minutes left. That keeps the 15 minutes as
      // they are, so the times of the later requests do not shift.
      if (r.request == TickRequest::kWarn15) t.SyncAfterDialog(14);
    }
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().substr(6), "warn15");
    EXPECT_EQ(requests.back().substr(6), "lock");
    // Compares text, which works because the hours and minutes have two digits. The range passes
    // midnight, hence the two halves: late evening sorts high and the first minutes of the next
    // day sort low.
    for (const std::string& r : requests) EXPECT_TRUE(r >= "23:44" || r < "00:02") << r;
    EXPECT_EQ(t.GetState().extraRemaining, 0);
  }
}

TEST_F(UsageTrackerTest, RestOfTheDayEndsOnTheDayTheGrantStarts) {
  // Granted yesterday at 23:00 (less than a day ago), started today at 10:00.
  WeekdayLimit(60);
  state_.usedMinutesToday = 60;
  // Ties the 60 used minutes to the 16th, the day the clock is set to, so that the allowance is
  // spent at connect and the grant starts there.
  state_.usedMinutesDate = 20261216;
  clock_.SetLocal(2026, 12, 16, 10, 0);
  Grant(200, 11 * 3600);
  Connected();
  EXPECT_EQ(policy::FormatSysTime(Account().extraTime.extraRunsUntil), "2026-12-16 23:59:59");
  // From 10:00 to midnight is 14 hours, or 840 minutes. Counting from the day of the grant would
  // have ended it before it began.
  EXPECT_EQ(Account().extraTime.extraMinutes, 840);
  // A restart finds it running.
  clock_.Advance(600);
  UsageTracker& restarted = Connected();
  EXPECT_EQ(restarted.GetState().phase, kPhaseLimitReached);
  // Ten minutes have passed since the start, 840 - 10 = 830. The tolerance of 1 allows for the
  // stored end, which is one second short of midnight.
  EXPECT_NEAR(restarted.GetState().extraRemaining, 830, 1);  // what the store says is left
  EXPECT_EQ(TickOnce().request, TickRequest::kNone);
}

TEST_F(UsageTrackerTest, RestOfTheDayCountsRealMinutesOnDaylightSavingDays) {
  struct Case {
    int month, day, hour;
    int minutes;
    const char* runsUntil;
  } cases[] = {
      {3, 29, 1, 1320, "2026-03-30 00:00:00"},   // 01:00 to midnight is 22 real hours
      {10, 25, 1, 1440, "2026-10-26 00:00:00"},  // and 24 on the day the hour runs twice
      {12, 20, 23, 60, "2026-12-21 00:00:00"},
  };
  WeekendLimit(60);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runsUntil);
    state_.usedMinutesToday = 60;
    clock_.SetLocal(2026, c.month, c.day, c.hour, 0);
    // Clears the grant left by the previous case. The limit of 60 is already used up, so the
    // choice below starts at once and does not wait.
    Grant(0, 0);
    UsageTracker& t = Connected();
    EXPECT_EQ(t.MinutesToMidnight(), c.minutes);
    EXPECT_EQ(t.ApplyExtraTimeChoice(8), kFoldedOk);
    EXPECT_EQ(Account().extraTime.extraMinutes, c.minutes);
    // Rest of the day chosen in the dialog is stored as 00:00:00 of the next day, whereas a long
    // pending grant ends at 23:59:59, as in the tests above. Both give the same number of minutes.
    EXPECT_EQ(policy::FormatSysTime(Account().extraTime.extraRunsUntil), c.runsUntil);
    // A pending grant of more than 180 minutes started that day: the same real minutes.
    Grant(200, 60);
    Connected();
    EXPECT_EQ(Account().extraTime.extraMinutes, c.minutes);
  }
}

TEST_F(UsageTrackerTest, PendingGrantStartsWhenTheAllowanceIsSpent) {
  WeekdayLimit(60);
  state_.usedMinutesToday = 59;
  UsageTracker& t = Connected();
  // One minute is left and stays: the result of a sync does not fall below 1. So the choice that
  // follows is made while the allowance still runs.
  EXPECT_EQ(t.SyncAfterDialog(0), kFoldedOk);
  EXPECT_EQ(t.ApplyExtraTimeChoice(2), kFoldedOk);  // 30 minutes, while 1 is left: pending
  EXPECT_EQ(Account().extraTime.extraGrantedAt, Account().extraTime.extraRunsUntil);
  std::vector<std::string> requests;
  for (int i = 0; i < 4; ++i) requests.push_back(RequestName(TickOnce().request));
  // The last minute is counted on the third tick; the pending grant holds the lock back.
  EXPECT_EQ(requests, (std::vector<std::string>{"none", "none", "none", "none"}));
  EXPECT_EQ(t.GetState().phase, kPhaseLimitReached);
  EXPECT_EQ(t.GetState().extraRunning, 1);
  EXPECT_EQ(t.GetState().extraRemaining, 30);
  // The allowance reaches 0 on the third tick, but the grant starts on the fourth, at 10:02:00,
  // and its full 30 minutes run from there and not from the moment of the choice.
  EXPECT_EQ(policy::FormatSysTime(Account().extraTime.extraRunsUntil), "2026-12-15 10:32:00");
}

TEST_F(UsageTrackerTest, ExtraTimeChosenAtTheLock) {
  struct Case {
    int choice, hour, minute;
    int32_t status, extraRemaining;
  } cases[] = {
      {2, 16, 0, 0, 30}, {7, 16, 0, 0, 180}, {8, 23, 0, 0, 60},  // the rest of the day
      {0, 16, 0, 87, 0}, {9, 16, 0, 87, 0},
  };
  WeekdayLimit(60);
  for (const Case& c : cases) {
    state_.usedMinutesToday = 60;
    clock_.SetLocal(2026, 12, 15, c.hour, c.minute);
    Grant(0, 0);
    UsageTracker& t = Connected();
    EXPECT_EQ(t.GetState().phase, kPhaseLimitReached);
    EXPECT_EQ(t.ApplyExtraTimeChoice(c.choice), FoldedStatus{c.status}) << c.choice;
    EXPECT_EQ(t.GetState().extraRemaining, c.extraRemaining) << c.choice;
    // The flag was already set by reaching the limit, so it stays 1 even after a refused choice.
    EXPECT_EQ(t.GetState().extraRunning, 1) << c.choice;
    if (c.status == 0) {
      EXPECT_EQ(Account().extraTime.extraMinutes, c.extraRemaining);
    }
  }
}

TEST_F(UsageTrackerTest, GrantAfterTheAllowanceLockResumesAsExtraTime) {
  WeekdayLimit(60);
  state_.usedMinutesToday = 59;
  UsageTracker& t = Connected();
  TickOnce();
  TickOnce();
  EXPECT_EQ(TickOnce().request, TickRequest::kLock);  // the last minute is spent
  EXPECT_EQ(t.SyncAfterDialog(1), kFoldedOk);
  EXPECT_EQ(t.ApplyExtraTimeChoice(1), kFoldedOk);
  UsageState s = t.GetState();
  EXPECT_EQ(s.phase, kPhaseAllowance);
  // The choice changes the running flags straight away but leaves the phase on allowance. The next
  // tick moves it, so the state between the two is mixed on purpose here.
  EXPECT_EQ(s.allowanceRunning, 0);
  EXPECT_EQ(s.extraRunning, 1);
  EXPECT_EQ(s.extraRemaining, 15);
  std::vector<std::string> requests;
  for (int i = 0; i < 40; ++i) {
    const TickResult r = TickOnce();
    if (r.request != TickRequest::kNone) requests.push_back(RequestName(r.request));
    if (r.request == TickRequest::kLock) break;
  }
  // The first tick resumes as extra time (phase 1), which has 15 minutes left.
  EXPECT_EQ(requests, (std::vector<std::string>{"warn15", "warn1", "lock"}));
  EXPECT_EQ(t.GetState().phase, kPhaseLimitReached);
  // The 15 minutes are used in full. 40 ticks are 20 minutes, enough to reach the lock that ends
  // the loop.
  EXPECT_EQ(t.GetState().extraUsed, 15);
}

TEST_F(UsageTrackerTest, UnreadableGrantTimesGiveNoExtraTime) {
  WeekdayWindow(Hm(22, 0), Hm(7, 0));
  clock_.SetLocal(2026, 12, 15, 23, 0);
  SysTime bad = clock_.LocalNow();
  bad.month = 13;
  // Spoils one of the two times in each round and leaves the other valid. Either one alone is
  // enough to lose the extra time, although the grant is only a minute old.
  for (int field = 0; field < 2; ++field) {
    Grant(60, 60);
    (field == 0 ? Account().extraTime.extraGrantedAt : Account().extraTime.extraRunsUntil) = bad;
    UsageTracker& t = Connected();
    EXPECT_EQ(t.GetState().phase, kPhaseNonUse) << field;
    EXPECT_EQ(t.GetState().extraRemaining, 0) << field;
    EXPECT_FALSE(t.PendingExtraTimeToday());
    // With the grant ignored the window rules, and the tick asks for the lock as if there were no
    // grant.
    EXPECT_EQ(TickOnce().request, TickRequest::kLock);
  }
  // A window start that is no time of day cannot cut the allowance.
  Account().weekdayNonUseStart.hour = 25;
  clock_.SetLocal(2026, 12, 15, 10, 0);
  WeekdayLimit(120);
  // The whole limit remains: an unusable start takes nothing off, and 10:00 does not count as
  // inside the window.
  EXPECT_EQ(Connected().GetState().allowedMinutes, 120);
}

// --- Sessions --------------------------------------------------------------------------------

TEST_F(UsageTrackerTest, NewSessionAfterReconnectReportsOnlyItsOwnMinutes) {
  // Monday 06:00, still in Sunday's window, with 30 minutes of extra time running; Internet
  // Off mode with the network off. The window ends at 07:00.
  WeekdayLimit(120);
  WeekendWindow(Hm(22, 0), Hm(7, 0));
  WeekdayWindow(Hm(22, 0), Hm(7, 0));
  clock_.SetLocal(2026, 12, 21, 6, 0);
  // Runs until 06:30, so the second half of the wait passes inside the window with no extra time
  // left.
  Grant(30, 0, 1800);
  UsageTracker& t = Connected();
  EXPECT_EQ(t.GetState().phase, kPhaseLimitReached);
  EXPECT_EQ(t.GetState().extraRemaining, 30);
  bool enabled = false;
  // 07:00:00 still belongs to the window, so the first tick outside is the 121st, at 07:00:30. The
  // bound of 130 leaves a few ticks to spare, and the exact time is checked below.
  for (int i = 0; i < 130 && !enabled; ++i) enabled = TickOnce(1, 0).enableInternet;
  EXPECT_TRUE(enabled);  // on the tick that finds the window over, not a tick later
  EXPECT_EQ(policy::FormatSysTime(clock_.LocalNow()), "2026-12-21 07:00:30");
  EXPECT_EQ(t.GetState().phase, kPhaseAllowance);
  EXPECT_EQ(t.GetState().remainingMinutes, 120);
  // The reconnect does not start the tick count again. This is why six more ticks count three
  // minutes, where a new tracker would count two.
  EXPECT_GT(t.tickCount(), 50);
  const int32_t session = t.client().sessionId();
  for (int i = 0; i < 6; ++i) TickOnce(1, 1);
  // No calls were cleared, so this is the first report of the whole test. It belongs to the new
  // session and starts at 1, which shows that the extra minutes before 07:00 were not reported as
  // used allowance.
  EXPECT_EQ(state_.CallsStartingWith("SetSessionMinutes").front(),
            "SetSessionMinutes(" + std::to_string(session) + ",1)");
  int32_t used = 0;
  t.client().GetUsedMinutesToday(&used);
  EXPECT_EQ(used, t.GetState().usedMinutes);
  EXPECT_EQ(used, 3);
}

TEST_F(UsageTrackerTest, ANewDayBringsItsOwnAllowanceWithoutALock) {
  // No windows. Friday's 300 minutes must not run on into Saturday (60); Sunday without a
  // limit counts to midnight, and Monday must not begin with a lock.
  struct Case {
    int day, hour, minute;
    int weekdayMinutes;
    std::optional<int> weekendMinutes;
    const char* newSession;
  };
  for (const Case& c : {Case{18, 23, 50, 300, 60, "BeginSession(1,2026-12-19 00:00:00)"},
                        Case{20, 23, 58, 60, std::nullopt, "BeginSession(1,2026-12-21 00:00:00)"}}) {
    SCOPED_TRACE(c.newSession);
    WeekdayLimit(c.weekdayMinutes);
    // The first case turned the weekend limit on; the Sunday case needs it off.
    Account().weekendLimitOn = kVFalse;
    if (c.weekendMinutes) WeekendLimit(*c.weekendMinutes);
    clock_.SetLocal(2026, 12, c.day, c.hour, c.minute);
    UsageTracker& t = Connected();
    state_.calls.clear();
    // Ticks up to and including midnight, because the day is read before each step. Sunday's
    // unlimited time runs out on that same tick, so a lock there would mean the old day was judged
    // before the new one began.
    while (clock_.LocalNow().day == c.day) {
      EXPECT_NE(TickOnce().request, TickRequest::kLock) << policy::FormatSysTime(clock_.LocalNow());
    }
    // One new session, opened on the tick that reaches 00:00:00 exactly, and no second one.
    EXPECT_EQ(state_.CallsStartingWith("BeginSession"), std::vector<std::string>{c.newSession});
    EXPECT_EQ(t.GetState().phase, kPhaseAllowance);
    EXPECT_EQ(t.GetState().allowedMinutes, 60);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(TickOnce().request, TickRequest::kNone);
    int32_t used = 0;
    t.client().GetUsedMinutesToday(&used);
    EXPECT_EQ(used, t.GetState().usedMinutes);  // the new day's minutes, counted once
  }
}

TEST_F(UsageTrackerTest, NoReconnectWhileAClockChangeIsPending) {
  // A reconnect's new session would clear the component's record of the change. Both ways to a
  // reconnect: a new day in the allowance, and normal time back after the limit was reached.
  WeekdayLimit(300);
  WeekendLimit(60);
  struct Case {
    int hour, minute, used;
    TickRequest whilePending;
  };
  for (const Case& c : {Case{23, 50, 0, TickRequest::kNone}, Case{20, 0, 300, TickRequest::kLock}}) {
    SCOPED_TRACE(c.used);
    state_.usedMinutesToday = c.used;
    // Dates the used minutes to Friday. The 300 of the second case then do not count against
    // Saturday's 60.
    state_.usedMinutesDate = 20261218;
    state_.clockStatus = 0;
    clock_.SetLocal(2026, 12, 18, c.hour, c.minute);
    UsageTracker& t = Connected();
    state_.calls.clear();
    state_.clockStatus = 1;  // the clock was set forward to Saturday
    clock_.SetLocal(2026, 12, 19, 10, 0);
    EXPECT_EQ(TickOnce().request, c.whilePending);
    EXPECT_TRUE(state_.CallsStartingWith("BeginSession").empty());
    state_.clockStatus = 0;  // accepted elsewhere
    // Follows a lock, as when its dialog is closed. The first case had no lock and so goes
    // straight to the next tick.
    if (c.whilePending == TickRequest::kLock) t.SyncAfterDialog(0);
    EXPECT_EQ(TickOnce().request, TickRequest::kNone);
    EXPECT_EQ(state_.CallsStartingWith("BeginSession").size(), 1u);
    EXPECT_EQ(t.GetState().allowedMinutes, 60);
  }
}

TEST_F(UsageTrackerTest, GrantAcrossTheSpringForwardHour) {
  WeekendLimit(60);
  state_.usedMinutesToday = 60;
  clock_.SetLocal(2026, 3, 29, 1, 50);
  UsageTracker& t = Connected();
  EXPECT_EQ(t.ApplyExtraTimeChoice(2), kFoldedOk);
  // Thirty real minutes from 01:50 end at 03:20 on the clock, since 02:00 is followed at once by
  // 03:00. Adding to the local time would have given 02:20, which does not exist that day.
  EXPECT_EQ(policy::FormatSysTime(Account().extraTime.extraRunsUntil), "2026-03-29 03:20:00");
  EXPECT_EQ(t.GetState().extraRemaining, 30);
}

TEST_F(UsageTrackerTest, RestartMidDayLosesNoMinuteAndCountsNoneTwice) {
  WeekdayLimit(120);
  Connected();
  // Minutes fall on ticks 3 to 41, which makes 20; the odd half minute is not counted. The 21
  // ticks after the restart give 10 more, since a new tracker waits for its third tick again.
  for (int i = 0; i < 41; ++i) TickOnce();  // 20 minutes
  EXPECT_EQ(tracker_->GetState().usedMinutes, 20);
  UsageTracker& second = Connected();
  EXPECT_EQ(second.GetState().remainingMinutes, 100);
  for (int i = 0; i < 21; ++i) TickOnce();  // 10 more
  UsageTracker& third = Connected();
  EXPECT_EQ(third.GetState().remainingMinutes, 90);
}

TEST_F(UsageTrackerTest, AcceptedClockChangeKeepsTheDayCountedOnce) {
  struct Case {
    // Kind 0 asks the store for the clock change first; kind 2 ends the session first. The rest of
    // the outcome is the same for both.
    int32_t kind;
    const char* first;
  } cases[] = {{0, "GetClockChange(1)"}, {2, "EndSession"}};
  WeekdayLimit(120);
  for (const Case& c : cases) {
    state_.sessionMinutes.clear();
    clock_.SetLocal(2026, 12, 15, 10, 0);
    UsageTracker& t = Connected();
    for (int i = 0; i < 21; ++i) TickOnce();  // 10 minutes
    ASSERT_EQ(t.SyncAfterDialog(10), kFoldedOk);      // 120 - 10 - 11: 99 minutes counted since
    state_.calls.clear();
    clock_.Advance(-3600);  // the clock went back an hour and that was accepted
    ASSERT_EQ(t.AfterClockChangeAccepted(c.kind), kFoldedOk);
    // Finding the text at position 0 means the call starts with it, whatever arguments follow.
    EXPECT_EQ(state_.calls.front().rfind(c.first, 0), 0u) << state_.calls.front();
    EXPECT_EQ(state_.CallsStartingWith("BeginSession").size(), 2u);
    EXPECT_EQ(t.GetState().phase, kPhaseAllowance);
    EXPECT_EQ(t.GetState().remainingMinutes, 11) << c.kind;
    int32_t used = 0;
    t.client().GetUsedMinutesToday(&used);
    // 10 ticked minutes and 99 from the sync. They were told before the change and must not be
    // told again by the new sessions, or a restart would find less than 11 left.
    EXPECT_EQ(used, 109) << c.kind;
  }
  // Kind 1 is refused with the invalid-parameter status, here on a tracker that was never
  // connected.
  EXPECT_EQ(NewTracker().AfterClockChangeAccepted(1), FoldedStatus{87});
}

TEST_F(UsageTrackerTest, ExtraMinutesChargedToTheAllowanceAfterAClockChangeAreTold) {
  // 22:10 inside the window with an hour of extra time running; 20 minutes of it are used,
  // then the clock is put back to 20:00 and the change accepted: the allowance comes back
  // with the 20 extra minutes taken off, and the store is told them.
  WeekdayLimit(120);
  WeekdayWindow(Hm(22, 0), Hm(7, 0));
  state_.usedMinutesToday = 30;
  clock_.SetLocal(2026, 12, 15, 22, 10);
  Grant(60, 0, 3600);
  UsageTracker& t = Connected();
  ASSERT_EQ(t.GetState().phase, kPhaseLimitReached);
  for (int i = 0; i < 41; ++i) TickOnce();
  ASSERT_EQ(t.GetState().extraUsed, 20);
  clock_.SetLocal(2026, 12, 15, 20, 0);
  ASSERT_EQ(t.AfterClockChangeAccepted(0), kFoldedOk);
  EXPECT_EQ(t.GetState().phase, kPhaseAllowance);
  // At 20:00 the window is two hours away and cuts nothing, so the limit decides: 120 - 30 used
  // before - 20 extra minutes = 70.
  EXPECT_EQ(t.GetState().remainingMinutes, 70);
  EXPECT_EQ(t.sessionMinutes(), 20);
  EXPECT_EQ(state_.CallsStartingWith("SetSessionMinutes").back(),
            "SetSessionMinutes(" + std::to_string(t.client().sessionId()) + ",20)");
  // The store now holds 30 + 20 used minutes. If the 20 had been kept in memory only, this restart
  // would show 90.
  EXPECT_EQ(Connected().GetState().remainingMinutes, 70);  // a restart gives nothing back
}

TEST_F(UsageTrackerTest, MergeAfterResync) {
  UsageState old;
  old.phase = kPhaseAllowance;
  old.usedMinutes = 40;
  UsageState fresh;
  fresh.allowedMinutes = fresh.remainingMinutes = 80;
  fresh.allowanceRunning = 1;
  UsageState merged = fresh;
  // The third argument is taken off the new allowance, 80 - 5 = 75, and becomes the new used
  // count. The old state's 40 used minutes are not carried over.
  MergeSessionState(old, &merged, 5);
  EXPECT_EQ(merged.remainingMinutes, 75);
  EXPECT_EQ(merged.usedMinutes, 5);

  // The old state was in extra time, so its 20 used extra minutes are charged to the allowance
  // that has come back: 80 - 20 = 60.
  old.phase = kPhaseLimitReached;
  old.extraRunning = 1;
  old.extraGranted = 30;
  old.extraRemaining = 10;
  old.extraUsed = 20;
  merged = fresh;
  MergeSessionState(old, &merged, 0);
  EXPECT_EQ(merged.remainingMinutes, 60);
  EXPECT_EQ(merged.usedMinutes, 20);
  fresh.allowedMinutes = fresh.remainingMinutes = 15;  // fewer left than the extra time used
  merged = fresh;
  MergeSessionState(old, &merged, 0);
  // 15 - 20 would be negative; the result is held at 1, and the allowed minutes go down with it so
  // that they match.
  EXPECT_EQ(merged.remainingMinutes, 1);
  EXPECT_EQ(merged.allowedMinutes, 1);
  // If the allowance is not running afterwards, the extra time goes on as it was and nothing is
  // charged to the 15 minutes.
  fresh.allowanceRunning = 0;
  merged = fresh;
  MergeSessionState(old, &merged, 0);
  EXPECT_EQ(merged.extraRemaining, 10);
  EXPECT_EQ(merged.extraUsed, 20);
  EXPECT_EQ(merged.remainingMinutes, 15);
}

// --- Failures --------------------------------------------------------------------------------

TEST_F(UsageTrackerTest, ConnectStatuses) {
  struct Case {
    const char* failing;
    HResult code;
    bool noAccount;
    FoldedStatus status;
  } cases[] = {
      {"Create", kEAccessDenied, false, FoldedStatus{5}},
      {"KeepCalendar", kEFail, false, FoldedStatus{0x4005}},
      {"FindAccount", kEInvalidArg, false, FoldedStatus{87}},
      {"PrepareUsage", static_cast<HResult>(0x8007001Fu), false, FoldedStatus{31}},
      {"GetUsedMinutesToday", kEInvalidArg, false, FoldedStatus{87}},
      {"BeginSession", kEOutOfMemory, false, FoldedStatus{14}},
      // A failure whose low 16 bits are zero is not taken for success.
      {"GetAccount", static_cast<HResult>(0x800A0000u), false, Folded(kErrorInternalError)},
      {nullptr, 0, true, Folded(kErrorNoAccount)},
  };
  for (const Case& c : cases) {
    state_.failures.clear();
    if (c.failing) state_.failures[c.failing] = c.code;
    if (c.noAccount) state_.accounts.clear();
    EXPECT_EQ(NewTracker().Connect(), c.status) << (c.failing ? c.failing : "no account");
  }
  // Without an account every tick does nothing.
  UsageState out;
  // Dirties the output so that the comparison with an empty state shows that Tick() overwrote it
  // even though it failed.
  out.phase = 7;
  EXPECT_EQ(tracker_->Tick(&out), Folded(kErrorNoAccount));
  EXPECT_EQ(out, UsageState{});
  // This tracker has no account either, so the status shows that a null output is checked before
  // the account.
  EXPECT_EQ(tracker_->Tick(nullptr), Folded(kErrorInvalidParameter));
  const TickResult r = tracker_->RunAccountingTick(0, 1);
  EXPECT_EQ(r.request, TickRequest::kNone);
  EXPECT_FALSE(r.enableInternet);
}

TEST_F(UsageTrackerTest, AFailedReportEndsTheTickButTheMinuteIsCountedAndToldLater) {
  WeekdayLimit(120);
  UsageTracker& t = Connected();
  TickOnce();
  TickOnce();
  state_.failures["SetSessionMinutes"] = kEFail;
  UsageState out;
  clock_.Advance(kTickSeconds);
  // Calls Tick() directly because its status is the point here. The clock is therefore moved by
  // hand, as TickOnce() would do.
  EXPECT_EQ(t.Tick(&out), FoldedStatus{0x4005});
  EXPECT_EQ(out.usedMinutes, 1);
  state_.failures.clear();
  TickOnce();
  TickOnce();  // the next minute tells the session's running total
  EXPECT_EQ(t.GetState().usedMinutes, 2);
  EXPECT_EQ(state_.CallsStartingWith("SetSessionMinutes").back(), "SetSessionMinutes(1,2)");
  int32_t used = 0;
  t.client().GetUsedMinutesToday(&used);
  // The failed report needs no separate repair: telling the total of 2 covers the minute that was
  // missed, and the store does not count it twice.
  EXPECT_EQ(used, 2);
}

TEST_F(UsageTrackerTest, AStoreThatRefusesEveryReportDoesNotStopTheCount) {
  WeekdayLimit(60);
  Connected();
  state_.failures["SetSessionMinutes"] = static_cast<HResult>(0x80070070u);  // disk full
  int lockTick = -1;
  // The bound is three hours of ticks, so a count that stops because of the failing reports leaves
  // lockTick at -1 and fails the check.
  for (int i = 0; i < 360 && lockTick < 0; ++i) {
    if (TickOnce().request == TickRequest::kLock) lockTick = i;
  }
  EXPECT_EQ(lockTick, 120);  // the 121st tick: 60 minutes from the third, then the one finding 0
  EXPECT_EQ(tracker_->GetState().remainingMinutes, 0);
  EXPECT_EQ(tracker_->GetState().usedMinutes, 60);
}

TEST_F(UsageTrackerTest, AFailedLastReportIsMadeUpBeforeTheAllowanceEnds) {
  WeekdayLimit(60);
  state_.usedMinutesToday = 58;
  UsageTracker& t = Connected();
  for (int i = 0; i < 4; ++i) TickOnce();  // minute 1 told
  state_.failures["SetSessionMinutes"] = kEFail;
  TickOnce();  // minute 2, the last: its report fails
  state_.failures.clear();
  // There is no further minute whose report could include the lost one, so the total must be told
  // again before the session ends. Otherwise the store would hold 59 and a restart would give a
  // minute back.
  EXPECT_EQ(TickOnce().request, TickRequest::kLock);
  EXPECT_EQ(state_.CallsStartingWith("SetSessionMinutes").back(), "SetSessionMinutes(1,2)");
  int32_t used = 0;
  t.client().GetUsedMinutesToday(&used);
  EXPECT_EQ(used, 60);
}

}  // namespace
}  // namespace vardel::runtime
