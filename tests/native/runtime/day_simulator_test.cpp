/*
 * Feeds the day simulator short scenarios as text and checks its exit code and what it prints. A
 * run ends with 0 when the expectations hold, 1 when some fail and 2 when a line cannot be carried
 * out. Scenarios set up an account and a time, start the runtime, move the clock by ticks of 30
 * seconds and look for words in the output. Most runs use the scripted component; one test uses
 * the real store in a folder of the simulator's own.
 */
#include "tools/day_simulator/day_simulator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace vardel::simulator {
namespace {

// Makes a new simulator for each text, so nothing carries over between runs. The output is
// replaced, not added to.
int RunScenario(const std::string& text, std::string* output,
                ComponentKind kind = ComponentKind::kScripted) {
  std::ostringstream out;
  std::istringstream in(text);
  DaySimulator simulator(out, kind);
  const int code = simulator.Run(in);
  *output = out.str();
  return code;
}

TEST(DaySimulatorTest, ExitCodesFollowExpectationsAndErrors) {
  const std::string day =
      "timezone CET-1CEST,M3.5.0,M10.5.0/3\n"
      "account limit weekday 120\n"
      "at 2026-12-15 10:00\n"
      "start\n"
      "tick 3\n";
  std::string out;
  // Three ticks from 10:00 end at 10:01:30, the tick that reports the first minute.
  EXPECT_EQ(RunScenario(day + "expect 10:01:30 tick request=none\n", &out), 0) << out;
  EXPECT_NE(out.find("Tue 2026-12-15 10:00:00 start status=0 timers=on\n"), std::string::npos);
  EXPECT_NE(out.find("  call SetSessionMinutes(1,1)\n"), std::string::npos);
  EXPECT_NE(out.find("end: 0 expectation(s) failed\n"), std::string::npos);

  // A failed expectation does not end the run: both are reported, with their line numbers, and
  // counted at the end.
  EXPECT_EQ(RunScenario(day + "expect request=lock\nexpect-not SetSessionMinutes\n", &out), 1);
  EXPECT_NE(out.find("FAILED line 6: expected \"request=lock\""), std::string::npos) << out;
  EXPECT_NE(out.find("FAILED line 7: did not expect \"SetSessionMinutes\""), std::string::npos);
  EXPECT_NE(out.find("end: 2 expectation(s) failed"), std::string::npos);

  for (const char* bad : {"advance 3 weeks", "close 0 0", "at 2026-02-30 10:00", "frobnicate",
                          "account limit weekday many", "accept-clock x",
                          "advance 9223372036854775807 hours", "advance 9000 hours"}) {
    EXPECT_EQ(RunScenario(day + bad + "\n", &out), 2) << bad;
    EXPECT_NE(out.find("error: line 6: "), std::string::npos) << out;
  }
}

TEST(DaySimulatorTest, FieldExpectationsStateAndCloseIfOpen) {
  // 16 minutes left at 10:00: the warning of 15 comes at the second minute.
  const std::string day =
      "account limit weekday 16\n"
      "at 2026-12-15 10:00\n"
      "start\n"
      "close-if-open 0 0\n"
      "expect close-if-open none\n"
      "tick 4\n"
      "expect request=warn15\n"
      "close-if-open 0 15\n"
      "expect close choice=0 minutesLeft=15\n"
      "state\n";
  std::string out;
  struct Case {
    const char* check;
    int code;
  } cases[] = {
      {"expect-fields remainingMinutes=15 lastWarning=15 phase=0", 0},
      {"expect-fields lastWarning=15 usedMinutes=1", 0},
      // Whole words only: 1 is not 15, and the fields must share one line.
      {"expect-fields lastWarning=1", 1},
      {"expect-fields phase=0 minutesLeft=15", 1},
      {"expect-not-fields lastWarning=1", 0},
      {"expect-not-fields remainingMinutes=15", 1},
  };
  // The last command before each check is "state", so the fields are looked for in its output.
  // There, one minute of 16 is used and 15 are left.
  for (const Case& c : cases) {
    EXPECT_EQ(RunScenario(day + c.check + "\n", &out), c.code) << c.check << "\n" << out;
  }
  // A field needs a name and a value joined by "=", and close-if-open needs both its numbers.
  for (const char* bad : {"expect-fields", "expect-fields phase", "expect-fields =0",
                          "close-if-open 0"}) {
    EXPECT_EQ(RunScenario(day + bad + "\n", &out), 2) << bad;
  }
}

TEST(DaySimulatorTest, TheRealStoreRunsInAFolderOfItsOwnRemovedAtTheEnd) {
  const std::string day =
      "timezone CET-1CEST,M3.5.0,M10.5.0/3\n"
      "account limit weekday 120\n"
      "at 2026-12-15 10:00\n"
      "start\n"
      "tick 3\n"
      "expect call SetSessionMinutes(1,1)\n"
      "store\n"
      "expect usedMinutesToday=1\n";
  // Kept outside the block, so that the path can still be checked once the simulator is gone.
  std::string folder;
  {
    std::ostringstream out;
    DaySimulator simulator(out, ComponentKind::kStore);
    folder = simulator.storeFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(std::filesystem::exists(folder + "/policy.db"));
    // Setting the wall clock back without the monotonic clock is a change the store sees.
    std::istringstream in(day + "time 09:00\nclock-status -1\n");
    EXPECT_EQ(simulator.Run(in), 0) << out.str();
  }
  // The simulator is destroyed at the end of the block, and its folder goes with it.
  EXPECT_FALSE(std::filesystem::exists(folder));

  std::string out;
  for (const char* line : {"account none", "clock-status 1", "used 0"}) {
    EXPECT_EQ(RunScenario(day + line + "\n", &out, ComponentKind::kStore), 2) << line;
    EXPECT_NE(out.find("error: line 9: " + std::string(line) +
                       " cannot be expressed against the store"),
              std::string::npos)
        << out;
  }
}

TEST(DaySimulatorTest, ExpectationsLookOnlyAtTheLastCommandsOutput) {
  std::string out;
  // "start status" was printed by an earlier command, so it must not be found. The second
  // expectation still sees the output of "state", since the expectation before it does not count
  // as a command.
  EXPECT_EQ(RunScenario("at 2026-12-15 10:00\nstart\nstate\nexpect-not start status\n"
                        "expect phase=0\n",
                        &out),
            0)
      << out;
}

TEST(DaySimulatorTest, TicksWaitWhileADialogIsOpenAndStopAfterALock) {
  std::string out;
  const std::string scenario =
      "account limit weekday 120\n"
      "at 2026-12-15 10:00\n"
      "used 119\n"
      "start\n"
      "advance 10 minutes\n"
      "expect 10:00:30 tick request=warn1\n"
      "expect-not 10:01:00 tick\n"
      "close 0 0\n"
      "advance 10 minutes\n"
      "expect 10:11:00 tick request=lock\n"
      "expect-not 10:11:30 tick\n"
      "close 0 1\n"
      "expect timers=off\n"
      "advance 10 minutes\n"
      "expect-not tick\n";
  // One minute is left, so the first tick warns at 10:00:30. The dialog holds back the ticks while
  // the clock runs on to 10:10:00. After the close the second tick comes at 10:10:30 and the third
  // at 10:11:00; that one completes the minute and locks. Closing the lock without a grant leaves
  // the timers off.
  EXPECT_EQ(RunScenario(scenario, &out), 0) << out;
}

}  // namespace
}  // namespace vardel::simulator
