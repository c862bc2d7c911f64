// The life cycle of the clock status between the runtime, the policy service and the next
// start: who changes the clock, when the service notices, what a new instance answers.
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
  int32_t biasMove;     // the zone's standard bias moves by this many minutes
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
    sense.biasMinutes += c.biasMove;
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

}  // namespace
}  // namespace vardel::component
