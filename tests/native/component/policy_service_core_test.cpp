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
  EXPECT_TRUE(filter.Requests().empty());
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
  EXPECT_EQ(filter.Requests(), (std::vector<std::string>{"Block", "Block", "Unblock"}));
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

}  // namespace
}  // namespace vardel::component
