/*
 * Checks the runtime's tick loop, from the rules that decide a request up to whole days played on
 * a scripted store. The rules are tested as plain functions over given facts. The loop tests then
 * start a loop, move the clocks and call the accounting timer once per beat, as the window would,
 * and read the returned actions: dialog to show, timers to set or stop, status. After a dialog is
 * shown, its closing must be reported before beats count again. The last shown warning is kept
 * outside the loop, so the fixture resets it.
 */
#include "runtime/tick_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "tests/fakes/fake_system.h"
#include "tests/fakes/scripted_component.h"

namespace vardel::runtime {
namespace {

using policy::ScriptedFactory;
using policy::ScriptedState;
using testing::FakeClock;
using testing::FakeMachine;
using testing::ScopedTimeZone;

constexpr int32_t kShutdown = policy::kLockShutdown;
constexpr int32_t kInternetOff = policy::kLockInternetOff;

// --- The request decision --------------------------------------------------------------------

TEST(DecideTickRequestTest, RequestNetworkAndLastWarningFromTheFactsAlone) {
  // One set of facts and the decision expected from it. No clock, component or loop takes part, so
  // a failing row points at the rule itself.
  struct Case {
    const char* name;
    TickFacts facts;
    TickRequest request;
    // Separate from the request: the network can be switched back on by a beat that shows nothing.
    // In these rows that happens in Internet-off mode, with the network off and either no
    // restriction in force or allowance left.
    bool enableInternet;
    // The value after the decision. A warning stores its own number, a lock sets 0, and the other
    // rows keep what was there. That stored number is what stops a second warning of 15 minutes.
    int32_t lastShown;
  };
  // enforcing, noAccount, restrictedToday, phase, value, pending, lockMode, internetOn, lastShown
  const Case cases[] = {
      {"not enforced, network off in Internet-off mode: back on",
       {false, false, false, 0, 0, false, kInternetOff, 0, 0}, TickRequest::kNone, true, 0},
      {"not enforced, network off in Shutdown mode: left to the common part",
       {false, false, false, 0, 0, false, kShutdown, 0, 0}, TickRequest::kNone, false, 0},
      {"no account: nothing", {true, true, true, 0, 0, false, kInternetOff, 0, 15},
       TickRequest::kNone, false, 15},
      {"no limit or window today: network back on",
       {true, false, false, 0, 0, false, kInternetOff, 0, 0}, TickRequest::kNone, true, 0},
      {"allowance spent: lock, last warning cleared",
       {true, false, true, kPhaseAllowance, 0, false, kShutdown, 1, 1}, TickRequest::kLock, false,
       0},
      {"allowance spent with a grant pending today: no lock",
       {true, false, true, kPhaseAllowance, 0, true, kShutdown, 1, 0}, TickRequest::kNone, false,
       0},
      {"allowance spent, network already off in Internet-off mode: no lock",
       {true, false, true, kPhaseAllowance, 0, false, kInternetOff, 0, 0}, TickRequest::kNone,
       false, 0},
      {"allowance left, network off in Internet-off mode: back on",
       {true, false, true, kPhaseAllowance, 5, false, kInternetOff, 0, 0}, TickRequest::kNone,
       true, 0},
      {"15 minutes left: first warning", {true, false, true, kPhaseAllowance, 15, false, kShutdown,
       1, 0}, TickRequest::kWarn15, false, 15},
      {"15 minutes left, already shown: no second",
       {true, false, true, kPhaseAllowance, 15, false, kShutdown, 1, 15}, TickRequest::kNone,
       false, 15},
      {"15 minutes left in Internet-off mode: no warning",
       {true, false, true, kPhaseAllowance, 15, false, kInternetOff, 1, 0}, TickRequest::kNone,
       false, 0},
      {"1 minute left in Internet-off mode: warning",
       {true, false, true, kPhaseAllowance, 1, false, kInternetOff, 1, 15}, TickRequest::kWarn1,
       false, 1},
      {"1 minute left with a grant pending today: no warning",
       {true, false, true, kPhaseAllowance, 1, true, kShutdown, 1, 0}, TickRequest::kNone, false,
       0},
      {"14 minutes left: nothing, last warning kept",
       {true, false, true, kPhaseAllowance, 14, false, kShutdown, 1, 15}, TickRequest::kNone,
       false, 15},
      {"extra time 15 left: warning; the network is not the extra time's business",
       {true, false, true, kPhaseLimitReached, 15, false, kShutdown, 0, 0}, TickRequest::kWarn15,
       false, 15},
      {"non-use window, no extra time: lock",
       {true, false, true, kPhaseNonUse, 0, false, kShutdown, 1, 0}, TickRequest::kLock, false, 0},
      {"unknown phase: nothing", {true, false, true, 7, 0, false, kShutdown, 1, 1},
       TickRequest::kNone, false, 1},
  };
  for (const Case& c : cases) {
    // A lock needs time at 0, no grant pending today and, in Internet-off mode, a network that is
    // still on. The 15 minute warning is given in Shutdown mode only, the 1 minute warning in
    // both.
    const TickDecision d = DecideTickRequest(c.facts);
    EXPECT_EQ(d.result.request, c.request) << c.name;
    EXPECT_EQ(d.result.enableInternet, c.enableInternet) << c.name;
    EXPECT_EQ(d.lastShownMinutes, c.lastShown) << c.name;
  }
}

TEST(TickLoopRulesTest, TimersRestartAfterADialogOnlyWhenAGrantNowRuns) {
  struct Case {
    int32_t remaining, allowanceRunning, extraRemaining, extraRunning;
    bool restart;
  } cases[] = {
      {0, 0, 30, 1, true},  {0, 0, 0, 1, false}, {0, 0, 30, 0, false},
      {5, 0, 30, 1, false}, {0, 1, 30, 1, false},
  };
  // Four conditions must hold together: no allowance left, the allowance not running, extra
  // minutes left and the extra time running. The first row meets them all, and each of the others
  // breaks exactly one.
  for (const Case& c : cases) {
    UsageState s;
    s.remainingMinutes = c.remaining;
    s.allowanceRunning = c.allowanceRunning;
    s.extraRemaining = c.extraRemaining;
    s.extraRunning = c.extraRunning;
    EXPECT_EQ(TimersRestartAfterDialog(s), c.restart)
        << c.remaining << " " << c.allowanceRunning << " " << c.extraRemaining << " "
        << c.extraRunning;
  }
  EXPECT_TRUE(TimersRunAfterConnect(kFoldedOk));
  // A computer without an account counts as connected: there is nothing to enforce yet, but the
  // account may be made later. The two failures below do not count, and Start shows a connect
  // error for such statuses.
  EXPECT_TRUE(TimersRunAfterConnect(Folded(kErrorNoAccount)));
  EXPECT_FALSE(TimersRunAfterConnect(Folded(kErrorAccessDenied)));
  EXPECT_FALSE(TimersRunAfterConnect(Low16(kEFail)));
}

// --- The loop on the scripted component --------------------------------------------------------

// Counts the times the wall clock is read.
class CountingClock : public FakeClock {
 public:
  int reads = 0;
  // Both ways of reading are counted. The base is called by its qualified name, since the bare
  // name would call this override again.
  SysTime LocalNow() override {
    ++reads;
    return FakeClock::LocalNow();
  }
  int64_t Now() override {
    ++reads;
    return FakeClock::Now();
  }
};

// Sets up a Tuesday at 10:00 with one account for this machine: 60 minutes, a window from 21:00 to
// 07:00 and Shutdown mode. The limit thus has the whole hour left and the window is far away, and
// each test changes only what it needs.
class TickLoopTest : public ::testing::Test {
 protected:
  // The time zone is set before the body uses local times, so the results do not depend on the
  // zone of the machine that runs the tests.
  TickLoopTest() : tz_("UTC0") {
    // The value outlives a loop, so a warning shown in one test would otherwise silence the same
    // warning in the next.
    SetLastShownMinutes(0);
    // The component keeps its own clock: the reads counted are the runtime's.
    state_.clock = &storeClock_;
    policy::AccountRecord& a = state_.accounts[1];
    a.accountId = 1;
    a.computerName = machine_.name;
    a.weekdayLimitOn = kVTrue;
    a.weekdayMinutes = 60;
    a.weekdayNonUseOn = kVTrue;
    // Only the time of day of a window counts, so its date may lie months before the clock's.
    a.weekdayNonUseStart = MakeSysTime(2026, 1, 1, 21, 0);
    a.weekdayNonUseEnd = MakeSysTime(2026, 1, 1, 7, 0);
    a.lockMode = kShutdown;
    clock_.SetLocal(2026, 12, 15, 10, 0);  // a Tuesday
    // Both clocks must start at the same moment, or the store would date things differently from
    // the runtime.
    storeClock_.now = clock_.now;
    // Equal times and no minutes mean that no extra time has been granted.
    a.extraTime.extraGrantedAt = a.extraTime.extraRunsUntil = clock_.LocalNow();
  }

  int CallsOf(const std::string& name) const {
    return static_cast<int>(std::count_if(state_.calls.begin(), state_.calls.end(),
                                          [&](const std::string& c) {
                                            // The name must start the entry and be followed by the
                                            // bracket, so a longer method name with the same
                                            // beginning is not counted.
                                            return c.rfind(name + "(", 0) == 0;
                                          }));
  }
  // Moves both clocks together. Advancing only one would set the runtime and the store apart.
  void Pass(int64_t seconds) {
    clock_.Advance(seconds);
    storeClock_.Advance(seconds);
  }
  // Timer beats until the loop shows a dialog or the beats run out.
  WindowActions BeatUntilDialog(int beats) {
    // The clock moves before each beat, as it would for a real timer. The actions of the last beat
    // are returned, so a caller that needs a dialog must check that one was shown.
    WindowActions a;
    for (int i = 0; i < beats && a.show == Dialog::kNone; ++i) {
      Pass(kTickSeconds);
      a = loop_.OnAccountingTimer();
    }
    return a;
  }
  // Timer beats until the lock, the warnings on the way dismissed.
  WindowActions BeatUntilLock(int beats) {
    WindowActions a = BeatUntilDialog(beats);
    while (a.show == Dialog::kWarn15 || a.show == Dialog::kWarn1) {
      // A warning must be closed first, because beats do nothing while a dialog is open. The limit
      // on beats starts afresh after each warning.
      loop_.OnDialogClosed(0, 0);
      a = BeatUntilDialog(beats);
    }
    return a;
  }

  // The order of these members matters: the factory is built on the state, and the loop on the
  // factory, clock and machine. The loop is declared last, so it is also destroyed first.
  ScopedTimeZone tz_;
  CountingClock clock_;
  FakeClock storeClock_;
  FakeMachine machine_;
  ScriptedState state_;
  ScriptedFactory factory_{state_};
  TickLoop loop_{factory_, clock_, machine_};
};

TEST_F(TickLoopTest, StartRunsTheTimersAndShowsAConnectErrorOnce) {
  struct Case {
    const char* name;
    bool removeAccount;
    const char* failing;
    FoldedStatus status;
    bool connected;
  } cases[] = {
      {"connected", false, nullptr, kFoldedOk, true},
      {"no account for this computer", true, nullptr, Folded(kErrorNoAccount), true},
      {"the store refuses", false, "PrepareUsage", Low16(kEAccessDenied), false},
      {"the component cannot be made", false, "Create", Low16(kEAccessDenied), false},
  };
  for (const Case& c : cases) {
    // Each row has a state and loop of its own, so its failures do not reach the fixture's.
    ScriptedState state;
    state.accounts = state_.accounts;
    if (c.removeAccount) state.accounts.clear();
    if (c.failing) state.failures[c.failing] = kEAccessDenied;
    ScriptedFactory factory(state);
    TickLoop loop(factory, clock_, machine_);
    const WindowActions a = loop.Start();
    EXPECT_EQ(a.status, c.status) << c.name;
    // The timers are set even when connecting fails, since the retries depend on the beats.
    EXPECT_TRUE(a.setTimers) << c.name;
    // A missing account gives a status but no connect error, because the store did answer.
    EXPECT_EQ(a.showConnectError, !c.connected) << c.name;
    EXPECT_EQ(loop.connected(), c.connected) << c.name;
    if (!IsFailure(c.status)) continue;
    // Each beat tries again, quietly, until the store answers or the account has been made;
    // then the ticks count.
    clock_.Advance(kTickSeconds);
    WindowActions retry = loop.OnAccountingTimer();
    EXPECT_EQ(retry.status, c.status) << c.name;
    // The error was shown by Start, and repeating it at each beat would bring it up twice a
    // minute.
    EXPECT_FALSE(retry.showConnectError) << c.name;
    EXPECT_EQ(loop.connected(), c.connected) << c.name;
    EXPECT_EQ(loop.storeAnswered(), c.connected) << c.name;
    state.failures.clear();
    state.accounts = state_.accounts;
    clock_.Advance(kTickSeconds);
    retry = loop.OnAccountingTimer();
    EXPECT_EQ(retry.status, kFoldedOk) << c.name;
    EXPECT_FALSE(retry.showConnectError) << c.name;
    EXPECT_TRUE(loop.connected()) << c.name;
    EXPECT_TRUE(loop.storeAnswered()) << c.name;
    // Cleared so that the update found below can only come from the next beat.
    state.calls.clear();
    clock_.Advance(kTickSeconds);
    loop.OnAccountingTimer();
    EXPECT_TRUE(std::any_of(state.calls.begin(), state.calls.end(),
                            [](const std::string& call) {
                              return call.rfind("UpdateSession(", 0) == 0;
                            }))
        << c.name;
  }
}

// A beat that cannot reach the store (the policy service's pipe held by others, say) is not
// one the runtime beats to the service for: it enforces nothing then.
TEST_F(TickLoopTest, ABeatThatDoesNotReachTheStoreSaysSo) {
  loop_.Start();
  Pass(kTickSeconds);
  loop_.OnAccountingTimer();
  EXPECT_TRUE(loop_.storeAnswered());
  // The loop is already connected here. The failure still reaches it, because a running beat looks
  // the account up again.
  state_.failures["FindAccount"] = HResultFromWin32(Win32Error{233});
  Pass(kTickSeconds);
  loop_.OnAccountingTimer();
  EXPECT_FALSE(loop_.storeAnswered());
  state_.failures.clear();
  Pass(kTickSeconds);
  loop_.OnAccountingTimer();
  // One good beat is enough to recover, with no new Start.
  EXPECT_TRUE(loop_.storeAnswered());
}

TEST_F(TickLoopTest, ATickReadsTheClockOnceAndAsksTheDayOnce) {
  ASSERT_EQ(loop_.Start().status, kFoldedOk);
  // Four beats are two minutes, so beats that complete a minute and beats that do not are both
  // covered.
  for (int i = 0; i < 4; ++i) {
    clock_.reads = 0;
    state_.calls.clear();
    Pass(kTickSeconds);
    const WindowActions a = loop_.OnAccountingTimer();
    EXPECT_EQ(a.request, TickRequest::kNone);
    // With one reading, the day, the window and the count of a tick all concern the same moment. A
    // second reading could fall on the other side of midnight or of a window's edge.
    EXPECT_EQ(clock_.reads, 1) << "tick " << i;
    EXPECT_EQ(CallsOf("IsWeekday"), 1) << "tick " << i;
    EXPECT_EQ(CallsOf("FollowsWeekday"), 1) << "tick " << i;
    EXPECT_EQ(CallsOf("FollowsWeekend"), 1) << "tick " << i;
  }
}

TEST_F(TickLoopTest, LockStopsTheTimersAndAGrantChosenStartsThemAgain) {
  // Two minutes of allowance: the third beat leaves 1 and warns, the fifth leaves 0 and locks.
  state_.accounts[1].weekdayMinutes = 2;
  ASSERT_EQ(loop_.Start().status, kFoldedOk);
  const WindowActions lock = BeatUntilLock(10);
  EXPECT_EQ(lock.show, Dialog::kLock);
  EXPECT_TRUE(lock.killTimers);
  EXPECT_FALSE(loop_.timersOn());
  // While the dialog is open a beat does nothing.
  state_.calls.clear();
  // The result equals empty actions and the log stays empty, so the beat does not even ask the
  // store.
  EXPECT_EQ(loop_.OnAccountingTimer(), WindowActions());
  EXPECT_TRUE(state_.calls.empty());

  const WindowActions closed = loop_.OnDialogClosed(2, 0);  // 30 minutes
  EXPECT_EQ(closed.status, kFoldedOk);
  EXPECT_TRUE(closed.setTimers);
  EXPECT_TRUE(loop_.timersOn());
  EXPECT_EQ(loop_.openDialog(), Dialog::kNone);
  // All 30 minutes remain, for no beat has run since the choice.
  EXPECT_EQ(loop_.tracker().GetState().extraRemaining, 30);
  // A second result with no dialog open is refused.
  EXPECT_EQ(loop_.OnDialogClosed(8, 0).status, Folded(kErrorAccessDenied));
  // The refused choice must not be booked, so the grant is still the first one.
  EXPECT_EQ(loop_.tracker().GetState().extraGranted, 30);
}

TEST_F(TickLoopTest, ALockDismissedLeavesTheTimersOff) {
  state_.accounts[1].weekdayMinutes = 1;
  ASSERT_EQ(loop_.Start().status, kFoldedOk);
  // One minute of allowance: the first beat already warns and the third locks.
  const WindowActions a = BeatUntilLock(10);
  ASSERT_EQ(a.show, Dialog::kLock);
  const WindowActions closed = loop_.OnDialogClosed(0, 0);
  // Choice 0 grants nothing, so no extra time runs and there is nothing for the timers to count.
  EXPECT_FALSE(closed.setTimers);
  EXPECT_FALSE(loop_.timersOn());
}

TEST_F(TickLoopTest, ALockThatGaveNoResultStartsTheTimersAgainAndIsAskedAgain) {
  state_.accounts[1].weekdayMinutes = 1;
  ASSERT_EQ(loop_.Start().status, kFoldedOk);
  ASSERT_EQ(BeatUntilLock(10).show, Dialog::kLock);
  ASSERT_FALSE(loop_.timersOn());
  // No dialog could be made, no thread started, or an end code that means nothing.
  const WindowActions none = loop_.OnDialogGaveNoResult();
  // This differs from a dismissed lock. Without an answer from the dialog the loop cannot stop
  // watching, so the timers come back and the next beat judges the time again.
  EXPECT_TRUE(none.setTimers);
  EXPECT_TRUE(loop_.timersOn());
  EXPECT_EQ(loop_.openDialog(), Dialog::kNone);
  Pass(kTickSeconds);
  EXPECT_EQ(loop_.OnAccountingTimer().show, Dialog::kLock);
  // A warning that gave no result: the timers never stopped.
  TickLoop warned(factory_, clock_, machine_);
  // The second loop uses the same store, so the minutes the first one used are set back. From 16
  // minutes, the third beat leaves 15 and warns.
  state_.accounts[1].weekdayMinutes = 16;
  state_.usedMinutesToday = 0;
  ASSERT_EQ(warned.Start().status, kFoldedOk);
  WindowActions warn;
  for (int i = 0; i < 10 && warn.show == Dialog::kNone; ++i) {
    Pass(kTickSeconds);
    warn = warned.OnAccountingTimer();
  }
  ASSERT_EQ(warn.show, Dialog::kWarn15);
  // No timers to set: a warning leaves them running, unlike a lock.
  EXPECT_FALSE(warned.OnDialogGaveNoResult().setTimers);
}

// Settings the parent saves while the runtime runs: each change is followed at the next beat,
// through a reconnect, with no restart.
TEST_F(TickLoopTest, SettingsSavedWhileRunningCountFromTheNextBeat) {
  using policy::AccountRecord;
  struct Case {
    const char* name;
    int day;                             // December 2026: 13 Sunday, 15 Tuesday
    void (*before)(ScriptedState&);      // the store when the runtime starts (after the fixture's)
    void (*change)(ScriptedState&);      // what the parent saves
    Dialog shown;                        // at the beat after the change
    // Empty when today has no limit or window, or when the computer has no account. The change is
    // judged at the third beat, which also completes the first minute, so a limit of 60 gives 59.
    std::optional<int32_t> timeLeft;     // after that beat
    bool pendingGrant = false;           // the tracker knows of a grant pending today
  };
  const Case cases[] = {
      {"limit turned on", 15,
       [](ScriptedState& s) {
         s.accounts[1].weekdayLimitOn = s.accounts[1].weekdayNonUseOn = kVFalse;
       },
       [](ScriptedState& s) { s.accounts[1].weekdayLimitOn = kVTrue; }, Dialog::kNone, 59},
      {"limit tightened to what was used", 15, [](ScriptedState&) {},
       [](ScriptedState& s) {
         s.accounts[1].weekdayMinutes = 30;
         // As much is now used as the new limit allows, so nothing is left and the lock comes at
         // once.
         s.usedMinutesToday = 30;
       },
       Dialog::kLock, 0},
      {"limit loosened", 15, [](ScriptedState& s) { s.usedMinutesToday = 50; },
       [](ScriptedState& s) { s.accounts[1].weekdayMinutes = 120; }, Dialog::kNone, 69},
      {"limit and window turned off", 15, [](ScriptedState&) {},
       [](ScriptedState& s) {
         s.accounts[1].weekdayLimitOn = s.accounts[1].weekdayNonUseOn = kVFalse;
       },
       Dialog::kNone, std::nullopt},
      {"a window over the present", 15, [](ScriptedState&) {},
       [](ScriptedState& s) { s.accounts[1].weekdayNonUseStart = MakeSysTime(2026, 1, 1, 9, 0); },
       Dialog::kLock, 0},
      {"a window moved later", 15,
       [](ScriptedState& s) {
         s.accounts[1].weekdayNonUseStart = MakeSysTime(2026, 1, 1, 10, 30);
       },
       [](ScriptedState& s) { s.accounts[1].weekdayNonUseStart = MakeSysTime(2026, 1, 1, 23, 0); },
       Dialog::kNone, 59},
      {"the week layout makes Sunday a working day", 13,
       [](ScriptedState& s) { s.accounts[1].weekdayNonUseOn = kVFalse; },
       [](ScriptedState& s) { s.weekLayout = 1; }, Dialog::kNone, 59},
      {"a grant given by the parent", 15, [](ScriptedState& s) { s.usedMinutesToday = 55; },
       [](ScriptedState& s) {
         AccountRecord& a = s.accounts[1];
         // The pending grant is not added to the time left: 60 minus 55 used and 1 just counted
         // gives 4.
         a.extraTime.extraMinutes = 30;  // pending: granted now, not started
         a.extraTime.extraGrantedAt = a.extraTime.extraRunsUntil = s.clock->LocalNow();
       },
       Dialog::kNone, 4, true},
      {"the account removed", 15, [](ScriptedState&) {},
       [](ScriptedState& s) { s.accounts.clear(); }, Dialog::kNone, std::nullopt},
      {"the account made while running, a window over the present", 15,
       [](ScriptedState& s) { s.accounts.clear(); },
       [](ScriptedState& s) {
         AccountRecord a;
         a.accountId = 1;
         // The account is found by this name, so it must be the machine's.
         a.computerName = u"KIDS-PC";
         a.weekdayNonUseOn = kVTrue;
         a.weekdayNonUseStart = MakeSysTime(2026, 1, 1, 9, 0);
         a.weekdayNonUseEnd = MakeSysTime(2026, 1, 1, 12, 0);
         a.extraTime.extraGrantedAt = a.extraTime.extraRunsUntil = s.clock->LocalNow();
         s.accounts[1] = a;
       },
       Dialog::kLock, 0},
  };
  // Rows above write the name out, so a change of the fake's name stops the test here and not in
  // an unclear row.
  ASSERT_EQ(machine_.name, u"KIDS-PC");
  const ScriptedState fixture = state_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The factory keeps referring to state_, so the row's data is assigned into the same object
    // and not put in a new one.
    state_ = fixture;
    state_.clock = &storeClock_;
    // Set afresh for each row, because the beats of the row before have moved both clocks.
    clock_.SetLocal(2026, 12, c.day, 10, 0);
    storeClock_.now = clock_.now;
    SetLastShownMinutes(0);
    c.before(state_);
    // Made only after the row's setup, so that it starts from the store as it was before the
    // change.
    TickLoop loop(factory_, clock_, machine_);
    loop.Start();
    for (int i = 0; i < 2; ++i) {
      Pass(kTickSeconds);
      // Nothing may be shown yet: an open dialog would make the beat after the change do nothing.
      ASSERT_EQ(loop.OnAccountingTimer().show, Dialog::kNone);
    }
    c.change(state_);
    Pass(kTickSeconds);
    const WindowActions a = loop.OnAccountingTimer();
    EXPECT_EQ(a.show, c.shown);
    EXPECT_EQ(loop.timeLeftToday(), c.timeLeft);
    EXPECT_EQ(loop.tracker().PendingExtraTimeToday(), c.pendingGrant);
    // Nothing changes at the beats after: one reconnect per change.
    const size_t sessions = state_.CallsStartingWith("BeginSession").size();
    // Rows that end in a lock are left out, for their dialog is open and a further beat would
    // prove nothing.
    if (c.shown == Dialog::kNone) {
      Pass(kTickSeconds);
      loop.OnAccountingTimer();
      // A changed setting is followed by opening a new session. An unchanged count shows that the
      // loop has taken the new settings as its own and does not reconnect again.
      EXPECT_EQ(state_.CallsStartingWith("BeginSession").size(), sessions);
    }
  }
}

TEST_F(TickLoopTest, SettingsFollowedLoseNoMinuteAndCountNoneTwice) {
  ASSERT_EQ(loop_.Start().status, kFoldedOk);
  // Minutes are completed at the third and fifth of these beats, so two have been reported.
  for (int i = 0; i < 6; ++i) {
    Pass(kTickSeconds);
    loop_.OnAccountingTimer();
  }
  // The next report fails; the parent then loosens the limit before it could be made up.
  state_.failures["SetSessionMinutes"] = kEFail;
  // The first of these two beats completes the third minute, whose report fails.
  for (int i = 0; i < 2; ++i) {
    Pass(kTickSeconds);
    loop_.OnAccountingTimer();
  }
  int32_t used = 0;
  ASSERT_EQ(loop_.tracker().client().GetUsedMinutesToday(&used), kSOk);
  // The tracker counts the minute although the store does not have it, and this difference must
  // survive the reconnect.
  ASSERT_EQ(loop_.tracker().GetState().usedMinutes, 3);
  ASSERT_EQ(used, 2);  // the third minute's report failed
  state_.failures.clear();
  state_.accounts[1].weekdayMinutes = 120;
  Pass(kTickSeconds);
  loop_.OnAccountingTimer();  // a minute boundary: the fourth minute
  ASSERT_EQ(loop_.tracker().client().GetUsedMinutesToday(&used), kSOk);
  // The ninth beat brings the store from 2 to 4: the minute that was missing and the fourth. A
  // result of 3 would mean a lost minute, and 5 one counted twice.
  EXPECT_EQ(used, 4);
  // 120 minutes of the new limit less the 4 used.
  EXPECT_EQ(loop_.timeLeftToday(), 116);
  // Unchanged settings: no reconnect, one account read and one layout read a beat.
  state_.calls.clear();
  Pass(kTickSeconds);
  loop_.OnAccountingTimer();
  EXPECT_TRUE(state_.CallsStartingWith("BeginSession").empty());
  // Each beat reads the settings to notice a change, so these reads stay even when nothing has
  // changed.
  EXPECT_EQ(CallsOf("GetAccount"), 1);
  EXPECT_EQ(CallsOf("GetWeekLayout"), 1);
}

TEST_F(TickLoopTest, AWarningKeepsTheTimersAndIsShownOnce) {
  state_.accounts[1].weekdayMinutes = 16;
  ASSERT_EQ(loop_.Start().status, kFoldedOk);
  // The warning comes at the third beat, when the first of the 16 minutes is complete.
  const WindowActions warn = BeatUntilDialog(10);
  EXPECT_EQ(warn.show, Dialog::kWarn15);
  // Only a lock stops the timers. During a warning they run on, but a beat does nothing until the
  // dialog is closed.
  EXPECT_FALSE(warn.killTimers);
  EXPECT_TRUE(loop_.timersOn());
  EXPECT_EQ(loop_.OnDialogClosed(0, 15).status, kFoldedOk);
  // The fourth beat still has 15 minutes left, which have been shown already, and the fifth leaves
  // 14, for which there is no warning.
  EXPECT_EQ(BeatUntilDialog(2).show, Dialog::kNone);
}

}  // namespace
}  // namespace vardel::runtime
