// The policy service's logic: Internet state through the filter, kept across restarts, and
// the clock check on time changes.
#include "component/policy_service_core.h"
#include "tests/native/component/engine_fixture.h"

namespace vardel::component {
namespace {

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
  EXPECT_EQ(service.OnControl(150), kENotImpl);

  // After a restart (or a reboot) the kept state is applied again.
  filter.blocked = false;
  PolicyServiceCore restarted(&filter, &state, engine.get());
  ASSERT_EQ(restarted.OnStart(), kSOk);
  EXPECT_TRUE(filter.blocked);
  ASSERT_EQ(restarted.OnControl(kControlEnableInternet), kSOk);
  EXPECT_FALSE(filter.blocked);
  EXPECT_FALSE(state.off);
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

TEST_F(PolicyServiceCoreTest, AStateThatCannotBeKeptUndoesTheFilterChange) {
  const HResult denied = HResultFromWin32(5);
  struct Case {
    uint32_t control;
    bool blockedBefore;
  };
  for (const Case c : {Case{kControlDisableInternet, false}, Case{kControlEnableInternet, true}}) {
    SCOPED_TRACE(c.control);
    filter.blocked = c.blockedBefore;
    state.off = c.blockedBefore;
    PolicyServiceCore service(&filter, &state, engine.get());
    state.writeFailure = denied;
    EXPECT_EQ(service.OnControl(c.control), denied);
    EXPECT_EQ(filter.blocked, c.blockedBefore);
    EXPECT_EQ(state.off, c.blockedBefore);
    state.writeFailure = kSOk;
  }
  EXPECT_EQ(filter.Requests(),
            (std::vector<std::string>{"Block", "Unblock", "Unblock", "Block"}));
}

TEST_F(PolicyServiceCoreTest, TheShutdownControlForcesTheShutdownThroughThePort) {
  RecordingForcedShutdown shutdown;
  PolicyServiceCore service(&filter, &state, engine.get(), &shutdown);
  ASSERT_EQ(service.OnControl(kControlShutdown), kSOk);
  EXPECT_EQ(shutdown.count, 1);
  EXPECT_TRUE(filter.Requests().empty());  // the network is left as it is
  PolicyServiceCore without(&filter, &state, engine.get());
  EXPECT_EQ(without.OnControl(kControlShutdown), kENotImpl);
}

TEST_F(PolicyServiceCoreTest, ATimeChangeIsRecordedForTheProgramsToFind) {
  const int32_t id = AddKidsPc();
  PolicyServiceCore service(&filter, &state, engine.get());
  ASSERT_EQ(service.OnStart(), kSOk);
  clock.Advance(-2 * 3600);
  ASSERT_EQ(service.OnTimeChange(), kSOk);
  auto runtime = NewEngine();  // a program starting later
  int32_t status = 0;
  ASSERT_EQ(runtime->GetClockStatus(&status), kSOk);
  EXPECT_EQ(status, -1);
  ASSERT_EQ(runtime->AcceptClockChange(id), kSOk);
}

TEST(ControlResultToWin32, OnlyWin32HResultsKeepTheirCode) {
  struct Case {
    HResult hr;
    uint32_t win32;
  };
  for (const Case c : {Case{kSOk, 0}, Case{kSFalse, 0}, Case{HResultFromWin32(5), 5},
                       Case{HResultFromWin32(1062), 1062},
                       Case{static_cast<HResult>(0x80320009u), kErrorInternalError},  // FWP_E_*
                       Case{kEFail, kErrorInternalError}, Case{kENotImpl, kErrorInternalError},
                       Case{static_cast<HResult>(0x80070000u), kErrorInternalError}}) {
    EXPECT_EQ(ControlResultToWin32(c.hr), c.win32) << std::hex << c.hr;
  }
}

}  // namespace
}  // namespace vardel::component
