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
  ASSERT_EQ(service_.Create(factory_), 0);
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
    const char* failing;
    int end;
    HResult failure;
  };
  const Case cases[] = {
      // The service never stops: no start request; it still runs at the end.
      {"StopPolicyService", kProgressEndRunning, kSOk},
      // It stops but does not start again.
      {"StartPolicyService", kProgressEndNotRunning, kServiceNotRunning},
      // No status at all: the run does not claim that the service runs.
      {"GetPolicyServiceStatus", kProgressEndNotRunning, static_cast<HResult>(0x80070005u)},
  };
  for (const Case& c : cases) {
    policy::ScriptedState state = state_;
    state.failures[c.failing] = kEAccessDenied;
    policy::ScriptedFactory factory(state);
    policy::PolicyServiceClient service;
    ASSERT_EQ(service.Create(factory), 0);
    ServiceProgressModel model(service);
    int ticks = 0;
    EXPECT_EQ(Run(model, &ticks), c.end) << c.failing;
    EXPECT_EQ(ticks, 100) << c.failing;
    if (c.end != kProgressEndRunning) {
      EXPECT_EQ(model.FailureCode(), c.failure) << c.failing;
    }
  }
}

TEST_F(ServiceProgressModelTest, WithoutTheServiceInterfaceEveryRequestFails) {
  ServiceProgressModel model(service_);  // never created
  int ticks = 0;
  EXPECT_EQ(Run(model, &ticks), kProgressEndNotRunning);
  EXPECT_EQ(ticks, 100);
  EXPECT_TRUE(Failed(model.FailureCode()));
}

TEST_F(ServiceProgressModelTest, EscapeEndsWithTwoAndTheNextRunStartsAfresh) {
  ASSERT_EQ(service_.Create(factory_), 0);
  ServiceProgressModel model(service_);
  model.Start();
  for (int i = 0; i < 30; ++i) ASSERT_FALSE(model.OnTick());
  EXPECT_TRUE(model.stopIssued());
  EXPECT_EQ(model.OnEscape(), kProgressEndDismissed);
  EXPECT_EQ(model.FailureCode(), kRestartCancelled);
  EXPECT_EQ(model.ticks(), 0);
  EXPECT_FALSE(model.stopIssued());
  int ticks = 0;
  EXPECT_EQ(Run(model, &ticks), kProgressEndRunning);
  EXPECT_EQ(ticks, 100);
  EXPECT_EQ(state_.CallsStartingWith("StopPolicyService").size(), 2u);
}

}  // namespace
}  // namespace vardel::settings
