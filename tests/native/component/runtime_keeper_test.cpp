// The keep-running decisions, run against a model of the sessions and of the runtime processes
// the keeper starts there, on a virtual clock; and the beat message.
#include "component/runtime_keeper.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "common/policy/runtime_beat.h"

namespace vardel::component {
namespace {

constexpr int64_t kBeatMs = 30000;  // the runtime's accounting beat

// Sessions and the runtimes started there. Each runtime lives lifetimeMs after its start
// (forever when negative) and beats at its start and every 30 s after, for beatsForMs (as long
// as it lives when negative). Runtime ends and beats reach the keeper as they happen, as the
// service's wait hands them over; Step runs after each such fact and when the time it asked for
// has come, never otherwise, so a wake time the keeper forgets shows as a start that never
// comes. Ends asked for by the keeper arrive 100 ms later, as a process handle signals.
class Simulation : public SessionPlatform {
 public:
  struct Session {
    bool active = true;
    bool listed = true;
    int64_t lifetimeMs = -1;
    int64_t beatsForMs = -1;
    HResult startFailure = kSOk;
  };
  struct Start {
    int64_t atMs;
    bool mayAdopt;
  };

  // The beat channel listens from the start unless told.
  explicit Simulation(bool listening = true) {
    if (listening) keeper.OnBeatChannel(true, 0);
  }

  HResult StartRuntime(uint32_t id, bool mayAdopt) override {
    starts[id].push_back({now, mayAdopt});
    const Session& s = sessions[id];
    if (Failed(s.startFailure)) return s.startFailure;
    runtimes[id] = {now, s.lifetimeMs < 0 ? -1 : now + s.lifetimeMs, now, s.beatsForMs};
    return kSOk;
  }
  void EndRuntime(uint32_t id) override {
    ends[id].push_back(now);
    runtimes[id].endsMs = now + 100;
  }

  // The runtime of the session is ended by the user (the Task Manager's End task).
  void Kill(uint32_t id) { runtimes[id].endsMs = now; }
  // A session notification: the keeper lists the sessions again.
  void SessionsChanged() { changed_ = true; }

  void RunUntil(int64_t untilMs) {
    for (; now < untilMs; now += 100) {
      bool fact = changed_;
      if (changed_) {
        std::vector<SessionFacts> list;
        for (const auto& [id, s] : sessions) {
          if (s.listed) list.push_back({id, s.active});
        }
        keeper.OnSessions(now, list);
        changed_ = false;
      }
      for (auto it = runtimes.begin(); it != runtimes.end();) {
        Runtime& r = it->second;
        if (r.endsMs >= 0 && now >= r.endsMs) {
          keeper.OnRuntimeEnded(it->first, now);
          it = runtimes.erase(it);
          fact = true;
          continue;
        }
        if (now >= r.nextBeatMs && (r.beatsForMs < 0 || now - r.startedMs <= r.beatsForMs)) {
          keeper.OnBeat(it->first, now);
          r.nextBeatMs += kBeatMs;
          fact = true;
        }
        ++it;
      }
      if (fact || now >= wakeMs_) wakeMs_ = keeper.Step(*this, now);
    }
  }

  std::vector<int64_t> StartTimes(uint32_t id) {
    std::vector<int64_t> times;
    for (const Start& s : starts[id]) times.push_back(s.atMs);
    return times;
  }

  RuntimeKeeper keeper;
  int64_t now = 0;
  std::map<uint32_t, Session> sessions;
  std::map<uint32_t, std::vector<Start>> starts;
  std::map<uint32_t, std::vector<int64_t>> ends;  // asked for by the keeper (frozen)

 private:
  struct Runtime {
    int64_t startedMs;
    int64_t endsMs;
    int64_t nextBeatMs;
    int64_t beatsForMs;
  };
  std::map<uint32_t, Runtime> runtimes;
  bool changed_ = true;
  int64_t wakeMs_ = 0;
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
      {"logon: started at once, once", -1, kSOk, 300000, {0}},
      {"cannot start: 2, 4, 8, 16 s apart", -1, static_cast<HResult>(0x800703F0u), 40000,
       {0, 2000, 6000, 14000, 30000}},
      {"ends right after each start: the same back-off", 500, kSOk, 40000,
       {0, 2000, 6000, 14000, 30000}},
      {"ended after a long run: back at once, every time", 20000, kSOk, 70000,
       {0, 20000, 40000, 60000}},
      {"back-off stops growing at a minute", -1, kEFail, 400000,
       {0, 2000, 6000, 14000, 30000, 62000, 122000, 182000, 242000, 302000, 362000}},
  };
  for (const Case& c : cases) {
    Simulation::Session session;
    session.lifetimeMs = c.lifetimeMs;
    session.startFailure = c.startFailure;
    Simulation sim;
    sim.sessions[1] = session;
    sim.RunUntil(c.untilMs);
    EXPECT_EQ(sim.StartTimes(1), c.starts) << c.name;
    EXPECT_TRUE(sim.ends[1].empty()) << c.name << ": a beating runtime was taken for frozen";
  }
}

TEST(RuntimeKeeper, EndedByTheUserIsRestartedAtOnceAndFailuresAreForgotten) {
  Simulation sim;
  sim.sessions[1] = {};
  sim.sessions[1].startFailure = kEFail;
  sim.RunUntil(7000);  // starts at 0, 2, 6 s fail
  EXPECT_EQ(sim.keeper.Failures(1), 3);
  sim.sessions[1].startFailure = kSOk;
  sim.RunUntil(40000);  // started at 14 s, runs on
  EXPECT_EQ(sim.keeper.Failures(1), 0) << "a runtime that kept running ends the streak";
  sim.Kill(1);                     // ended from the Task Manager
  sim.sessions[1].lifetimeMs = 0;  // and the next ones end at once
  sim.RunUntil(50000);
  EXPECT_EQ(sim.StartTimes(1), (Times{0, 2000, 6000, 14000, 40000, 42000, 46000}))
      << "back at once, then the back-off of a runtime that cannot stay up";
}

TEST(RuntimeKeeper, OnlyActiveLoggedOnSessions) {
  Simulation sim;
  sim.sessions[1] = {};
  sim.sessions[2].active = false;  // switched away from (fast user switching)
  sim.keeper.OnLogoff(4);
  sim.sessions[4] = {};  // logging off: still listed, runtime gone
  sim.RunUntil(10000);
  EXPECT_EQ(sim.StartTimes(1), (Times{0}));
  EXPECT_TRUE(sim.starts[2].empty());
  EXPECT_TRUE(sim.starts[4].empty()) << "never for a session that logged off";

  sim.sessions[2].active = true;
  sim.SessionsChanged();
  sim.keeper.OnLogon(4);  // the same id logged on again
  sim.sessions[5] = {};   // a new session
  sim.RunUntil(12000);
  EXPECT_EQ(sim.StartTimes(2), (Times{10000}));
  EXPECT_EQ(sim.StartTimes(4), (Times{10000}));
  EXPECT_EQ(sim.StartTimes(5), (Times{10000}));
  // Only the sessions of the first list (there when the service started) may adopt a runtime
  // an earlier run of the service started, and only at their first start.
  EXPECT_TRUE(sim.starts[1][0].mayAdopt);
  EXPECT_TRUE(sim.starts[2][0].mayAdopt);
  EXPECT_FALSE(sim.starts[4][0].mayAdopt) << "adoption ends at a logon";
  EXPECT_FALSE(sim.starts[5][0].mayAdopt);
  sim.Kill(1);
  sim.RunUntil(12100);
  ASSERT_EQ(sim.starts[1].size(), 2u);
  EXPECT_FALSE(sim.starts[1][1].mayAdopt);
}

TEST(RuntimeKeeper, AGoneSessionIsForgottenOnceItsRuntimeHasEnded) {
  Simulation sim;
  sim.sessions[1] = {};
  sim.sessions[1].startFailure = kEFail;
  sim.RunUntil(7000);
  EXPECT_EQ(sim.keeper.Failures(1), 3);
  sim.sessions[1].listed = false;
  sim.SessionsChanged();
  sim.RunUntil(9000);
  EXPECT_EQ(sim.keeper.Failures(1), 0);
  sim.sessions[1] = {};  // a new session with the same id
  sim.SessionsChanged();
  sim.RunUntil(9200);
  EXPECT_EQ(sim.StartTimes(1).back(), 9000) << "no back-off left from the old session";

  // Not listed while its runtime is still held: nothing new is started when it shows again.
  sim.sessions[1].listed = false;
  sim.SessionsChanged();
  sim.RunUntil(9400);
  sim.sessions[1].listed = true;
  sim.SessionsChanged();
  sim.RunUntil(20000);
  EXPECT_EQ(sim.StartTimes(1).size(), 4u) << "a second runtime beside the held one";
}

TEST(RuntimeKeeper, AFrozenRuntimeIsEndedAndAnotherStartedAtOnce) {
  struct Case {
    const char* name;
    int64_t beatsForMs;        // each runtime's; -1 as long as it lives
    int64_t inactiveFromMs;    // the session disconnected in [from, to); -1 never
    int64_t inactiveToMs;
    int64_t listeningFromMs;   // the beat channel listens from then on
    int64_t untilMs;
    Times ends;                // by the keeper, frozen
    Times starts;
  };
  const Case cases[] = {
      {"beats every 30 s: never ended", -1, -1, -1, 0, 600000, {}, {0}},
      {"beats at its start only: ended 90 s after, each time", 0, -1, -1, 0, 200000,
       {90000, 180100}, {0, 90100, 180200}},
      {"stops beating at 100 s: ended 90 s after its last beat", 100000, -1, -1, 0, 200000,
       {180000}, {0, 180100}},
      {"a disconnected session's silence does not count", 0, 60000, 300000, 0, 400000,
       {390000}, {0, 390100}},
      {"no channel, no judgement: counted from when it listens", 0, -1, -1, 200000, 300000,
       {290000}, {0, 290100}},
  };
  for (const Case& c : cases) {
    Simulation sim(/*listening=*/c.listeningFromMs == 0);
    sim.sessions[1].beatsForMs = c.beatsForMs;
    std::multimap<int64_t, std::function<void()>> changes;  // in the order of their times
    if (c.listeningFromMs > 0) {
      changes.emplace(c.listeningFromMs, [&] { sim.keeper.OnBeatChannel(true, sim.now); });
    }
    if (c.inactiveFromMs >= 0) {
      changes.emplace(c.inactiveFromMs, [&] { sim.sessions[1].active = false; });
      changes.emplace(c.inactiveToMs, [&] { sim.sessions[1].active = true; });
    }
    for (const auto& [ms, change] : changes) {
      sim.RunUntil(ms);
      change();
      sim.SessionsChanged();
    }
    sim.RunUntil(c.untilMs);
    EXPECT_EQ(sim.ends[1], c.ends) << c.name;
    EXPECT_EQ(sim.StartTimes(1), c.starts) << c.name;
    EXPECT_EQ(sim.keeper.Failures(1), 0) << c.name << ": a frozen runtime is no failed start";
  }
}

TEST(RuntimeKeeper, AnswersTheServiceAboutBeatsAndActiveSessions) {
  Simulation sim;
  sim.sessions[1] = {};               // beats at 0, 30, 60 s...
  sim.sessions[2].active = false;     // disconnected: nothing started, no beat
  sim.sessions[3].lifetimeMs = 40000;  // beat at 0 and 30 s, ended at 40 s...
  sim.RunUntil(39000);
  sim.sessions[3].startFailure = kEFail;  // ...and cannot be started again
  sim.RunUntil(50000);
  sim.keeper.OnBeat(2, 50000);  // no runtime held there: counts for nothing

  const RuntimeBeats& beats = sim.keeper;
  struct Case {
    const char* name;
    uint32_t session;
    int64_t withinMs;
    bool beat;
  };
  const Case cases[] = {
      {"beat at 30 s, asked at 50 s within 20 s", 1, 20000, true},
      {"not within 19.9 s", 1, 19900, false},
      {"the ended runtime's last beat still answers", 3, 20000, true},
      {"nothing held: a beat counts for nothing", 2, 60000, false},
      {"an unknown session", 7, 60000, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(beats.RuntimeBeatWithin(c.session, 50000, c.withinMs), c.beat) << c.name;
  }
  EXPECT_EQ(beats.ActiveSessions(), (std::vector<uint32_t>{1, 3}));
  EXPECT_TRUE(beats.SessionActive(1));
  EXPECT_FALSE(beats.SessionActive(2));

  sim.keeper.OnLogoff(1);
  EXPECT_FALSE(beats.SessionActive(1));
  EXPECT_FALSE(beats.RuntimeBeatWithin(1, 50000, 60000)) << "beats are forgotten at a logoff";
  EXPECT_EQ(beats.ActiveSessions(), (std::vector<uint32_t>{3}));
}

// A runtime ended again and again before its first counted minute beats at every start: its
// beats show it alive to the keeper, but only a runtime that ran 90 s counts the day.
TEST(RuntimeKeeper, OnlyBeatsOfARuntimeThatRan90SecondsShowCounting) {
  Simulation sim;
  sim.sessions[1] = {};                // beats at 0, 30, 60, 90, 120 s...
  sim.sessions[2].lifetimeMs = 80000;  // ended at 80 s, again and again
  const RuntimeBeats& beats = sim.keeper;
  sim.RunUntil(89900);
  EXPECT_TRUE(beats.RuntimeBeatWithin(1, 89900, 30000));
  EXPECT_FALSE(beats.RuntimeCountedWithin(1, 89900, 89900)) << "no beat at 90 s yet";
  sim.RunUntil(300000);
  EXPECT_TRUE(beats.RuntimeBeatWithin(2, 300000, 60000));
  EXPECT_FALSE(beats.RuntimeCountedWithin(2, 300000, 300000));
  EXPECT_TRUE(beats.RuntimeCountedWithin(1, 300000, 30000));
  sim.keeper.OnLogoff(1);
  EXPECT_FALSE(beats.RuntimeCountedWithin(1, 300000, 300000)) << "forgotten at a logoff";
}

// Ends the keeper did not ask for are told apart from its own (a frozen runtime's).
TEST(RuntimeKeeper, TellsARuntimeEndedFromOutsideFromOneItEnded) {
  Simulation sim;
  sim.sessions[1] = {};
  sim.sessions[2].beatsForMs = 20000;  // each copy stops beating: ended by the keeper
  sim.RunUntil(60000);
  sim.Kill(1);
  sim.RunUntil(200000);
  const RuntimeBeats& beats = sim.keeper;
  ASSERT_FALSE(sim.ends[2].empty());
  EXPECT_TRUE(beats.RuntimeEndedWithin(1, 200000, 140000));
  EXPECT_FALSE(beats.RuntimeEndedWithin(1, 200000, 139000)) << "ended at 60 s";
  EXPECT_FALSE(beats.RuntimeEndedWithin(2, 200000, 200000)) << "the keeper's own end";
  sim.keeper.OnLogon(1);
  EXPECT_FALSE(beats.RuntimeEndedWithin(1, 200000, 200000)) << "forgotten at a logon";
}

TEST(RuntimeBeat, MessageLayoutAndWhatIsNoBeat) {
  const policy::RuntimeBeatMessage beat = policy::EncodeRuntimeBeat();
  EXPECT_EQ(beat, (policy::RuntimeBeatMessage{'V', 'R', 'B', 'T', 1, 0, 0, 0}));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool isBeat;
  };
  const Case cases[] = {
      {"the beat", {'V', 'R', 'B', 'T', 1, 0, 0, 0}, true},
      {"short", {'V', 'R', 'B', 'T', 1, 0, 0}, false},
      {"long", {'V', 'R', 'B', 'T', 1, 0, 0, 0, 0}, false},
      {"another magic", {'V', 'R', 'B', 't', 1, 0, 0, 0}, false},
      {"version 2", {'V', 'R', 'B', 'T', 2, 0, 0, 0}, false},
      {"version 256", {'V', 'R', 'B', 'T', 0, 1, 0, 0}, false},
      {"reserved set", {'V', 'R', 'B', 'T', 1, 0, 0, 1}, false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(policy::IsRuntimeBeat(c.bytes.data(), c.bytes.size()), c.isBeat) << c.name;
  }
  EXPECT_FALSE(policy::IsRuntimeBeat(nullptr, policy::kRuntimeBeatSize));
}

}  // namespace
}  // namespace vardel::component
