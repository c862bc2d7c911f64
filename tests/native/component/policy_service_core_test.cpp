// The policy service's logic: Internet state through the filter, kept across restarts, and
// the clock check on time changes.
#include "component/policy_service_core.h"
#include "tests/native/component/engine_fixture.h"

namespace vardel::component {
namespace {

// The filter and the state belong to the fixture, not to a service, so a second PolicyServiceCore
// built on them in the same test meets what the first one left behind. That is how the tests play
// a restart. GoogleTest builds a new fixture for each test, so recorded requests do not carry
// over.
class PolicyServiceCoreTest : public EngineTest {
 protected:
  RecordingNetworkFilter filter;
  MemoryInternetState state;
};

TEST_F(PolicyServiceCoreTest, InternetOffIsAppliedKeptAndUndone) {
  PolicyServiceCore service(&filter, &state, engine.get());
  ASSERT_EQ(service.OnStart(), kSOk);
  EXPECT_FALSE(filter.blocked);
  ASSERT_EQ(service.OnControl(kControlDisableInternet), kSOk);
  EXPECT_TRUE(filter.blocked);
  EXPECT_TRUE(state.off);
  // A control code the service does not handle is answered with kENotImpl and must not touch the
  // network; the exact request list at the end would show an extra entry if it did.
  EXPECT_EQ(service.OnControl(150), kENotImpl);

  // After a restart (or a reboot) the kept state is applied again.
  filter.blocked = false;
  PolicyServiceCore restarted(&filter, &state, engine.get());
  ASSERT_EQ(restarted.OnStart(), kSOk);
  EXPECT_TRUE(filter.blocked);
  ASSERT_EQ(restarted.OnControl(kControlEnableInternet), kSOk);
  EXPECT_FALSE(filter.blocked);
  EXPECT_FALSE(state.off);
  // In order: the first start with the state on, the disable control, the second start with the
  // kept off state, the enable control. A start sends its request even when the filter already
  // matches, which is why the first entry is an Unblock.
  EXPECT_EQ(filter.Requests(),
            (std::vector<std::string>{"Unblock", "Block", "Block", "Unblock"}));
}

TEST_F(PolicyServiceCoreTest, FiltersLeftBehindWhileTheStateIsOnAreRemovedAtStart) {
  filter.blocked = true;  // e.g. the state value was deleted while the filters stayed
  PolicyServiceCore service(&filter, &state, engine.get());
  ASSERT_EQ(service.OnStart(), kSOk);
  EXPECT_FALSE(filter.blocked);
  EXPECT_FALSE(state.off);
}

// The filter is changed before the state is written, so a failed write has to be answered by the
// opposite filter request. Otherwise the network would differ from the state that the next start
// applies.
TEST_F(PolicyServiceCoreTest, AStateThatCannotBeKeptUndoesTheFilterChange) {
  const HResult denied = HResultFromWin32(Win32Error{5});
  struct Case {
    uint32_t control;
    bool blockedBefore;
  };
  for (const Case c : {Case{kControlDisableInternet, false}, Case{kControlEnableInternet, true}}) {
    SCOPED_TRACE(c.control);
    // Filter and state are set directly, without a request or a write, so each case starts with
    // the two in agreement and the request list stays free of setup entries.
    filter.blocked = c.blockedBefore;
    state.off = c.blockedBefore;
    PolicyServiceCore service(&filter, &state, engine.get());
    state.writeFailure = denied;
    EXPECT_EQ(service.OnControl(c.control), denied);
    EXPECT_EQ(filter.blocked, c.blockedBefore);
    EXPECT_EQ(state.off, c.blockedBefore);
    state.writeFailure = kSOk;
  }
  // OnStart is not called here, so only the controls show: the disable case gives Block and its
  // undoing Unblock, the enable case Unblock and its undoing Block.
  EXPECT_EQ(filter.Requests(),
            (std::vector<std::string>{"Block", "Unblock", "Unblock", "Block"}));
}

TEST_F(PolicyServiceCoreTest, TheShutdownControlIsObeyedOnlyWhileAShutdownLockIsDue) {
  RecordingForcedShutdown shutdown;
  testing::FakeMachine machine;
  PolicyServiceCore service(&filter, &state, engine.get(), &clock, &machine, &shutdown);
  EXPECT_EQ(service.OnControl(kControlShutdown), kEAccessDenied);  // no account
  const int32_t id = AddKidsPc();
  policy::AccountRecord r;
  ASSERT_EQ(engine->GetAccount(id, &r), kSOk);
  // Shutdown mode alone does not make a shutdown due; the account also needs a limit or window
  // that locks at this moment.
  r.lockMode = policy::kLockShutdown;
  ASSERT_EQ(engine->UpdateAccount(id, r), kSOk);
  EXPECT_EQ(service.OnControl(kControlShutdown), kEAccessDenied);  // no limit: nothing is due
  r.weekdayNonUseOn = kVTrue;  // a non-use window over the present (10:00)
  r.weekdayNonUseStart = MakeSysTime(2026, 3, 2, 9, 0);
  r.weekdayNonUseEnd = MakeSysTime(2026, 3, 2, 12, 0);
  ASSERT_EQ(engine->UpdateAccount(id, r), kSOk);
  // The two refused controls above must not have reached the shutdown port.
  EXPECT_EQ(shutdown.count, 0);
  ASSERT_EQ(service.OnControl(kControlShutdown), kSOk);
  EXPECT_EQ(shutdown.count, 1);
  EXPECT_TRUE(filter.Requests().empty());  // the network is left as it is
  // Built without the clock, machine and shutdown ports, the service answers that the control is
  // not implemented, even though the account's lock is still due.
  PolicyServiceCore without(&filter, &state, engine.get());
  EXPECT_EQ(without.OnControl(kControlShutdown), kENotImpl);
}

TEST_F(PolicyServiceCoreTest, ATimeChangeIsRecordedForTheProgramsToFind) {
  const int32_t id = AddKidsPc();
  PolicyServiceCore service(&filter, &state, engine.get());
  ASSERT_EQ(service.OnStart(), kSOk);
  // Two hours back gives status -1, read through a second engine, so the change must have been
  // recorded outside the service's own engine.
  clock.Advance(-2 * 3600);
  ASSERT_EQ(service.OnTimeChange(), kSOk);
  auto runtime = NewEngine();  // a program starting later
  int32_t status = 0;
  ASSERT_EQ(runtime->GetClockStatus(&status), kSOk);
  EXPECT_EQ(status, -1);
  ASSERT_EQ(runtime->AcceptClockChange(id), kSOk);
}

TEST(PolicyServiceCoreLockOut, InternetOnIsRefusedOnlyWhileTheLimitsLockTheAccountOut) {
  // Monday 2 March 2026, 10:00, each case on a store of its own.
  enum Grant { kNoGrant, kRunning, kPendingToday, kRunOut };
  // The limit is 60 minutes in each row that has one, so used = 60 spends it and 30 leaves half. A
  // running or waiting grant lifts the refusal, one that ran out does not.
  struct Case {
    const char* name;
    int32_t lockMode;
    bool limitOn;
    int used;
    int windowStartHour, windowEndHour;  // -1: the window is off
    Grant grant;
    bool refused;
  } cases[] = {
      {"allowance spent", policy::kLockInternetOff, true, 60, -1, -1, kNoGrant, true},
      {"allowance left", policy::kLockInternetOff, true, 30, -1, -1, kNoGrant, false},
      {"inside the window", policy::kLockInternetOff, false, 0, 9, 12, kNoGrant, true},
      {"inside the window, a parent's grant runs", policy::kLockInternetOff, false, 0, 9, 12,
       kRunning, false},
      {"allowance spent, a grant waits", policy::kLockInternetOff, true, 60, -1, -1,
       kPendingToday, false},
      {"allowance spent, the grant ran out", policy::kLockInternetOff, true, 60, -1, -1, kRunOut,
       true},
      {"a window starting where it ends", policy::kLockInternetOff, false, 0, 10, 10, kNoGrant,
       false},
      {"outside the window", policy::kLockInternetOff, false, 0, 12, 14, kNoGrant, false},
      {"Shutdown mode never leaves the network off", policy::kLockShutdown, true, 60, 9, 12,
       kNoGrant, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    testing::FakeClock clock;
    FakeClockSense sense;
    testing::FakeMachine machine;
    EngineEnvironment env;
    env.clock = &clock;
    env.clockSense = &sense;
    Engine engine(folder.path() + "/policy.db", OpenMode::kCreateIfMissing, env);
    clock.SetLocal(2026, 3, 2, 10, 0);
    const int64_t now = clock.now;

    // The account carries the name of the machine handed to the service below, which is how the
    // service can find it as this computer's account.
    policy::AccountRecord r = policy::DefaultAccountRecord(clock.LocalNow(), machine.name);
    r.lockMode = c.lockMode;
    r.weekdayLimitOn = c.limitOn ? kVTrue : kVFalse;
    r.weekdayMinutes = 60;
    if (c.windowStartHour >= 0) {
      r.weekdayNonUseOn = kVTrue;
      r.weekdayNonUseStart = MakeSysTime(2026, 3, 2, c.windowStartHour, 0);
      r.weekdayNonUseEnd = MakeSysTime(2026, 3, 2, c.windowEndHour, 0);
    }
    int32_t id = 0;
    ASSERT_EQ(engine.AddAccount(r, &id), kSOk);
    if (c.used > 0) {
      int32_t session = 0;
      // The session begins as many minutes ago as it will report: 60 used minutes start it at
      // 9:00, and the clock returns to 10:00 before they are set.
      clock.now = now - c.used * 60;
      ASSERT_EQ(engine.BeginSession(id, clock.LocalNow(), &session), kSOk);
      clock.now = now;
      ASSERT_EQ(engine.SetSessionMinutes(session, c.used), kSOk);
    }
    policy::ExtraTimeRecord grant;
    grant.extraMinutes = 30;
    // A running grant was given at 9:50 for 30 minutes and lasts until 10:20. A waiting one has
    // its end equal to its grant time, so it has not started. One that ran out was given at 9:00
    // and ended at 9:30.
    grant.extraGrantedAt = clock.FromSeconds(now - (c.grant == kRunOut ? 3600 : 600));
    grant.extraRunsUntil =
        c.grant == kPendingToday ? grant.extraGrantedAt : clock.FromSeconds(now - 600 + 1800);
    if (c.grant == kRunOut) grant.extraRunsUntil = clock.FromSeconds(now - 1800);
    if (c.grant != kNoGrant) {
      ASSERT_EQ(engine.SetExtraTime(id, grant), kSOk);
    }

    RecordingNetworkFilter filter;
    MemoryInternetState state;
    filter.blocked = state.off = true;  // the lock turned the network off
    PolicyServiceCore service(&filter, &state, &engine, &clock, &machine);
    EXPECT_EQ(service.RefusesInternetOn(), c.refused);
    EXPECT_EQ(service.OnControl(kControlEnableInternet), c.refused ? kEAccessDenied : kSOk);
    EXPECT_EQ(filter.blocked, c.refused);
    EXPECT_EQ(state.off, c.refused);
    EXPECT_EQ(ControlResultToWin32(kEAccessDenied), 5u);  // what the sender's call fails with
    // Turning the network off is never refused.
    EXPECT_EQ(service.OnControl(kControlDisableInternet), kSOk);
  }
}

TEST_F(PolicyServiceCoreTest, InternetOnIsObeyedWithoutAnAccountOrAReadableStore) {
  testing::FakeMachine machine;
  PolicyServiceCore service(&filter, &state, engine.get(), &clock, &machine);
  filter.blocked = state.off = true;
  EXPECT_FALSE(service.RefusesInternetOn());  // no account for this computer
  EXPECT_EQ(service.OnControl(kControlEnableInternet), kSOk);
  // A failing machine lookup also leads to no refusal, so an error there does not keep the network
  // off.
  machine.fails = true;
  EXPECT_FALSE(service.RefusesInternetOn());
}

// Only failures of the Win32 facility (0x8007xxxx) give back their low 16 bits, as 0x80070005
// gives 5; successes give 0. 0x80070000 would yield 0 and read as success, so it becomes the
// internal error like the failures of other facilities.
TEST(ControlResultToWin32, OnlyWin32HResultsKeepTheirCode) {
  struct Case {
    HResult hr;
    uint32_t win32;
  };
  for (const Case c :
       {Case{kSOk, 0}, Case{kSFalse, 0}, Case{HResultFromWin32(Win32Error{5}), 5},
        Case{HResultFromWin32(Win32Error{1062}), 1062},
        Case{static_cast<HResult>(0x80320009u), Value(kErrorInternalError)},  // FWP_E_*
        Case{kEFail, Value(kErrorInternalError)}, Case{kENotImpl, Value(kErrorInternalError)},
        Case{static_cast<HResult>(0x80070000u), Value(kErrorInternalError)}}) {
    EXPECT_EQ(ControlResultToWin32(c.hr), c.win32) << std::hex << c.hr;
  }
}

}  // namespace
}  // namespace vardel::component
