// The life cycle of the clock status between the runtime, the policy service and the next
// start: who changes the clock, when the service notices, what a new instance answers.
#include <cstdio>
#include <cstdlib>

#include "tests/native/component/engine_fixture.h"

namespace vardel::component {
namespace {

enum class Parent { kAccepts, kRejects };
enum class Service {
  kNone,    // no service runs
  kAtOnce,  // notices every clock move as it happens
  kLate,    // notices only after the runtime has answered (or ended)
};

struct LifeCase {
  const char* who;
  int64_t moveSeconds;  // the wall clock is moved by this much
  int32_t biasMove;     // a new zone, this many minutes of bias away (0: the zone stays)
  bool runtimeRuns;     // the change happens while the runtime runs (else after it ended)
  Parent parent;        // runtime rows: the answer on the wrong-time lock
  bool endedProperly;   // rows without a runtime: the last session ended with EndSession
  Service service;
  int32_t nextStart;    // the status a new instance answers after BeginSession
};

class ClockStatusLifeTest : public EngineTest {
 protected:
  int32_t Status(Engine* e) {
    int32_t status = 9;
    EXPECT_EQ(e->GetClockStatus(&status), kSOk);
    return status;
  }

  void Run(const LifeCase& c) {
    const int32_t id = AddKidsPc();
    std::unique_ptr<Engine> service;
    if (c.service != Service::kNone) {
      service = NewEngine();
      EXPECT_EQ(Status(service.get()), 0);
    }
    auto notice = [&] {
      if (c.service == Service::kAtOnce) Status(service.get());
    };
    int32_t session = 0;
    ASSERT_EQ(engine->BeginSession(id, clock.LocalNow(), &session), kSOk);
    EXPECT_EQ(Status(engine.get()), 0);
    Pass(600);
    ASSERT_EQ(engine->UpdateSession(session, clock.LocalNow()), kSOk);
    const int64_t sessionLastTime = clock.now;
    if (!c.runtimeRuns) {
      if (c.endedProperly) {
        ASSERT_EQ(engine->EndSession(session, clock.LocalNow()), kSOk);
      }
      engine.reset();
      Pass(600);
      if (c.service == Service::kNone) sense.monotonicMs = 5000;  // and a reboot
    }

    clock.Advance(c.moveSeconds);
    if (c.biasMove != 0) {
      sense.zone.id = c.who;
      sense.zone.biasMinutes += c.biasMove;
      sense.zone.standardBiasMinutes += c.biasMove;
    }
    notice();

    if (c.runtimeRuns) {
      const int32_t seen = Status(engine.get());
      EXPECT_EQ(seen, c.moveSeconds > 0 ? 1 : -1);
      const int64_t detected = clock.now;
      clock.now = sessionLastTime;  // the wrong-time lock puts the clock back
      notice();
      Pass(30);  // the parent takes 30 s
      if (c.parent == Parent::kAccepts) {
        clock.now = detected + 30;  // and the clock forward again after the password
        notice();
        if (seen < 0) {
          ASSERT_EQ(engine->AcceptClockChange(id), kSOk);  // kind 0
        } else {
          ASSERT_EQ(engine->EndSession(session, clock.LocalNow()), kSOk);  // kind 2
        }
        int32_t resync = 0;
        ASSERT_EQ(engine->BeginSession(id, clock.LocalNow(), &resync), kSOk);
        ASSERT_EQ(engine->BeginSession(id, clock.LocalNow(), &session), kSOk);
        EXPECT_EQ(Status(engine.get()), 0) << "no second lock after the acceptance";
        Pass(60);
        ASSERT_EQ(engine->UpdateSession(session, clock.LocalNow()), kSOk);
      }
      engine.reset();  // accepted: used on; rejected: the runtime ends
    }
    if (c.service == Service::kLate) Status(service.get());

    Pass(120);
    auto next = NewEngine();
    int32_t nextSession = 0;
    ASSERT_EQ(next->BeginSession(id, clock.LocalNow(), &nextSession), kSOk);
    EXPECT_EQ(Status(next.get()), c.nextStart);
  }
};

TEST_F(ClockStatusLifeTest, TheNextStartSeesOnlyAChangeThatStillStands) {
  constexpr int64_t kHours2 = 2 * 3600;
  constexpr bool kRunning = true, kOffline = false, kEnded = true, kCrashed = false;
  const LifeCase cases[] = {
      // The child moves the clock while the runtime runs; the runtime's own SetLocalTime calls
      // (back to the session time, forward after the password) reach the service too.
      {"forward, accepted", kHours2, 0, kRunning, Parent::kAccepts, kEnded, Service::kNone, 0},
      {"forward, accepted", kHours2, 0, kRunning, Parent::kAccepts, kEnded, Service::kAtOnce, 0},
      {"forward, accepted", kHours2, 0, kRunning, Parent::kAccepts, kEnded, Service::kLate, 0},
      {"forward, rejected", kHours2, 0, kRunning, Parent::kRejects, kEnded, Service::kNone, 0},
      {"forward, rejected", kHours2, 0, kRunning, Parent::kRejects, kEnded, Service::kAtOnce, 0},
      {"forward, rejected", kHours2, 0, kRunning, Parent::kRejects, kEnded, Service::kLate, 0},
      {"back, accepted", -kHours2, 0, kRunning, Parent::kAccepts, kEnded, Service::kNone, 0},
      {"back, accepted", -kHours2, 0, kRunning, Parent::kAccepts, kEnded, Service::kAtOnce, 0},
      {"back, accepted", -kHours2, 0, kRunning, Parent::kAccepts, kEnded, Service::kLate, 0},
      {"back, rejected", -kHours2, 0, kRunning, Parent::kRejects, kEnded, Service::kNone, 0},
      {"back, rejected", -kHours2, 0, kRunning, Parent::kRejects, kEnded, Service::kAtOnce, 0},
      {"back, rejected", -kHours2, 0, kRunning, Parent::kRejects, kEnded, Service::kLate, 0},
      // The child moves the clock while no runtime runs: the change stands, however the last
      // session ended.
      {"a day forward", 24 * 3600, 0, kOffline, Parent::kRejects, kEnded, Service::kAtOnce, 1},
      {"a day forward", 24 * 3600, 0, kOffline, Parent::kRejects, kCrashed, Service::kAtOnce, 1},
      {"back", -kHours2, 0, kOffline, Parent::kRejects, kEnded, Service::kNone, -1},
      {"back", -kHours2, 0, kOffline, Parent::kRejects, kCrashed, Service::kNone, -1},
      {"back", -kHours2, 0, kOffline, Parent::kRejects, kEnded, Service::kAtOnce, -1},
      // A zone moved while no instance runs (after a reboot) is found at the next start.
      {"zone east", 0, -600, kOffline, Parent::kRejects, kEnded, Service::kNone, 1},
      {"zone west", 0, 600, kOffline, Parent::kRejects, kCrashed, Service::kNone, -1},
      {"zone east", 0, -600, kOffline, Parent::kRejects, kEnded, Service::kAtOnce, 1},
  };
  const char* const services[] = {"no service", "service at once", "service late"};
  for (const LifeCase& c : cases) {
    SCOPED_TRACE(std::string(c.who) + (c.runtimeRuns ? "" : c.endedProperly ? ", ended" : ", crashed") +
                 ", " + services[static_cast<int>(c.service)]);
    engine.reset();  // every row on a fresh store
    std::system(("rm -f '" + StorePath() + "'*").c_str());
    clock.SetLocal(2026, 3, 2, 10, 0);
    sense = FakeClockSense();
    engine = NewEngine();
    Run(c);
  }
}

// The zone's rules as POSIX TZ strings, evaluated at the fake clock's time: each Windows zone a
// standard user may pick has an id of its own, as TZ is here.
class ZoneChangeTest : public EngineTest {
 protected:
  ZoneChangeTest() { env.clockSense = &zones; }

  void PassTime(int64_t seconds) {
    clock.Advance(seconds);
    zones.monotonicMs += seconds * 1000;
  }
  // A start after a reboot: a new instance, the monotonic clock counting again.
  std::unique_ptr<Engine> Reboot() {
    engine.reset();
    zones.monotonicMs = 5000;
    return NewEngine();
  }
  int32_t Status(Engine* e) {
    int32_t status = 9;
    EXPECT_EQ(e->GetClockStatus(&status), kSOk);
    return status;
  }
  void FreshStoreAt(int month, int day, int hour, int minute) {
    engine.reset();
    for (const char* extra : {"", "-wal", "-shm"}) std::remove((StorePath() + extra).c_str());
    clock.now = DayNumber(2026, month, day) * 86400 + hour * 3600 + minute * 60;
    zones.monotonicMs = 1000000;
  }

  ProcessZoneClockSense zones{&clock};
};

// A new zone moves local time when its bias in force differs at that instant, whether or not
// its standard bias does; a zone's own daylight-saving transition moves nothing. Each row runs
// twice: the switch seen by a running instance, and found at the next start when nothing ran;
// after more time (across the new zone's transitions) a later start answers the same.
TEST_F(ZoneChangeTest, ANewZoneIsAChangeWhenItsBiasInForceDiffers) {
  const char* const kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
  const char* const kWestAfrica = "WAT-1";
  const char* const kSydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";
  const char* const kBrisbane = "AEST-10";
  const char* const kMountain = "MST7MDT,M3.2.0,M11.1.0";
  const char* const kArizona = "MST7";
  const char* const kNewYork = "EST5EDT,M3.2.0,M11.1.0";
  constexpr int64_t kDay = 86400;
  const struct {
    const char* name;
    const char* from;
    const char* to;
    int month, day, hour, minute;  // when (UTC, 2026)
    int64_t later;                 // seconds that pass after the switch
    int32_t expected;
  } cases[] = {
      {"Central Europe to West Africa in summer", kCentralEurope, kWestAfrica, 7, 1, 10, 0, kDay, -1},
      {"West Africa to Central Europe in summer", kWestAfrica, kCentralEurope, 7, 1, 10, 0, kDay, 1},
      {"Central Europe to West Africa in winter", kCentralEurope, kWestAfrica, 1, 15, 10, 0, kDay, 0},
      {"Sydney to Brisbane in Sydney's summer", kSydney, kBrisbane, 1, 15, 2, 0, kDay, -1},
      {"Brisbane to Sydney in Sydney's summer", kBrisbane, kSydney, 1, 15, 2, 0, kDay, 1},
      // Sydney's own transition on 4 October comes after the switch.
      {"Brisbane to Sydney in winter, then spring", kBrisbane, kSydney, 7, 1, 2, 0, 100 * kDay, 0},
      {"Mountain to Arizona in summer", kMountain, kArizona, 7, 1, 18, 0, kDay, -1},
      {"Arizona to Mountain in winter", kArizona, kMountain, 1, 15, 18, 0, 200 * kDay, 0},
      {"Central Europe to New York", kCentralEurope, kNewYork, 1, 15, 10, 0, kDay, -1},
      {"Central Europe's own spring transition", kCentralEurope, kCentralEurope, 3, 29, 0, 30,
       3600, 0},
      {"Central Europe's own autumn transition", kCentralEurope, kCentralEurope, 10, 25, 0, 30,
       3600, 0},
      {"New York's own autumn transition", kNewYork, kNewYork, 11, 1, 5, 30, kDay, 0},
  };
  for (const auto& c : cases) {
    for (bool running : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (running ? ", running" : ", while nothing ran"));
      FreshStoreAt(c.month, c.day, c.hour, c.minute);
      testing::ScopedTimeZone from(c.from);
      engine = NewEngine();
      ASSERT_EQ(Status(engine.get()), 0);
      if (!running) engine.reset();
      testing::ScopedTimeZone to(c.to);
      PassTime(60);
      if (!running) engine = Reboot();
      EXPECT_EQ(Status(engine.get()), c.expected);
      PassTime(c.later);
      EXPECT_EQ(Status(engine.get()), c.expected);
      engine = Reboot();
      EXPECT_EQ(Status(engine.get()), c.expected) << "at a later start";
    }
  }
}

// A store from before zone ids kept the standard bias alone (`zone_bias`); it is compared by
// that once, as then, and the zone found then is kept with its id from there on.
TEST_F(ZoneChangeTest, AStoreThatKeptOnlyTheStandardBiasIsReadAsBefore) {
  const struct {
    const char* name;
    int64_t storedBias;  // zone_bias
    const char* now;     // the zone at the next start (1 July 2026)
    int32_t expected;
  } cases[] = {
      {"the same standard bias", -60, "CET-1CEST,M3.5.0,M10.5.0/3", 0},
      {"the same standard bias, another zone: not known then", -60, "WAT-1", 0},
      {"another standard bias", -60, "EST5EDT,M3.2.0,M11.1.0", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshStoreAt(7, 1, 10, 0);
    testing::ScopedTimeZone zone(c.now);
    engine = NewEngine();
    AddKidsPc();
    ASSERT_EQ(engine->store().Exec("DELETE FROM settings WHERE key = 'zone'"), kSOk);
    ASSERT_EQ(engine->store().Exec(("INSERT OR REPLACE INTO settings(key, value)"
                                    " VALUES('zone_bias', " + std::to_string(c.storedBias) + ")")
                                       .c_str()),
              kSOk);
    engine = Reboot();
    int32_t session = 0;
    ASSERT_EQ(engine->BeginSession(1, clock.LocalNow(), &session), kSOk);
    EXPECT_EQ(Status(engine.get()), c.expected);
    if (c.expected != 0) continue;
    // Kept with its id now: a switch to West Africa in summer is found at the next start.
    testing::ScopedTimeZone westAfrica(std::string(c.now) == "WAT-1"
                                           ? "CET-1CEST,M3.5.0,M10.5.0/3" : "WAT-1");
    PassTime(60);
    engine = Reboot();
    EXPECT_NE(Status(engine.get()), 0);
  }
}

}  // namespace
}  // namespace vardel::component
