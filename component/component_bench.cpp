// Measures the component over a real store file: the median cost of one accounting tick's
// calls, of GetClockStatus (asked every second), of opening a store with its damage checks, of
// the usage history a chart asks for, and the store's size after a simulated year of daily use. Prints figures; it is not a test.
//   component_bench [FOLDER]   (default: the current folder)
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/base/clock.h"
#include "component/engine.h"
#include "component/recording_seams.h"

namespace {

using vardel::SysTime;
using namespace vardel::component;

EngineEnvironment Environment(vardel::Clock* clock, ClockSense* sense, OsActions* actions,
                              PasswordProtector* protector, ServiceControl* service) {
  EngineEnvironment env;
  env.clock = clock;
  env.clockSense = sense;
  env.osActions = actions;
  env.protector = protector;
  env.service = service;
  return env;
}

// A clock the simulation moves by hand.
class SimClock : public vardel::CrtClock {
 public:
  int64_t now = 0;
  SysTime LocalNow() override { return FromSeconds(now); }
  int64_t Now() override { return now; }
};

template <typename F>
double MedianMicros(int rounds, F&& body) {
  std::vector<double> samples;
  samples.reserve(rounds);
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    body(i);
    const auto end = std::chrono::steady_clock::now();
    samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::nth_element(samples.begin(), samples.begin() + rounds / 2, samples.end());
  return samples[rounds / 2];
}

long long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

bool Check(vardel::HResult hr, const char* what) {
  if (vardel::Failed(hr)) {
    std::fprintf(stderr, "component_bench: %s failed: 0x%08X\n", what, static_cast<unsigned>(hr));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : ".";
  const std::string tickPath = folder + "/bench-tick.db";
  const std::string yearPath = folder + "/bench-year.db";
  for (const std::string& p : {tickPath, yearPath, folder + "/bench-kept-year.db"}) {
    std::remove(p.c_str());
    std::remove((p + "-wal").c_str());
    std::remove((p + "-shm").c_str());
  }

  vardel::CrtClock realClock;
  HostClockSense sense;
  RecordingOsActions actions;
  TestProtector protector;
  FakeServiceControl service;
  EngineEnvironment env = Environment(&realClock, &sense, &actions, &protector, &service);

  {
    Engine engine(tickPath, OpenMode::kCreateIfMissing, env);
    int32_t id = 0, session = 0;
    if (!Check(engine.AddAccount(vardel::policy::DefaultAccountRecord(realClock.LocalNow(), u"PC"),
                                 &id),
               "AddAccount") ||
        !Check(engine.BeginSession(id, realClock.LocalNow(), &session), "BeginSession")) {
      return 1;
    }
    // One 30-second tick of the runtime: lock mode and network state, the day tests of the
    // non-use window, the minute report and the session time.
    const double tick = MedianMicros(2000, [&](int i) {
      int32_t mode = 0, used = 0;
      bool answer = false;
      engine.GetLockMode(id, &mode);
      engine.IsInternetEnabled(&answer);
      engine.IsWeekday(1, &answer);
      engine.FollowsWeekday(1, &answer);
      engine.FollowsWeekend(1, &answer);
      engine.SetSessionMinutes(session, i / 2);
      engine.UpdateSession(session, realClock.LocalNow());
      (void)used;
    });
    int32_t status = 0;
    engine.GetClockStatus(&status);  // the first call reads the store
    const double clockStatus = MedianMicros(100000, [&](int) { engine.GetClockStatus(&status); });
    std::printf("median accounting tick (7 calls, real store): %.1f us (aim < 1000 us)\n", tick);
    std::printf("median GetClockStatus: %.2f us (aim < 50 us)\n", clockStatus);
    // The log check reads the write-ahead log as a connection opening after a kill finds it.
    const long long log = FileSize(tickPath + "-wal");
    const double logCheck = MedianMicros(200, [&](int) { CheckWriteAheadLog(tickPath + "-wal"); });
    std::printf("median write-ahead log check: %.1f us for a log of %.1f KiB\n", logCheck,
                log / 1024.0);
  }

  // A year of daily use: two hours a day in one session, a grant every week.
  SimClock clock;
  FakeClockSense simSense;
  EngineEnvironment simEnv = Environment(&clock, &simSense, &actions, &protector, &service);
  clock.now = clock.ToSeconds(SysTime{2026, 1, 0, 1, 16, 0, 0, 0}).value_or(0);
  Engine engine(yearPath, OpenMode::kCreateIfMissing, simEnv);
  int32_t id = 0;
  if (!Check(engine.AddAccount(vardel::policy::DefaultAccountRecord(clock.LocalNow(), u"PC"), &id),
             "AddAccount")) {
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  long long calls = 0;
  for (int day = 0; day < 365; ++day) {
    int32_t session = 0;
    if (!Check(engine.PrepareUsage(id, 30), "PrepareUsage") ||
        !Check(engine.BeginSession(id, clock.LocalNow(), &session), "BeginSession")) {
      return 1;
    }
    for (int tick = 0; tick < 240; ++tick) {
      clock.now += 30;
      simSense.monotonicMs += 30000;
      if (tick % 2 == 0) engine.SetSessionMinutes(session, tick / 2);
      engine.UpdateSession(session, clock.LocalNow());
      calls += tick % 2 == 0 ? 2 : 1;
    }
    if (day % 7 == 0) {
      const SysTime at = clock.LocalNow();
      engine.SetExtraTime(id, vardel::policy::ExtraTimeRecord{30, at, at});
    }
    engine.EndSession(session, clock.LocalNow());
    clock.now += 86400 - 240 * 30;
    simSense.monotonicMs += (86400 - 240 * 30) * 1000LL;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::vector<std::pair<int64_t, int32_t>> days;
  engine.GetUsageByDay(id, &days);
  engine.store().Close();  // the last connection folds the write-ahead log into the file
  const long long size = FileSize(yearPath) + FileSize(yearPath + "-wal");
  std::printf("simulated year: %lld calls in %.1f s, %zu days kept, store %lld bytes "
              "(%.1f KiB; aim < 1024 KiB)\n",
              calls, seconds, days.size(), size, size / 1024.0);

  // The usage history view's one query: every day of the range with its allowance, grants and
  // clock change, and today's sessions (the whole year's sessions in the table), on the year store (today and 30 days kept, as the runtime keeps
  // them) and on one that kept the whole year (a day's use reported at once, a grant a week).
  vardel::policy::UsageHistory history;
  auto historyMicros = [&](Engine& e, int32_t account, int32_t range) {
    return MedianMicros(2000, [&](int) { e.GetUsageHistory(account, range, &history); });
  };
  const double history14 = historyMicros(engine, id, 14);
  const double history31 = historyMicros(engine, id, 31);
  const double history366 = historyMicros(engine, id, 366);
  std::printf("median GetUsageHistory (year store, %zu days kept): 14 days %.1f us, 31 days "
              "%.1f us, 366 days %.1f us (aim < 5000 us)\n",
              days.size(), history14, history31, history366);
  {
    const std::string keptPath = folder + "/bench-kept-year.db";
    SimClock keptClock;
    FakeClockSense keptSense;
    EngineEnvironment keptEnv = Environment(&keptClock, &keptSense, &actions, &protector, &service);
    keptClock.now = keptClock.ToSeconds(SysTime{2026, 1, 0, 1, 16, 0, 0, 0}).value_or(0);
    Engine kept(keptPath, OpenMode::kCreateIfMissing, keptEnv);
    int32_t account = 0;
    if (!Check(kept.AddAccount(
                   vardel::policy::DefaultAccountRecord(keptClock.LocalNow(), u"PC"), &account),
               "AddAccount")) {
      return 1;
    }
    for (int day = 0; day < 366; ++day) {
      int32_t session = 0;
      if (!Check(kept.PrepareUsage(account, 366), "PrepareUsage") ||
          !Check(kept.BeginSession(account, keptClock.LocalNow(), &session), "BeginSession")) {
        return 1;
      }
      keptClock.now += 7200;
      keptSense.monotonicMs += 7200000;
      kept.SetSessionMinutes(session, 120);
      if (day % 7 == 0) {
        const SysTime at = keptClock.LocalNow();
        kept.SetExtraTime(account, vardel::policy::ExtraTimeRecord{30, at, at});
      }
      kept.EndSession(session, keptClock.LocalNow());
      keptClock.now += 86400 - 7200;
      keptSense.monotonicMs += (86400 - 7200) * 1000LL;
    }
    const double kept30 = historyMicros(kept, account, 30);
    const double kept366 = historyMicros(kept, account, 366);
    std::printf("median GetUsageHistory (a store that kept the whole year): 30 days %.1f us, "
                "366 days %.1f us (aim < 5000 us)\n",
                kept30, kept366);
  }

  // Opening that store, as every component instance does once: the log check, the schema
  // check and integrity_check included; integrity_check alone on an open connection, beside
  // quick_check and the usage table's check alone for comparison.
  const double open = MedianMicros(500, [&](int) {
    Store store;
    store.Open(yearPath, OpenMode::kExisting);
  });
  const double bare = MedianMicros(500, [&](int) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(yearPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA user_version", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
  });
  Store opened;
  if (!Check(opened.Open(yearPath, OpenMode::kExisting), "Open")) return 1;
  const double fullCheck =
      MedianMicros(500, [&](int) { opened.Exec("PRAGMA integrity_check(1)"); });
  const double quickCheck =
      MedianMicros(500, [&](int) { opened.Exec("PRAGMA quick_check(1)"); });
  const double usageCheck =
      MedianMicros(500, [&](int) { opened.Exec("PRAGMA integrity_check(usage)"); });
  std::printf("median store opening (year store, all checks): %.0f us (aim < 2000 us), of it "
              "integrity_check %.0f us (quick_check alone %.0f us, integrity_check(usage) alone "
              "%.0f us); a bare SQLite open, one read and close: %.0f us\n",
              open, fullCheck, quickCheck, usageCheck, bare);
  return 0;
}
