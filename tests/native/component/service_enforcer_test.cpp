// The policy service's enforcement while no runtime answers: a real store in a temporary folder
// on a fake clock, the service's core with recording ports, and a runtime (the tick loop over an
// engine of its own, as the hidden window drives it) that the tests start and end.
#include "component/service_enforcer.h"

#include <functional>
#include <optional>

#include "runtime/tick_loop.h"
#include "runtime/usage_tracker.h"
#include "tests/native/component/engine_fixture.h"

namespace vardel::component {
namespace {

constexpr uint32_t kSession = 1;

// The service and the runtime on one store (a fresh one in a temporary folder), the service's
// core with recording ports; the keeper's knowledge of the runtime's beats is the last one this
// world saw.
class World {
 public:
  World() {
    runtime::SetLastShownMinutes(0);
    clock.SetLocal(2026, 3, 2, 10, 0);  // a Monday
    EXPECT_EQ(engine->Open(), kSOk);
    EXPECT_EQ(coreEngine->Open(), kSOk);
  }

  // This computer's account (Monday 2 March 2026 is a weekday): the weekday limit (0: off),
  // minutes already counted today, and a weekday window of an hour starting so many minutes
  // after now (-1: none).
  void AddAccount(int32_t lockMode, int32_t limit, int32_t used = 0, int windowIn = -1) {
    policy::AccountRecord r = policy::DefaultAccountRecord(clock.LocalNow(), machine.name);
    r.lockMode = lockMode;
    r.weekdayLimitOn = limit > 0 ? kVTrue : kVFalse;
    r.weekdayMinutes = limit;
    if (windowIn >= 0) {
      r.weekdayNonUseOn = kVTrue;
      r.weekdayNonUseStart = clock.FromSeconds(clock.now + windowIn * 60);
      r.weekdayNonUseEnd = clock.FromSeconds(clock.now + windowIn * 60 + 3600);
    }
    ASSERT_EQ(engine->AddAccount(r, &id), kSOk);
    if (used > 0) {
      // Counted by an earlier runtime that ended at its last report, well before now.
      const int64_t now = clock.now;
      clock.now = now - 3600;
      int32_t session = 0;
      ASSERT_EQ(engine->BeginSession(id, clock.LocalNow(), &session), kSOk);
      clock.now = now - 3600 + used * 60;
      ASSERT_EQ(engine->SetSessionMinutes(session, used), kSOk);
      clock.now = now;
    }
  }

  int64_t NowMs() const { return sense.monotonicMs; }
  std::string StorePath() const { return folder.path() + "/policy.db"; }
  void Pass(int64_t seconds) {
    clock.Advance(seconds);
    sense.monotonicMs += seconds * 1000;
  }
  int32_t Used() {
    int32_t minutes = -1;
    EXPECT_EQ(engine->GetUsedMinutesToday(id, &minutes), kSOk);
    return minutes;
  }

  // The keeper started the runtime: its hidden window connects and beats every 30 s.
  void StartRuntime() {
    runtimeLoop = std::make_unique<runtime::TickLoop>(runtimeEngines, clock, machine);
    runtimeLoop->Start();
    runtimeNextBeatMs = NowMs() + kEnforcerBeatMs;
  }
  // Ended from the Task Manager (or suspended): no EndSession, no more beats.
  void EndRuntime() { runtimeLoop.reset(); }

  bool Silent() const {
    return !lastRuntimeBeatMs || NowMs() - *lastRuntimeBeatMs > kRuntimeSilenceMs;
  }

  // Time passes in 15-second steps. The runtime beats when its accounting timer fires (not
  // while its lock dialog is up: the window stops the timers for it); the service beats every
  // 30 s on its own phase and is told what the keeper knows.
  void Run(int64_t seconds) {
    for (int64_t s = 0; s < seconds; s += 15) {
      Pass(15);
      if (runtimeLoop && runtimeLoop->timersOn() && NowMs() >= runtimeNextBeatMs) {
        runtimeNextBeatMs += kEnforcerBeatMs;
        lastRuntimeBeatMs = NowMs();
        runtimeLoop->OnAccountingTimer();
      }
      if (NowMs() % kEnforcerBeatMs == 0) {
        enforcer.OnBeat(NowMs(), active, Silent(), kSession);
        const int at = static_cast<int>((NowMs() - startMs) / 1000);
        while (noticesSeen < notices.Notices().size()) {
          noticeTimes.push_back(at);
          ++noticesSeen;
        }
        if (shutdown.count > 0 && !shutdownAt) shutdownAt = at;
        if (afterBeat) afterBeat();
      }
    }
  }

  TempFolder folder;
  testing::FakeClock clock;
  FakeClockSense sense;
  RecordingOsActions actions;
  TestProtector protector;
  EngineEnvironment env = [this] {
    EngineEnvironment e;
    e.clock = &clock;
    e.clockSense = &sense;
    e.osActions = &actions;
    e.protector = &protector;
    UseTestPasswordHashing(&e);
    return e;
  }();
  std::unique_ptr<Engine> engine =
      std::make_unique<Engine>(StorePath(), OpenMode::kCreateIfMissing, env);
  testing::FakeMachine machine;
  RecordingNetworkFilter filter;
  MemoryInternetState state;
  RecordingForcedShutdown shutdown;
  RecordingSessionNotifier notices;
  std::unique_ptr<Engine> coreEngine =
      std::make_unique<Engine>(StorePath(), OpenMode::kCreateIfMissing, env);
  PolicyServiceCore core{&filter, &state, coreEngine.get(), &clock, &machine, &shutdown};
  ServiceEnforcer enforcer{StorePath(), env, machine, core, shutdown, notices};
  EngineFactory runtimeEngines{StorePath(), env};
  std::unique_ptr<runtime::TickLoop> runtimeLoop;
  int64_t runtimeNextBeatMs = 0;
  std::optional<int64_t> lastRuntimeBeatMs;
  bool active = true;  // the session is active and unlocked
  int32_t id = 0;
  const int64_t startMs = NowMs();
  // Seconds from the start at which each notice was sent and the shutdown forced.
  size_t noticesSeen = 0;
  std::vector<int> noticeTimes;
  std::optional<int> shutdownAt;
  std::function<void()> afterBeat;  // checks after each of the service's beats
};

// Monday 10:00: the runtime beat for the last time just now and was ended. The service beats
// at 0:30, 1:00, ...; silence longer than three minutes is first seen at 3:30.
TEST(ServiceEnforcer, WhatTheServiceDoesWhileTheRuntimeIsSilent) {
  enum Event { kNothing, kRuntimeBack, kGrant, kLimitRaised, kSessionLocked };
  struct Case {
    const char* name;
    int32_t lockMode;
    int32_t limit, used, windowIn;
    bool active;
    Event event;  // 1:00 after the step-in
    int64_t runSeconds;
    // Expected: minutes added to the day, the filter's requests, the notices with their
    // times (seconds from the start), the forced shutdown's time (-1: none).
    int32_t counted;
    std::vector<std::string> filter;
    std::vector<std::string> notices;
    std::vector<int> noticeTimes;
    int shutdownAt;
  } cases[] = {
      {"silent for three minutes only: nothing", policy::kLockShutdown, 60, 0, -1, true,
       kNothing, 180, 0, {}, {}, {}, -1},
      // The three silent minutes it watched, then the runtime's pace from the step-in at 3:30:
      // its minutes at 4:30, 5:30, ... 9:30.
      {"silent with the allowance left: counted", policy::kLockShutdown, 60, 0, -1, true,
       kNothing, 600, 9, {}, {}, {}, -1},
      {"the session locked or inactive: nothing counted", policy::kLockShutdown, 60, 0, -1,
       false, kNothing, 600, 0, {}, {}, {}, -1},
      {"allowance spent, Internet Off: blocked once", policy::kLockInternetOff, 60, 58, -1, true,
       kNothing, 600, 2, {"Block"}, {"1 InternetOff"}, {210}, -1},
      {"allowance spent, Shutdown: forced two minutes after the notice",
       policy::kLockShutdown, 60, 58, -1, true, kNothing, 600, 2, {}, {"1 Shutdown"}, {210},
       330},
      {"a runtime beats during the notice: no shutdown", policy::kLockShutdown, 60, 60, -1,
       true, kRuntimeBack, 480, 0, {}, {"1 Shutdown"}, {210}, -1},
      {"a parent's grant during the notice: no shutdown", policy::kLockShutdown, 60, 60, -1,
       true, kGrant, 480, 0, {}, {"1 Shutdown"}, {210}, -1},
      {"the limit raised during the notice: no shutdown, counted on", policy::kLockShutdown, 60,
       60, -1, true, kLimitRaised, 480, 3, {}, {"1 Shutdown"}, {210}, -1},
      {"the session locked during the notice: the shutdown still comes", policy::kLockShutdown,
       60, 60, -1, true, kSessionLocked, 480, 0, {}, {"1 Shutdown"}, {210}, 330},
      // No limit, a window at 10:06: its start locks. The two minutes counted before it are
      // told as it begins, as the runtime tells them.
      {"a window begins, Internet Off", policy::kLockInternetOff, 0, 0, 6, true, kNothing, 600,
       2, {"Block"}, {"1 InternetOff"}, {360}, -1},
      {"a window begins, Shutdown", policy::kLockShutdown, 0, 0, 6, true, kNothing, 600, 2, {},
       {"1 Shutdown"}, {360}, 480},
      // 15 minutes left at the step-in (after the silence): the warnings as notices.
      {"the warnings as notices", policy::kLockShutdown, 60, 42, -1, true, kNothing, 1140, 18,
       {}, {"1 Warn15", "1 Warn1", "1 Shutdown"}, {210, 1050, 1110}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World t;  // a store of its own
    t.AddAccount(c.lockMode, c.limit, c.used, c.windowIn);
    const int32_t before = t.Used();
    t.lastRuntimeBeatMs = t.NowMs();
    t.active = c.active;
    if (c.event == kNothing) {
      t.Run(c.runSeconds);
    } else {
      t.Run(270);  // the step-in at 3:30 and a minute
      switch (c.event) {
        case kRuntimeBack:
          t.StartRuntime();
          break;
        case kGrant: {
          policy::ExtraTimeRecord grant;
          grant.extraMinutes = 30;
          grant.extraGrantedAt = t.clock.LocalNow();
          grant.extraRunsUntil = t.clock.FromSeconds(t.clock.now + 1800);
          ASSERT_EQ(t.engine->SetExtraTime(t.id, grant), kSOk);
          break;
        }
        case kLimitRaised: {
          policy::AccountRecord r;
          ASSERT_EQ(t.engine->GetAccount(t.id, &r), kSOk);
          r.weekdayMinutes = 90;
          ASSERT_EQ(t.engine->UpdateAccount(t.id, r), kSOk);
          break;
        }
        case kSessionLocked:
          t.active = false;
          break;
        case kNothing:
          break;
      }
      t.Run(c.runSeconds - 270);
    }
    EXPECT_EQ(t.Used() - before, c.counted);
    EXPECT_EQ(t.filter.Requests(), c.filter);
    EXPECT_EQ(t.state.off, !c.filter.empty());
    EXPECT_EQ(t.notices.Notices(), c.notices);
    EXPECT_EQ(t.noticeTimes, c.noticeTimes);
    EXPECT_EQ(t.shutdownAt.value_or(-1), c.shutdownAt);
  }
}


// The runtime counts for 20 minutes, is ended and stays away for 15, comes back, and so on.
// Every minute the PC is used is counted by one of them: the store never holds more than the
// minutes that have passed (the service's session and the runtime's share the account's
// mark), and loses no more than the runtime's own start does (its first minute comes 90 s
// after it starts, whole minutes only) and a minute at each hand-over. Without the silent
// minutes the service watched, each step-in would lose more than three.
TEST(ServiceEnforcer, HandOversCountEveryMinuteOnce) {
  World t;
  t.AddAccount(policy::kLockShutdown, 300);
  t.Run(15);
  const int64_t begin = t.NowMs();
  auto real = [&] { return static_cast<int32_t>((t.NowMs() - begin) / 60000); };
  t.afterBeat = [&] { ASSERT_LE(t.Used(), real()); };
  t.StartRuntime();
  int handOvers = 0;
  for (int round = 0; round < 3; ++round) {
    t.Run(20 * 60 + 15 * round);
    EXPECT_FALSE(t.enforcer.steppedIn());
    t.EndRuntime();
    t.Run(15 * 60 + 30 * round);
    EXPECT_TRUE(t.enforcer.steppedIn());
    t.StartRuntime();
    handOvers += 2;
    t.Run(60);
    EXPECT_FALSE(t.enforcer.steppedIn());
  }
  t.Run(20 * 60);
  EXPECT_GE(t.Used(), real() - 1 - handOvers);
  EXPECT_TRUE(t.notices.Notices().empty());
  EXPECT_EQ(t.shutdown.count, 0);
}

// After the computer slept, the keeper has heard nothing from the runtime for as long as it
// slept: the service takes that for no one's silence, and waits for the runtime's first beat.
TEST(ServiceEnforcer, SleepIsNoSilence) {
  World t;
  t.AddAccount(policy::kLockShutdown, 60, 59);
  t.StartRuntime();
  t.Run(60);
  t.Pass(30 * 60);  // asleep: neither beats
  t.runtimeNextBeatMs = t.NowMs() + 40000;  // its timer fires after the service's first beat
  t.afterBeat = [&] { ASSERT_FALSE(t.enforcer.steppedIn()); };
  t.Run(60);
  EXPECT_TRUE(t.notices.Notices().empty());
  EXPECT_LE(t.Used(), 60);
}

// The service's timer fires a few milliseconds early or late: the step-in due at the seventh
// beat after it began watching comes at that beat, not a beat later.
TEST(ServiceEnforcer, ABeatAFewMillisecondsEarlyStillStepsInOnTime) {
  for (const int64_t offMs : {-3, 0, 3}) {
    SCOPED_TRACE(offMs);
    World t;
    t.AddAccount(policy::kLockInternetOff, 60, 60);
    const int64_t first = t.NowMs();
    for (int beat = 0; beat <= 6; ++beat) {
      EXPECT_FALSE(t.enforcer.steppedIn()) << "beat " << beat;
      t.enforcer.OnBeat(first + beat * (kEnforcerBeatMs + offMs), true, true, kSession);
    }
    EXPECT_TRUE(t.enforcer.steppedIn());
  }
}

// The service's engine never answers a clock change itself: an engine that did would take its
// next EndSession, at the step-back, for the parent's acceptance of the change.
TEST(ServiceEnforcer, AClockChangeOutlivesTheStepInAndTheStepBack) {
  World t;
  t.AddAccount(policy::kLockShutdown, 60);
  ASSERT_EQ(t.core.OnStart(), kSOk);
  t.clock.Advance(2 * 3600);  // set forward while no runtime ran
  ASSERT_EQ(t.core.OnTimeChange(), kSOk);
  t.Run(210);
  ASSERT_TRUE(t.enforcer.steppedIn());
  policy::AccountRecord r;
  ASSERT_EQ(t.engine->GetAccount(t.id, &r), kSOk);
  r.weekdayMinutes = 90;  // followed at the next beat, which asks for the clock status
  ASSERT_EQ(t.engine->UpdateAccount(t.id, r), kSOk);
  t.Run(60);
  t.StartRuntime();
  t.Run(60);
  ASSERT_FALSE(t.enforcer.steppedIn());
  int32_t status = 0;
  ASSERT_EQ(t.engine->GetStoredClockStatus(&status), kSOk);
  EXPECT_EQ(status, 1);
}

}  // namespace
}  // namespace vardel::component
