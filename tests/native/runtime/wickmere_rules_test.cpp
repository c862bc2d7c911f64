// The program's decisions around the tick loop: its mode, the clock-change lock, what a lock
// dialog's result does, the tooltip; and the clock timer and dialog results on the tick loop
// over the scripted component.
#include "runtime/wickmere_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/tick_loop.h"
#include "tests/fakes/fake_system.h"
#include "tests/fakes/scripted_component.h"

namespace vardel::runtime {
namespace {

using policy::ScriptedFactory;
using policy::ScriptedState;
using testing::FakeClock;
using testing::FakeMachine;
using testing::ScopedTimeZone;

// A key counts only with a single slash or dash before it. Case and surrounding blanks do not
// matter, nor does its place among other keys or a value after a colon.
TEST(WickmereRulesTest, ModeFromTheCommandLine) {
  struct Case {
    const char16_t* text;
    RuntimeMode mode;
  } cases[] = {
      {u"", RuntimeMode::kNormal},
      {u"/rs", RuntimeMode::kServiceCheck},
      {u"-rs", RuntimeMode::kServiceCheck},
      {u"-RS", RuntimeMode::kServiceCheck},
      {u"/Rs", RuntimeMode::kServiceCheck},
      {u"  /rS  ", RuntimeMode::kServiceCheck},
      {u"/x /rs", RuntimeMode::kServiceCheck},
      {u"/rs:1", RuntimeMode::kServiceCheck},
      {u"rs", RuntimeMode::kNormal},              // no introducer
      {u"/rsx", RuntimeMode::kNormal},            // another key
      {u"/r s", RuntimeMode::kNormal},            // "s" is the value of "r"
      {u"\"/rs\"", RuntimeMode::kNormal},         // a quoted word is no key
      {u"/x", RuntimeMode::kNormal},
      {u"--rs", RuntimeMode::kNormal},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ModeFromCommandLine(u"Wickmere", c.text), c.mode) << ToUtf8(c.text);
  }
  // The parser sees at most 260 units: a key past them is cut off.
  const WString longText = WString(250, u'a') + u" /rs";
  // The name's 8 units and the text's 254 make 262 even before a separator, so the cut at 259
  // takes off the end of the key and the mode falls back to normal.
  EXPECT_EQ(ParserCommandLine(u"Wickmere", longText).size(), 259u);
  EXPECT_EQ(ModeFromCommandLine(u"Wickmere", longText), RuntimeMode::kNormal);
  // With 240 filler units the name and text come to 252, which leaves room for the separator, so
  // the same key is still seen whole.
  EXPECT_EQ(ModeFromCommandLine(u"Wickmere", WString(240, u'a') + u" /rs"),
            RuntimeMode::kServiceCheck);
}

TEST(WickmereRulesTest, ClockLockKindForEachStatus) {
  // The match is on exactly 1 and -1, not on the sign: 2 and -2 give no kind, and neither do the
  // extremes of the type.
  EXPECT_EQ(ClockLockKind(1), std::optional<int32_t>(2));
  // Kind 0 is a real kind, so "no lock" has to be an empty optional. A caller that tested the
  // value instead of has_value() would lose this case.
  EXPECT_EQ(ClockLockKind(-1), std::optional<int32_t>(0));
  for (int32_t status : {0, 2, -2, 5, INT32_MIN, INT32_MAX}) {
    EXPECT_FALSE(ClockLockKind(status).has_value()) << status;
  }
  EXPECT_FALSE(ClockChangeStops(kClockAccepted));
  EXPECT_TRUE(ClockChangeStops(kClockNotAccepted));
  EXPECT_FALSE(ClockChangeStops(259));  // STILL_ACTIVE: no stop
}

// The last argument is what is left of a 120-second countdown, not the time that passed: 90 left
// means 30 seconds open, so 10:00:00 becomes 10:00:30. With 100 left, 20 seconds are added to
// 23:59:50 and the result carries into the next day, month and year.
TEST(WickmereRulesTest, ClockAfterAnAcceptedChangeAddsTheSecondsTheDialogWasOpen) {
  // A fixed zone without daylight saving keeps the expected local times the same on every machine.
  ScopedTimeZone tz("UTC0");
  FakeClock clock;
  // The day of week comes with the conversion (a Tuesday, then a Friday).
  auto at = [](int y, int mo, int d, int h, int mi, int s, int dow) {
    SysTime t = MakeSysTime(y, mo, d, h, mi, s);
    t.dayOfWeek = static_cast<uint16_t>(dow);
    return t;
  };
  const SysTime detected = MakeSysTime(2026, 12, 15, 10, 0, 0);
  EXPECT_EQ(ClockAfterAcceptance(clock, detected, 90), at(2026, 12, 15, 10, 0, 30, 2));
  EXPECT_EQ(ClockAfterAcceptance(clock, detected, 120), at(2026, 12, 15, 10, 0, 0, 2));
  EXPECT_EQ(ClockAfterAcceptance(clock, MakeSysTime(2026, 12, 31, 23, 59, 50), 100),
            at(2027, 1, 1, 0, 0, 10, 5));
  // A detected time before 1900 counts from 0.
  EXPECT_EQ(ClockAfterAcceptance(clock, SysTime(), 110), clock.FromSeconds(10));
}

TEST(WickmereRulesTest, EffectOfADialogOutcome) {
  struct Case {
    const char* name;
    // In order: whether the dialog ran, its end code, the selected choice and the seconds left on
    // its countdown.
    LockDialogOutcome outcome;
    OutcomeAction action;
    int32_t choice, minutes;
  } cases[] = {
      {"unlocked with 30 minutes", {true, 1, 2, 95}, OutcomeAction::kDialogClosed, 2, 1},
      {"unlocked with the rest of the day", {true, 1, 8, 0}, OutcomeAction::kDialogClosed, 8, 0},
      {"dismissed: no choice even if one was selected", {true, 2, 3, 899},
       OutcomeAction::kDialogClosed, 0, 14},
      {"lock action carried out", {true, 8, 0, 0}, OutcomeAction::kLockActionDone, 0, 0},
      {"an end code of no meaning", {true, 3, 8, 60}, OutcomeAction::kNone, 0, 0},
      {"a negative count", {true, 2, 0, -61}, OutcomeAction::kDialogClosed, 0, 0},
      {"the thread never ran the dialog", {false, 1, 8, 600}, OutcomeAction::kNone, 0, 0},
  };
  for (const Case& c : cases) {
    // The end code decides what is kept: 1 keeps the choice, 2 drops it to 0 but still passes the
    // minutes, 8 reports the lock action, and another code or a dialog that never ran gives
    // nothing. Seconds become whole minutes rounded down, so 95 gives 1 and 899 gives 14, while
    // -61 gives 0 and not -1.
    const OutcomeEffect e = EffectOfOutcome(c.outcome);
    EXPECT_EQ(e.action, c.action) << c.name;
    EXPECT_EQ(e.choice, c.choice) << c.name;
    EXPECT_EQ(e.minutesLeft, c.minutes) << c.name;
  }
}

// The phase picks the counter: the allowance phase reads remainingMinutes, the other two phases
// here read extraRemaining. A negative count is shown as 0.
TEST(WickmereRulesTest, TimeLeftTodayAndItsText) {
  UsageState s;
  s.phase = kPhaseAllowance;
  s.remainingMinutes = 65;
  s.extraRemaining = 10;
  EXPECT_EQ(TimeLeftToday(s, true), std::optional<int32_t>(65));
  // Without a limit there is no value at all, which differs from 0, the answer when the time is
  // used up.
  EXPECT_FALSE(TimeLeftToday(s, false).has_value());
  s.phase = kPhaseLimitReached;
  EXPECT_EQ(TimeLeftToday(s, true), std::optional<int32_t>(10));
  s.phase = kPhaseNonUse;
  s.extraRemaining = -3;
  EXPECT_EQ(TimeLeftToday(s, true), std::optional<int32_t>(0));

  // 65 splits into 1 hour and 5 minutes, with the minutes padded to two digits. Below 60 the hour
  // part is left out and nothing is padded. Both %1 and %s are replaced, and a text with neither
  // gets the time appended after a space.
  EXPECT_EQ(FormatTimeLeft(u"Time left today: %1", 65), u"Time left today: 1 h 05 min");
  EXPECT_EQ(FormatTimeLeft(u"Time left today: %1", 45), u"Time left today: 45 min");
  EXPECT_EQ(FormatTimeLeft(u"Time left today: %1", 0), u"Time left today: 0 min");
  EXPECT_EQ(FormatTimeLeft(u"%1 left", 480), u"8 h 00 min left");
  EXPECT_EQ(FormatTimeLeft(u"Time left today: %s", 65), u"Time left today: 1 h 05 min");
  EXPECT_EQ(FormatTimeLeft(u"Left:", 5), u"Left: 5 min");
}

// --- The clock timer and the dialog results on the tick loop -----------------------------------

class WickmereLoopTest : public ::testing::Test {
 protected:
  WickmereLoopTest() : tz_("UTC0") {
    // This value is set by a free function and so lives outside the fixture. Without the reset a
    // test could start from what an earlier one left behind.
    SetLastShownMinutes(0);
    state_.clock = &clock_;
    policy::AccountRecord& a = state_.accounts[1];
    a.accountId = 1;
    a.computerName = machine_.name;
    a.weekdayLimitOn = kVTrue;
    a.weekdayMinutes = 60;
    a.lockMode = policy::kLockShutdown;
    clock_.SetLocal(2026, 12, 15, 10, 0);  // a Tuesday
    // Start and end of the extra time are equal, so no extra time is running. The clock must be
    // set before this line, which reads it.
    a.extraTime.extraGrantedAt = a.extraTime.extraRunsUntil = clock_.LocalNow();
  }
  // Counts the recorded calls whose text begins with the prefix. The record also holds the calls
  // made by Start(), so tests that count the calls of one beat clear it first.
  int Calls(const std::string& prefix) const {
    return static_cast<int>(state_.CallsStartingWith(prefix).size());
  }
  // Beats the accounting timer until the lock is asked for. Warnings are closed on the way because
  // the loop waits while a dialog is open. After 20 beats it gives up and returns the last
  // actions, so the caller has to check show.
  WindowActions BeatUntilLock() {
    WindowActions a;
    for (int i = 0; i < 20 && a.show != Dialog::kLock; ++i) {
      clock_.Advance(kTickSeconds);
      a = loop_.OnAccountingTimer();
      if (a.show == Dialog::kWarn15 || a.show == Dialog::kWarn1) loop_.OnDialogClosed(0, 0);
    }
    return a;
  }

  // Members are built in this order and destroyed in reverse: the factory and the loop hold on to
  // the objects above them and must stay below them.
  ScopedTimeZone tz_;
  FakeClock clock_;
  FakeMachine machine_;
  ScriptedState state_;
  ScriptedFactory factory_{state_};
  TickLoop loop_{factory_, clock_, machine_};
};

TEST_F(WickmereLoopTest, ClockTimerShowsTheLockOfTheStatusKindOnlyWhileLimitsAreEnforced) {
  struct Case {
    const char* name;
    bool limitOn;
    int32_t status;
    bool failing;
    Dialog show;
    // -1 stands for no clock lock, since 0 is the kind for a clock moved back.
    int32_t kind;
  } cases[] = {
      {"clock moved forward", true, 1, false, Dialog::kClockLock, 2},
      {"clock moved back", true, -1, false, Dialog::kClockLock, 0},
      {"clock right", true, 0, false, Dialog::kNone, -1},
      {"a status of no meaning", true, 3, false, Dialog::kNone, -1},
      {"the status cannot be read", true, 1, true, Dialog::kNone, -1},
      {"no limit or window on: not asked", false, 1, false, Dialog::kNone, -1},
  };
  for (const Case& c : cases) {
    // Each case gets its own state and loop, so neither an open clock lock nor a scripted failure
    // reaches the next case.
    ScriptedState state;
    state.accounts = state_.accounts;
    state.accounts[1].weekdayLimitOn = ToVBool(c.limitOn);
    ScriptedFactory factory(state);
    TickLoop loop(factory, clock_, machine_);
    ASSERT_EQ(loop.Start().status, kFoldedOk) << c.name;
    state.clockStatus = c.status;
    // The status stays 1 here, which would show the lock if it were used: a failed read must count
    // as no change. The failed call is still recorded, so the count below is 1.
    if (c.failing) state.failures["GetClockStatus"] = kEFail;
    state.calls.clear();
    const WindowActions a = loop.OnClockTimer();
    EXPECT_EQ(a.show, c.show) << c.name;
    EXPECT_EQ(a.clockKind, c.kind) << c.name;
    // The clock status is the only question of a clock beat (the idle runtime's cost).
    EXPECT_EQ(state.calls.size(), c.limitOn ? 1u : 0u) << c.name;
  }
}

TEST_F(WickmereLoopTest, TheNetworkComesBackOnTheAccountingBeatNotTheClockBeat) {
  // Shutdown mode: the common part; Internet Off mode with time left: the tick's own rule.
  for (int32_t mode : {policy::kLockShutdown, policy::kLockInternetOff}) {
    state_.accounts[1].lockMode = mode;
    state_.internetEnabled = false;
    TickLoop loop(factory_, clock_, machine_);
    ASSERT_EQ(loop.Start().status, kFoldedOk);
    // Drops the calls made by Start(), so the counts below belong to the two beats alone.
    state_.calls.clear();
    loop.OnClockTimer();
    EXPECT_EQ(Calls("EnableInternet"), 0) << mode;
    clock_.Advance(kTickSeconds);
    loop.OnAccountingTimer();
    EXPECT_EQ(Calls("EnableInternet"), 1) << mode;
  }
}

TEST_F(WickmereLoopTest, AClockLockAcceptedFollowsTheChangeAndOneNotAcceptedEndsTheRuntime) {
  ASSERT_EQ(loop_.Start().status, kFoldedOk);
  state_.clockStatus = 1;
  ASSERT_EQ(loop_.OnClockTimer().show, Dialog::kClockLock);
  // Meanwhile the window waits: no beat is handled.
  EXPECT_EQ(loop_.OnAccountingTimer(), WindowActions());
  // Both timers return empty actions while the clock lock is open, although the scripted status
  // would ask for another lock.
  EXPECT_EQ(loop_.OnClockTimer(), WindowActions());
  state_.calls.clear();
  const WindowActions accepted = loop_.OnClockLockEnded(ClockLockEnd::kAccepted);
  EXPECT_FALSE(accepted.endRuntime);
  EXPECT_TRUE(loop_.timersOn());
  EXPECT_EQ(Calls("EndSession"), 1);  // kind 2: the session ends, a new one begins
  EXPECT_EQ(Calls("BeginSession"), 2);
  // An end without a clock lock open is refused.
  EXPECT_EQ(loop_.OnClockLockEnded(ClockLockEnd::kNotAccepted).status, Folded(kErrorAccessDenied));
  EXPECT_TRUE(loop_.timersOn());
  // A lock that could not be shown changes nothing; the next beat asks again.
  ASSERT_EQ(loop_.OnClockTimer().show, Dialog::kClockLock);
  // The status is still 1, so the lock came up again after the accepted one. kNotShown closes the
  // wait without ending the session or the timers, which is why the next clock beat can ask once
  // more.
  EXPECT_EQ(loop_.OnClockLockEnded(ClockLockEnd::kNotShown), WindowActions());
  EXPECT_TRUE(loop_.timersOn());

  state_.clockStatus = -1;
  const WindowActions back = loop_.OnClockTimer();
  ASSERT_EQ(back.clockKind, 0);
  const WindowActions refused = loop_.OnClockLockEnded(ClockLockEnd::kNotAccepted);
  EXPECT_TRUE(refused.killTimers);
  EXPECT_TRUE(refused.endRuntime);
  EXPECT_FALSE(loop_.timersOn());
}

TEST_F(WickmereLoopTest, TimersAfterADialogResultFollowTheOutcome) {
  struct Case {
    const char* name;
    LockDialogOutcome outcome;
    bool setTimers, timersOn, endRuntime;
    int32_t extra;  // -1: the minutes to midnight
  } cases[] = {
      {"30 minutes granted on the lock", {true, 1, 2, 30}, true, true, false, 30},
      {"rest of the day granted on the lock", {true, 1, 8, 30}, true, true, false, -1},
      {"lock dismissed without a choice", {true, 2, 0, 0}, false, false, false, 0},
      {"lock action carried out", {true, 8, 0, 0}, false, false, true, 0},
      {"no result from the thread", {false, 1, 8, 0}, false, false, false, 0},
  };
  for (const Case& c : cases) {
    ScriptedState state;
    state.accounts = state_.accounts;
    // One minute of allowance brings the lock within the ten beats below.
    state.accounts[1].weekdayMinutes = 1;
    state.clock = &clock_;
    ScriptedFactory factory(state);
    TickLoop loop(factory, clock_, machine_);
    ASSERT_EQ(loop.Start().status, kFoldedOk);
    WindowActions a;
    for (int i = 0; i < 10 && a.show != Dialog::kLock; ++i) {
      clock_.Advance(kTickSeconds);
      a = loop.OnAccountingTimer();
      if (a.show == Dialog::kWarn1) loop.OnDialogClosed(0, 0);
    }
    ASSERT_EQ(a.show, Dialog::kLock) << c.name;
    const OutcomeEffect e = EffectOfOutcome(c.outcome);
    WindowActions r;
    // An outcome of kNone reaches neither call: r stays empty, and the timers stay off as they
    // were when the lock came up.
    if (e.action == OutcomeAction::kDialogClosed) r = loop.OnDialogClosed(e.choice, e.minutesLeft);
    if (e.action == OutcomeAction::kLockActionDone) r = loop.OnLockActionDone();
    EXPECT_EQ(r.setTimers, c.setTimers) << c.name;
    EXPECT_EQ(loop.timersOn(), c.timersOn) << c.name;
    EXPECT_EQ(r.endRuntime, c.endRuntime) << c.name;
    // The clock is shared by all cases and moves on with each beat, so the minutes to midnight are
    // computed here and not written in the table. It stands still between the grant and this
    // check, so both use the same moment.
    const int32_t extra = c.extra < 0 ? loop.tracker().MinutesToMidnight() : c.extra;
    EXPECT_EQ(loop.tracker().GetState().extraGranted, extra) << c.name;
  }
}

TEST_F(WickmereLoopTest, AResultWithoutAnOpenDialogGrantsNothing) {
  ASSERT_EQ(loop_.Start().status, kFoldedOk);
  // A result that did not come from a dialog the window waits for.
  EXPECT_EQ(loop_.OnDialogClosed(8, 0).status, Folded(kErrorAccessDenied));
  // Choice 8 would grant the rest of the day if it were taken, so 0 shows that the refusal came
  // before any grant.
  EXPECT_EQ(loop_.tracker().GetState().extraGranted, 0);
  EXPECT_EQ(Calls("SetExtraTime"), 0);
}

TEST_F(WickmereLoopTest, NoSecondLockWhileTheInternetOffLockHolds) {
  // A runtime started again after an Internet Off lock (the service keeps it running) finds the
  // allowance spent and the network off: the lock is in force, nothing is shown again.
  state_.accounts[1].lockMode = policy::kLockInternetOff;
  // Equals the fixture's 60-minute weekday limit, so nothing is left from the first beat.
  state_.usedMinutesToday = 60;
  state_.internetEnabled = false;
  ASSERT_EQ(loop_.Start().status, kFoldedOk);
  for (int i = 0; i < 6; ++i) {
    clock_.Advance(kTickSeconds);
    EXPECT_EQ(loop_.OnAccountingTimer().show, Dialog::kNone) << i;
    EXPECT_EQ(loop_.OnClockTimer().show, Dialog::kNone) << i;
  }
  EXPECT_EQ(Calls("EnableInternet"), 0);
  EXPECT_EQ(loop_.timeLeftToday(), std::optional<int32_t>(0));
  // In Shutdown mode the same day locks.
  state_.accounts[1].lockMode = policy::kLockShutdown;
  // The loop is not started again, so this also shows that a running loop follows a change of the
  // account's lock mode.
  EXPECT_EQ(BeatUntilLock().show, Dialog::kLock);
}

TEST_F(WickmereLoopTest, TimeLeftFollowsTheTicks) {
  ASSERT_EQ(loop_.Start().status, kFoldedOk);
  EXPECT_EQ(loop_.timeLeftToday(), std::optional<int32_t>(60));
  for (int i = 0; i < 4; ++i) {
    clock_.Advance(kTickSeconds);
    loop_.OnAccountingTimer();
  }
  // Four ticks use up one of the 60 minutes.
  EXPECT_EQ(loop_.timeLeftToday(), std::optional<int32_t>(59));
  state_.accounts[1].weekdayLimitOn = kVFalse;
  // A new loop on the same state, started with the weekday limit off: the time left has no value,
  // rather than a large number or 0.
  TickLoop unlimited(factory_, clock_, machine_);
  ASSERT_EQ(unlimited.Start().status, kFoldedOk);
  EXPECT_FALSE(unlimited.timeLeftToday().has_value());
}

}  // namespace
}  // namespace vardel::runtime
