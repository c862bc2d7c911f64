// The keep-running decisions, run against a model of the sessions and their runtime processes
// polled every two seconds.
#include "component/runtime_keeper.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace vardel::component {
namespace {

// Sessions whose runtime lives `lifetimeMs` after each start (forever when negative).
class FakePlatform : public SessionPlatform {
 public:
  struct Session {
    bool active = true;
    bool listed = true;
    bool otherRuntime = false;  // a runtime we did not start (the start-up check, say)
    int64_t runtimeEndsMs = 0;  // of ours; < now means not running; -1 forever
  };
  HResult Sessions(std::vector<SessionSnapshot>* out) override {
    if (Failed(snapshotFailure)) return snapshotFailure;
    out->clear();
    for (const auto& [id, s] : sessions) {
      if (!s.listed) continue;
      const bool ours = s.runtimeEndsMs < 0 || s.runtimeEndsMs > now;
      out->push_back({id, s.active, ours || s.otherRuntime});
    }
    return kSOk;
  }
  HResult StartRuntime(uint32_t id) override {
    starts[id].push_back(now);
    if (Failed(startFailure)) return startFailure;
    sessions[id].runtimeEndsMs = lifetimeMs < 0 ? -1 : now + lifetimeMs;
    return kSOk;
  }
  // Polls every two seconds up to (not including) untilMs.
  void RunUntil(RuntimeKeeper& keeper, int64_t untilMs) {
    for (; now < untilMs; now += 2000) keeper.Poll(*this, now);
  }
  int64_t now = 0;
  int64_t lifetimeMs = -1;
  HResult startFailure = kSOk;
  HResult snapshotFailure = kSOk;
  std::map<uint32_t, Session> sessions;
  std::map<uint32_t, std::vector<int64_t>> starts;
};

using Times = std::vector<int64_t>;

TEST(RuntimeKeeper, StartsAndRetriesWithBackoff) {
  struct Case {
    const char* name;
    int64_t lifetimeMs;  // of each runtime started; -1 forever
    HResult startFailure;
    int64_t untilMs;
    Times starts;
  };
  const Case cases[] = {
      {"logon: started at the first poll, once", -1, kSOk, 30000, {0}},
      {"cannot start: 2, 4, 8, 16 s apart", -1, static_cast<HResult>(0x800703F0u), 40000,
       {0, 2000, 6000, 14000, 30000}},
      {"ends right after each start: the same back-off", 500, kSOk, 40000,
       {0, 2000, 6000, 14000, 30000}},
      {"ended after a long run: back at the next poll, every time", 20000, kSOk, 70000,
       {0, 20000, 40000, 60000}},
      {"back-off stops growing at a minute", -1, kEFail, 400000,
       {0, 2000, 6000, 14000, 30000, 62000, 122000, 182000, 242000, 302000, 362000}},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.sessions[1] = {};
    platform.lifetimeMs = c.lifetimeMs;
    platform.startFailure = c.startFailure;
    RuntimeKeeper keeper;
    platform.RunUntil(keeper, c.untilMs);
    EXPECT_EQ(platform.starts[1], c.starts) << c.name;
  }
}

TEST(RuntimeKeeper, EndedByTheUserIsRestartedWithinAPollAndFailuresAreForgotten) {
  FakePlatform platform;
  platform.sessions[1] = {};
  platform.startFailure = kEFail;
  RuntimeKeeper keeper;
  platform.RunUntil(keeper, 7000);  // starts at 0, 2, 6 s fail
  EXPECT_EQ(keeper.Failures(1), 3);
  platform.startFailure = kSOk;
  platform.RunUntil(keeper, 40000);  // started at 14 s, runs on
  EXPECT_EQ(keeper.Failures(1), 0) << "a runtime that kept running ends the streak";
  platform.sessions[1].runtimeEndsMs = 40001;  // ended from the Task Manager
  platform.RunUntil(keeper, 50000);
  EXPECT_EQ(platform.starts[1], (Times{0, 2000, 6000, 14000, 42000}));
}

TEST(RuntimeKeeper, OnlyActiveLoggedOnSessionsWithoutAnyRuntime) {
  FakePlatform platform;
  platform.sessions[1] = {};
  platform.sessions[2].active = false;       // switched away from (fast user switching)
  platform.sessions[3].otherRuntime = true;  // the start-up check runs there
  RuntimeKeeper keeper;
  keeper.OnLogoff(4);
  platform.sessions[4] = {};  // logging off: still listed, runtime gone
  platform.RunUntil(keeper, 10000);
  EXPECT_EQ(platform.starts[1], (Times{0}));
  EXPECT_TRUE(platform.starts[2].empty());
  EXPECT_TRUE(platform.starts[3].empty());
  EXPECT_TRUE(platform.starts[4].empty()) << "never for a session that logged off";

  platform.sessions[2].active = true;
  platform.sessions[3].otherRuntime = false;  // the check ended
  keeper.OnLogon(4);                          // the same id logged on again
  platform.RunUntil(keeper, 12000);
  EXPECT_EQ(platform.starts[2], (Times{10000}));
  EXPECT_EQ(platform.starts[3], (Times{10000}));
  EXPECT_EQ(platform.starts[4], (Times{10000}));
}

TEST(RuntimeKeeper, AGoneSessionIsForgottenAndAFailedSnapshotStartsNothing) {
  FakePlatform platform;
  platform.sessions[1] = {};
  platform.startFailure = kEFail;
  RuntimeKeeper keeper;
  platform.RunUntil(keeper, 7000);
  EXPECT_EQ(keeper.Failures(1), 3);
  platform.sessions[1].listed = false;
  platform.RunUntil(keeper, 9000);
  EXPECT_EQ(keeper.Failures(1), 0);
  platform.startFailure = kSOk;
  platform.sessions[1].listed = true;  // a new session with the same id
  platform.snapshotFailure = kEFail;
  platform.RunUntil(keeper, 11000);
  EXPECT_EQ(platform.starts[1].size(), 3u);
  platform.snapshotFailure = kSOk;
  platform.RunUntil(keeper, 13000);
  EXPECT_EQ(platform.starts[1].back(), 12000) << "no back-off left from the old session";
}

}  // namespace
}  // namespace vardel::component
