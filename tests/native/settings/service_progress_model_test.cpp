// The service restart run of the progress dialog against the scripted component.
#include "settings/service_progress_model.h"

#include <gtest/gtest.h>

#include "tests/fakes/scripted_component.h"

namespace vardel::settings {
namespace {

class ServiceProgressModelTest : public ::testing::Test {
 protected:
  void SetUp() override { state_.serviceStatus.currentState = policy::kServiceRunning; }
  // Runs ticks until the end code.
  int Run(ServiceProgressModel& model, int* ticks) {
    model.Start();
    for (*ticks = 1; *ticks <= 1000; ++*ticks) {
      if (auto end = model.OnTick()) return *end;
    }
    return -1;
  }
  policy::ScriptedState state_;
  policy::ScriptedFactory factory_{state_};
  policy::PolicyServiceClient service_;
};

TEST_F(ServiceProgressModelTest, StopsOnceStartsOnceAndRunsTheFullHundredTicks) {
  ASSERT_EQ(service_.Create(factory_), kFoldedOk);
  ServiceProgressModel model(service_);
  int ticks = 0;
  EXPECT_EQ(Run(model, &ticks), kProgressEndRunning);
  EXPECT_EQ(ticks, 100);
  EXPECT_EQ(state_.CallsStartingWith("StopPolicyService").size(), 1u);
  EXPECT_EQ(state_.CallsStartingWith("StartPolicyService").size(), 1u);
  EXPECT_EQ(state_.CallsStartingWith("GetPolicyServiceStatus").size(), 101u);
  EXPECT_EQ(model.ticks(), 0);  // fresh for the next run
}

TEST_F(ServiceProgressModelTest, EndCodesAndWhatFailed) {
  struct Case {
    const char* what;
    const char* failing;  // the scripted call that fails with access denied, if any
    int stopPendingQueries;
    int end;
    RestartStep step;
    HResult failure;
  };
  const Case cases[] = {
      {"a slow stop: started once it stopped", nullptr, 20, kProgressEndRunning,
       RestartStep::kNone, kSOk},
      {"the stop refused: it still runs at the end", "StopPolicyService", 0, kProgressEndRunning,
       RestartStep::kNone, kSOk},
      {"stopped, but the start refused", "StartPolicyService", 0, kProgressEndNotRunning,
       RestartStep::kStart, static_cast<HResult>(0x80070005u)},
      // No status at all: the run does not claim that the service runs.
      {"no status", "GetPolicyServiceStatus", 0, kProgressEndNotRunning, RestartStep::kFinalStatus,
       static_cast<HResult>(0x80070005u)},
      {"not stopped within the run", nullptr, 1000, kProgressEndNotRunning,
       RestartStep::kFinalStatus, kServiceNotRunning},
  };
  for (const Case& c : cases) {
    policy::ScriptedState state = state_;
    if (c.failing) state.failures[c.failing] = kEAccessDenied;
    state.serviceStopPendingQueries = c.stopPendingQueries;
    policy::ScriptedFactory factory(state);
    policy::PolicyServiceClient service;
    ASSERT_EQ(service.Create(factory), kFoldedOk);
    ServiceProgressModel model(service);
    int ticks = 0;
    EXPECT_EQ(Run(model, &ticks), c.end) << c.what;
    EXPECT_EQ(ticks, 100) << c.what;
    // A stop is never left without its start, even when the service was not seen stopped.
    EXPECT_EQ(state.CallsStartingWith("StopPolicyService").size(), 1u) << c.what;
    EXPECT_EQ(state.CallsStartingWith("StartPolicyService").size(), 1u) << c.what;
    if (c.end != kProgressEndRunning) {
      EXPECT_EQ(model.FailedStep(), c.step) << c.what;
      EXPECT_EQ(model.FailureCode(), c.failure) << c.what;
    }
  }
}

TEST_F(ServiceProgressModelTest, WithoutTheServiceInterfaceEveryRequestFails) {
  ServiceProgressModel model(service_);  // never created
  int ticks = 0;
  EXPECT_EQ(Run(model, &ticks), kProgressEndNotRunning);
  EXPECT_EQ(ticks, 100);
  EXPECT_TRUE(Failed(model.FailureCode()));
  EXPECT_EQ(model.FailedStep(), RestartStep::kStop);
}

// Esc (or the close box) after the stop request finishes the restart instead of leaving the
// service stopped: the run goes on until the service is seen running after its start.
TEST_F(ServiceProgressModelTest, EscapeNeverLeavesTheServiceStopped) {
  struct Case {
    const char* what;
    int stopPendingQueries;
    int escapeAfterTicks;
    int end;
    int ticks;  // ticks run when the run ended
    size_t stops, starts;
    uint32_t state;  // the service's state afterwards
  };
  const Case cases[] = {
      {"before the first tick", 0, 0, kProgressEndDismissed, 0, 0, 0, policy::kServiceRunning},
      // Stop pending for the queries of ticks 1-20, stopped at 21 (start), running at 22.
      {"while the service stops", 20, 5, kProgressEndRunning, 22, 1, 1, policy::kServiceRunning},
      {"after the start", 0, 3, kProgressEndRunning, 4, 1, 1, policy::kServiceRunning},
      {"with a service that does not stop in time", 1000, 5, kProgressEndNotRunning, 100, 1, 1,
       policy::kServiceStopPending},
  };
  for (const Case& c : cases) {
    policy::ScriptedState state = state_;
    state.serviceStopPendingQueries = c.stopPendingQueries;
    policy::ScriptedFactory factory(state);
    policy::PolicyServiceClient service;
    ASSERT_EQ(service.Create(factory), kFoldedOk);
    ServiceProgressModel model(service);
    model.Start();
    std::optional<int> end;
    int ticks = 0;
    while (!end && ticks < 1000) {
      if (ticks == c.escapeAfterTicks) {
        end = model.OnEscape();
        if (end) break;
        EXPECT_TRUE(model.RestartUnderWay()) << c.what;
      }
      ++ticks;
      end = model.OnTick();
    }
    ASSERT_TRUE(end) << c.what;
    EXPECT_EQ(*end, c.end) << c.what;
    EXPECT_EQ(ticks, c.ticks) << c.what;
    EXPECT_EQ(state.CallsStartingWith("StopPolicyService").size(), c.stops) << c.what;
    EXPECT_EQ(state.CallsStartingWith("StartPolicyService").size(), c.starts) << c.what;
    EXPECT_EQ(state.serviceStatus.currentState, c.state) << c.what;
    EXPECT_FALSE(model.RestartUnderWay()) << c.what;
    if (c.end == kProgressEndDismissed) {
      EXPECT_EQ(model.FailureCode(), kRestartCancelled) << c.what;
    }
  }
}

TEST_F(ServiceProgressModelTest, EscapeBeforeTheStopEndsWithTwoAndTheNextRunStartsAfresh) {
  ASSERT_EQ(service_.Create(factory_), kFoldedOk);
  ServiceProgressModel model(service_);
  model.Start();
  EXPECT_EQ(model.OnEscape(), std::optional<int>(kProgressEndDismissed));
  EXPECT_EQ(model.FailureCode(), kRestartCancelled);
  EXPECT_EQ(model.ticks(), 0);
  EXPECT_TRUE(state_.CallsStartingWith("StopPolicyService").empty());
  int ticks = 0;
  EXPECT_EQ(Run(model, &ticks), kProgressEndRunning);
  EXPECT_EQ(ticks, 100);
  EXPECT_EQ(state_.CallsStartingWith("StopPolicyService").size(), 1u);
}

}  // namespace
}  // namespace vardel::settings
