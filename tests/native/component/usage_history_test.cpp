// What the store keeps with each day's usage for a history of it (the allowance that applied,
// the extra minutes granted, a clock change), the query that answers it and its CSV export, over
// a month the day simulator ran, and the upgrade that brought it to stores made before.
#include <sqlite3.h>

#include <sstream>

#include "component/admin_tool.h"
#include "tests/native/component/engine_fixture.h"
#include "tools/day_simulator/day_simulator.h"

namespace vardel::component {
namespace {

using policy::AccountRecord;
using policy::ExtraTimeRecord;
using Allowance = DayUsage::Allowance;

class UsageHistoryTest : public EngineTest {
 protected:
  // Counts `minutes` now in a session of their own (begun that long ago).
  void Count(int32_t id, int32_t minutes) {
    int32_t s = 0;
    ASSERT_EQ(engine->BeginSession(id, clock.LocalNow(), &s), kSOk);
    Pass(60 * minutes);
    ASSERT_EQ(engine->SetSessionMinutes(s, minutes), kSOk);
    ASSERT_EQ(engine->EndSession(s, clock.LocalNow()), kSOk);
  }
  DayUsage Today(int32_t id) {
    std::vector<DayUsage> days;
    EXPECT_EQ(engine->GetUsageHistory(id, 1, &days), kSOk);
    return days.empty() ? DayUsage() : days.back();
  }
};

// The allowance kept with a day is the one the runtime applied when the day's last minute was
// counted (on a day without one, when its last session began): the limit of the day's type by
// the week layout when it is on (only VARIANT_BOOL true is on), no limit otherwise.
TEST_F(UsageHistoryTest, ADayKeepsTheAllowanceInForceAtItsLastCountedMinute) {
  const int32_t id = AddKidsPc();
  const struct {
    const char* name;
    int32_t layout;
    int day;  // of March 2026: the 2nd is a Monday
    VBool weekdayOn, weekendOn;
    Allowance expected;
    int32_t minutes;
  } cases[] = {
      {"Monday, Monday to Friday", 0, 2, kVTrue, kVFalse, Allowance::kLimit, 90},
      {"Saturday, Monday to Friday", 0, 7, kVTrue, kVTrue, Allowance::kLimit, 150},
      {"Sunday, Monday to Friday, weekend limit off", 0, 8, kVTrue, kVFalse,
       Allowance::kNoLimit, 0},
      {"Sunday, Sunday to Thursday", 1, 15, kVFalse, kVTrue, Allowance::kNoLimit, 0},
      {"Friday, Sunday to Thursday", 1, 20, kVFalse, kVTrue, Allowance::kLimit, 150},
      {"Monday, a weekday flag stored as 1", 0, 23, 1, kVTrue, Allowance::kNoLimit, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock.SetLocal(2026, 3, c.day, 10, 0);
    ASSERT_EQ(engine->SetWeekLayout(c.layout), kSOk);
    AccountRecord r;
    ASSERT_EQ(engine->GetAccount(id, &r), kSOk);
    r.weekdayLimitOn = c.weekdayOn;
    r.weekdayMinutes = 90;
    r.weekendLimitOn = c.weekendOn;
    r.weekendMinutes = 150;
    ASSERT_EQ(engine->UpdateAccount(id, r), kSOk);
    Count(id, 5);
    const DayUsage d = Today(id);
    EXPECT_EQ(d.day, DayNumber(2026, 3, c.day));
    EXPECT_EQ(d.minutesUsed, 5);
    EXPECT_EQ(d.allowance, c.expected);
    EXPECT_EQ(d.allowanceMinutes, c.minutes);
  }

  // A change after the day's last counted minute leaves the day as it was counted, also when
  // a session begins after it; the next counted minute takes the allowance in force then.
  AccountRecord r;
  ASSERT_EQ(engine->GetAccount(id, &r), kSOk);
  r.weekdayLimitOn = kVTrue;
  r.weekdayMinutes = 60;
  ASSERT_EQ(engine->UpdateAccount(id, r), kSOk);
  int32_t s = 0;
  ASSERT_EQ(engine->BeginSession(id, clock.LocalNow(), &s), kSOk);
  EXPECT_EQ(Today(id).allowance, Allowance::kNoLimit);
  Count(id, 1);
  EXPECT_EQ(Today(id).allowance, Allowance::kLimit);
  EXPECT_EQ(Today(id).allowanceMinutes, 60);
  EXPECT_EQ(Today(id).minutesUsed, 6);

  // On a day without a counted minute (the runtime counts none on a day it does not restrict)
  // each session that begins takes the allowance in force then.
  clock.SetLocal(2026, 3, 24, 10, 0);
  ASSERT_EQ(engine->BeginSession(id, clock.LocalNow(), &s), kSOk);
  EXPECT_EQ(Today(id).allowanceMinutes, 60);
  r.weekdayMinutes = 30;
  ASSERT_EQ(engine->UpdateAccount(id, r), kSOk);
  ASSERT_EQ(engine->BeginSession(id, clock.LocalNow(), &s), kSOk);
  EXPECT_EQ(Today(id).allowance, Allowance::kLimit);
  EXPECT_EQ(Today(id).allowanceMinutes, 30);
  EXPECT_EQ(Today(id).minutesUsed, 0);
}

// A day sums the extra minutes granted on it, each grant with the minutes it was stored with
// last: the runtime's rewrite of a grant when it starts it (the same time granted) replaces it;
// any other grant adds to the day it was granted on.
TEST_F(UsageHistoryTest, ADaySumsTheGrantsMadeOnIt) {
  const int32_t id = AddKidsPc();  // Monday 2026-03-02 10:00
  const struct {
    const char* name;
    SysTime at;          // the clock when stored
    ExtraTimeRecord grant;
    int32_t monday, tuesday;  // the days' sums after it
  } steps[] = {
      {"30 minutes pending", MakeSysTime(2026, 3, 2, 10, 0),
       {30, MakeSysTime(2026, 3, 2, 10, 0), MakeSysTime(2026, 3, 2, 10, 0)}, 30, 0},
      {"the same grant started by the runtime", MakeSysTime(2026, 3, 2, 11, 0),
       {30, MakeSysTime(2026, 3, 2, 10, 0), MakeSysTime(2026, 3, 2, 11, 30)}, 30, 0},
      {"another hour, running", MakeSysTime(2026, 3, 2, 12, 0),
       {60, MakeSysTime(2026, 3, 2, 12, 0), MakeSysTime(2026, 3, 2, 13, 0)}, 90, 0},
      {"the rest of the day, pending", MakeSysTime(2026, 3, 2, 21, 0),
       {180, MakeSysTime(2026, 3, 2, 21, 0), MakeSysTime(2026, 3, 2, 21, 0)}, 270, 0},
      {"started the next morning: the rest of that day", MakeSysTime(2026, 3, 3, 8, 0),
       {960, MakeSysTime(2026, 3, 2, 21, 0), MakeSysTime(2026, 3, 3, 23, 59, 59)}, 1050, 0},
      {"no grant", MakeSysTime(2026, 3, 3, 9, 0),
       {0, MakeSysTime(2026, 3, 3, 9, 0), MakeSysTime(2026, 3, 3, 9, 0)}, 1050, 0},
      {"15 minutes on Tuesday", MakeSysTime(2026, 3, 3, 9, 30),
       {15, MakeSysTime(2026, 3, 3, 9, 30), MakeSysTime(2026, 3, 3, 9, 30)}, 1050, 15},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    clock.SetLocal(step.at.year, step.at.month, step.at.day, step.at.hour, step.at.minute);
    ASSERT_EQ(engine->SetExtraTime(id, step.grant), kSOk);
    std::vector<DayUsage> days;
    ASSERT_EQ(engine->GetUsageHistory(id, 3, &days), kSOk);
    auto granted = [&](int day) {
      for (const DayUsage& d : days) {
        if (d.day == DayNumber(2026, 3, day)) return d.extraMinutesGranted;
      }
      return 0;  // after today
    };
    EXPECT_EQ(granted(2), step.monday);
    EXPECT_EQ(granted(3), step.tuesday);
    for (const DayUsage& d : days) {
      EXPECT_EQ(d.minutesUsed, 0);
      EXPECT_EQ(d.allowance, Allowance::kUnknown);
      EXPECT_FALSE(d.clockChanged);
    }
  }
  // Days kept only for their grants counted no minute: the per-day listing leaves them out.
  std::vector<std::pair<int64_t, int32_t>> listed;
  ASSERT_EQ(engine->GetUsageByDay(id, &listed), kSOk);
  EXPECT_TRUE(listed.empty());
}

// The view's one query: the days as above, read together with today's sessions in the order
// they began (one that began yesterday and ran past midnight included, yesterday's left out),
// each with its times, its minutes and whether it still runs.
TEST_F(UsageHistoryTest, TheViewsQueryAnswersTheDaysAndTodaysSessions) {
  const int32_t id = AddKidsPc();  // Monday 2026-03-02 10:00
  Count(id, 20);
  clock.SetLocal(2026, 3, 2, 23, 30);
  int32_t overnight = 0;
  ASSERT_EQ(engine->BeginSession(id, clock.LocalNow(), &overnight), kSOk);
  Pass(45 * 60);  // 00:15 on Tuesday
  ASSERT_EQ(engine->SetSessionMinutes(overnight, 45), kSOk);
  ASSERT_EQ(engine->EndSession(overnight, clock.LocalNow()), kSOk);
  clock.SetLocal(2026, 3, 3, 9, 0);
  Count(id, 30);
  int32_t running = 0;
  ASSERT_EQ(engine->BeginSession(id, clock.LocalNow(), &running), kSOk);
  Pass(5 * 60);
  ASSERT_EQ(engine->SetSessionMinutes(running, 5), kSOk);
  ASSERT_EQ(engine->UpdateSession(running, clock.LocalNow()), kSOk);

  policy::PolicyComponent& port = *engine;
  policy::UsageHistory history;
  ASSERT_EQ(port.GetUsageHistory(id, 14, &history), kSOk);
  std::vector<DayUsage> days;
  ASSERT_EQ(engine->GetUsageHistory(id, 14, &days), kSOk);
  ASSERT_EQ(history.days.size(), 14u);
  for (size_t i = 0; i < days.size(); ++i) {
    EXPECT_EQ(history.days[i].day, days[i].day);
    EXPECT_EQ(history.days[i].minutesUsed, days[i].minutesUsed);
  }
  EXPECT_EQ(history.days.back().day, DayNumber(2026, 3, 3));
  const struct {
    SysTime began, last;
    int32_t minutes;
    bool running;
  } expected[] = {
      {MakeSysTime(2026, 3, 2, 23, 30), MakeSysTime(2026, 3, 3, 0, 15), 45, false},
      {MakeSysTime(2026, 3, 3, 9, 0), MakeSysTime(2026, 3, 3, 9, 30), 30, false},
      {MakeSysTime(2026, 3, 3, 9, 30), MakeSysTime(2026, 3, 3, 9, 35), 5, true},
  };
  ASSERT_EQ(history.todaysSessions.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const policy::SessionSpan& got = history.todaysSessions[i];
    EXPECT_EQ(got.began.hour * 60 + got.began.minute,
              expected[i].began.hour * 60 + expected[i].began.minute);
    EXPECT_EQ(got.began.day, expected[i].began.day);
    EXPECT_EQ(got.last.hour * 60 + got.last.minute,
              expected[i].last.hour * 60 + expected[i].last.minute);
    EXPECT_EQ(got.minutes, expected[i].minutes);
    EXPECT_EQ(got.running, expected[i].running);
  }

  // Errors write nothing: no such account, a range out of bounds, no output.
  for (const auto& [account, count] : {std::pair{id + 1, 14}, {id, 0}, {id, 367}}) {
    policy::UsageHistory untouched;
    untouched.todaysSessions.resize(1);
    EXPECT_TRUE(Failed(port.GetUsageHistory(account, count, &untouched)));
    EXPECT_EQ(untouched.todaysSessions.size(), 1u);
  }
  EXPECT_EQ(port.GetUsageHistory(id, 14, nullptr), kEInvalidArg);
}

int64_t UserVersion(const std::string& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &q, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_step(q), SQLITE_ROW);
  const int64_t version = sqlite3_column_int64(q, 0);
  sqlite3_finalize(q);
  sqlite3_close(db);
  return version;
}

// A store of the version before keeps everything when the component first opens it: accounts,
// password, sessions, settings and every day's minutes. Its days show an allowance that is not
// known; a grant it held when upgraded counts whole on its day once the runtime starts it.
TEST_F(UsageHistoryTest, TheUpgradeOfAStoreOfTheVersionBeforeKeepsItsData) {
  const int32_t id = AddKidsPc();
  AccountRecord limits;
  ASSERT_EQ(engine->GetAccount(id, &limits), kSOk);
  limits.weekdayLimitOn = kVTrue;
  ASSERT_EQ(engine->UpdateAccount(id, limits), kSOk);
  ASSERT_EQ(engine->SetPasswordAndHint(id, u"secret", u"pet"), kSOk);
  ASSERT_EQ(engine->SetWeekLayout(1), kSOk);
  for (int day = 0; day < 3; ++day) {
    Count(id, 10 + day);
    Pass(86400 - 60 * (10 + day));
  }
  Count(id, 7);  // Thursday 2026-03-05
  const ExtraTimeRecord pending{30, clock.LocalNow(), clock.LocalNow()};
  ASSERT_EQ(engine->SetExtraTime(id, pending), kSOk);
  AccountRecord account;
  ASSERT_EQ(engine->GetAccount(id, &account), kSOk);
  std::vector<std::pair<int64_t, int32_t>> usage;
  ASSERT_EQ(engine->GetUsageByDay(id, &usage), kSOk);
  ASSERT_EQ(usage.size(), 4u);
  policy::SessionRecord session;
  ASSERT_EQ(engine->GetSessionInfo(4, &session), kSOk);
  engine.reset();
  // What the later versions added, taken away again: the store as version 2 made it, with the
  // password sealed by the protector.
  const char16_t secret[] = u"secret";
  std::string sealed;
  ASSERT_EQ(protector.Protect(std::string(reinterpret_cast<const char*>(secret), 12), &sealed),
            kSOk);
  std::string hex;
  for (unsigned char c : sealed) {
    hex += "0123456789ABCDEF"[c >> 4];
    hex += "0123456789ABCDEF"[c & 15];
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(StorePath().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         ("ALTER TABLE usage DROP COLUMN allowance_on;"
                          " ALTER TABLE usage DROP COLUMN allowance_minutes;"
                          " ALTER TABLE usage DROP COLUMN extra_granted;"
                          " ALTER TABLE usage DROP COLUMN clock_change;"
                          " ALTER TABLE accounts DROP COLUMN password_hash;"
                          " UPDATE accounts SET password = X'" + hex + "';"
                          " PRAGMA user_version=2")
                             .c_str(),
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  engine = NewEngine();
  EXPECT_EQ(UserVersion(StorePath()), kSchemaVersion);
  AccountRecord after;
  ASSERT_EQ(engine->GetAccount(id, &after), kSOk);
  EXPECT_EQ(after, account);
  // The sealed password became its one-way record, and its sealed bytes left the store's files.
  bool matches = false;
  ASSERT_EQ(engine->VerifyPassword(id, u"secret", &matches), kSOk);
  EXPECT_TRUE(matches);
  ASSERT_EQ(engine->VerifyPassword(id, u"Secret", &matches), kSOk);
  EXPECT_FALSE(matches);
  Engine::PasswordState state{};
  WString record;
  ASSERT_EQ(engine->ReadPasswordState(id, &state, &record), kSOk);
  EXPECT_EQ(state, Engine::PasswordState::kSet);
  EXPECT_EQ(FilesHolding(sealed), 0);
  NullableWString hint;
  ASSERT_EQ(engine->GetPasswordHint(id, &hint), kSOk);
  EXPECT_EQ(hint, NullableWString(u"pet"));
  int32_t layout = 0;
  ASSERT_EQ(engine->GetWeekLayout(&layout), kSOk);
  EXPECT_EQ(layout, 1);
  policy::SessionRecord sessionAfter;
  ASSERT_EQ(engine->GetSessionInfo(4, &sessionAfter), kSOk);
  EXPECT_EQ(sessionAfter.componentData, session.componentData);
  EXPECT_EQ(sessionAfter.sessionLastTime, session.sessionLastTime);
  std::vector<std::pair<int64_t, int32_t>> usageAfter;
  ASSERT_EQ(engine->GetUsageByDay(id, &usageAfter), kSOk);
  EXPECT_EQ(usageAfter, usage);
  std::vector<DayUsage> days;
  ASSERT_EQ(engine->GetUsageHistory(id, 5, &days), kSOk);
  ASSERT_EQ(days.size(), 5u);
  const int32_t minutes[] = {0, 10, 11, 12, 7};  // Sunday 1 March to Thursday
  for (size_t i = 0; i < days.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(days[i].day, DayNumber(2026, 3, 1 + static_cast<int>(i)));
    EXPECT_EQ(days[i].minutesUsed, minutes[i]);
    EXPECT_EQ(days[i].allowance, Allowance::kUnknown);
    EXPECT_EQ(days[i].extraMinutesGranted, 0);
    EXPECT_FALSE(days[i].clockChanged);
  }

  // The runtime starts the grant it found pending, and counts on: today is known from now on.
  Pass(60);
  ExtraTimeRecord started = pending;
  started.extraRunsUntil = clock.FromSeconds(clock.Now() + 30 * 60);
  ASSERT_EQ(engine->SetExtraTime(id, started), kSOk);
  Count(id, 3);
  const DayUsage today = Today(id);
  EXPECT_EQ(today.minutesUsed, 10);
  EXPECT_EQ(today.allowance, Allowance::kLimit);
  EXPECT_EQ(today.allowanceMinutes, 120);
  EXPECT_EQ(today.extraMinutesGranted, 30);
}

// Thirty days of the runtime against the real store, run by the day simulator: the limits and
// the week layout changed midway (one day also while it was used), grants made and started,
// the clock set forward to the next morning, days without use and days without a limit (on
// which the runtime counts no minute). The history answers each day as it was, and the CSV
// export says the same; the plain listing still shows only days with minutes.
TEST(UsageHistoryMonthTest, AMonthOfTheDaySimulatorComesBackDayByDay) {
  testing::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");  // the simulator sets TZ; put back after
  const Allowance U = Allowance::kUnknown, N = Allowance::kNoLimit, L = Allowance::kLimit;
  const struct {
    const char* date;
    const char* before;  // setup before the day's start
    const char* start;   // the runtime starts at this time (nullptr: the PC is not used)
    const char* lines;   // then this
    int32_t used;
    Allowance allowance;
    int32_t allowanceMinutes, extra;
    bool clockChanged;
  } days[] = {
      // Monday to Friday are weekdays: 120 minutes, weekend days 180.
      {"2026-03-16", "", "16:00", "advance 41 ticks", 20, L, 120, 0, false},
      {"2026-03-17", "", "16:00", "advance 43 ticks", 21, L, 120, 0, false},
      {"2026-03-18", "", "16:00", "advance 45 ticks", 22, L, 120, 0, false},
      {"2026-03-19", "", "16:00", "advance 47 ticks", 23, L, 120, 0, false},
      {"2026-03-20", "", "16:00", "advance 49 ticks", 24, L, 120, 0, false},
      {"2026-03-21", "", nullptr, "", 0, U, 0, 0, false},
      {"2026-03-22", "", nullptr, "", 0, U, 0, 0, false},
      {"2026-03-23", "", "16:00", "advance 55 ticks", 27, L, 120, 0, false},
      {"2026-03-24", "", "16:00", "advance 57 ticks", 28, L, 120, 0, false},
      {"2026-03-25", "", "16:00", "advance 59 ticks", 29, L, 120, 0, false},
      {"2026-03-26", "", "16:00", "advance 61 ticks", 30, L, 120, 0, false},
      {"2026-03-27", "", "16:00", "advance 63 ticks", 31, L, 120, 0, false},
      {"2026-03-28", "", "16:00", "advance 65 ticks", 32, L, 180, 0, false},
      {"2026-03-29", "", "16:00", "advance 67 ticks", 33, L, 180, 0, false},  // summer time
      {"2026-03-30", "", "16:00", "advance 69 ticks", 34, L, 120, 0, false},
      // Sunday to Thursday are weekdays from now on: 60 minutes; weekend days have no limit.
      {"2026-03-31",
       "week sun-thu\naccount limit weekday 60\naccount limit weekend off", "16:00",
       "advance 71 ticks", 35, L, 60, 0, false},
      {"2026-04-01", "", "16:00", "advance 73 ticks", 36, L, 60, 0, false},
      // Raised to 90 after 20 minutes, 10 more counted; set to 120 after the last one.
      {"2026-04-02", "", "16:00",
       "advance 41 ticks\naccount limit weekday 90\nadvance 20 ticks\n"
       "account limit weekday 120",
       30, L, 90, 0, false},
      {"2026-04-03", "", "16:00", "advance 60 ticks", 0, N, 0, 0, false},
      {"2026-04-04", "", nullptr, "", 0, U, 0, 0, false},
      // A pending grant of 15 that the runtime starts when the allowance is spent, then 30 more
      // chosen on the last warning (pending, started at the end of the 15).
      {"2026-04-05", "", "16:00",
       "grant 15 pending\nadvance 242 ticks\nexpect request=warn15\nclose 0 14\n"
       "advance 30 ticks\nexpect request=warn1\nclose 2 0\nadvance 20 ticks",
       120, L, 120, 45, false},
      {"2026-04-06", "", "16:00", "advance 83 ticks", 41, L, 120, 0, false},
      {"2026-04-07", "", "16:00", "advance 85 ticks", 42, L, 120, 0, false},
      // 10 minutes, then the clock set forward to the next morning and accepted: 10 more there.
      {"2026-04-08", "", "20:00",
       "advance 21 ticks\nat 2026-04-09 10:00\nclock-status 1\naccept-clock 2\n"
       "advance 20 ticks",
       10, L, 120, 0, true},
      {"2026-04-09", "", "16:00", "advance 41 ticks", 30, L, 120, 0, true},
      {"2026-04-10", "", "16:00", "advance 60 ticks", 0, N, 0, 0, false},
      {"2026-04-11", "", nullptr, "", 0, U, 0, 0, false},
      {"2026-04-12", "", "16:00", "advance 95 ticks", 47, L, 120, 0, false},
      {"2026-04-13", "", "16:00", "advance 97 ticks", 48, L, 120, 0, false},
      {"2026-04-14", "", "16:00", "advance 99 ticks", 49, L, 120, 0, false},
  };
  std::string scenario =
      "timezone CET-1CEST,M3.5.0,M10.5.0/3\nweek mon-fri\naccount limit weekday 120\n"
      "account limit weekend 180\n";
  for (const auto& d : days) {
    scenario += std::string(d.before) + "\n";
    if (d.start) {
      scenario += "at " + std::string(d.date) + " " + d.start + "\nrestart\n" + d.lines + "\n";
    }
  }
  std::ostringstream timeline;
  simulator::DaySimulator simulator(timeline, simulator::ComponentKind::kStore);
  std::istringstream in(scenario);
  ASSERT_EQ(simulator.Run(in), 0) << timeline.str();

  EngineEnvironment env;
  env.clock = &simulator.clock();
  Engine engine(simulator.storeFolder() + "/policy.db", OpenMode::kReadOnly, env);
  std::vector<DayUsage> history;
  ASSERT_EQ(engine.GetUsageHistory(1, 30, &history), kSOk);
  ASSERT_EQ(history.size(), 30u);
  std::string csv = "date,minutes_used,allowance_minutes,extra_minutes_granted,clock_change\r\n";
  std::string listing = "usage of account 1:\n";
  for (size_t i = 0; i < history.size(); ++i) {
    const auto& d = days[i];
    SCOPED_TRACE(d.date);
    const DayUsage& got = history[i];
    const SysTime date = DateOfDay(got.day);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", date.year, date.month, date.day);
    EXPECT_STREQ(text, d.date);
    EXPECT_EQ(got.minutesUsed, d.used);
    EXPECT_EQ(got.allowance, d.allowance);
    EXPECT_EQ(got.allowanceMinutes, d.allowanceMinutes);
    EXPECT_EQ(got.extraMinutesGranted, d.extra);
    EXPECT_EQ(got.clockChanged, d.clockChanged);
    csv += std::string(d.date) + "," + std::to_string(d.used) + "," +
           (d.allowance == L ? std::to_string(d.allowanceMinutes) : "") + "," +
           std::to_string(d.extra) + "," + (d.clockChanged ? "1" : "0") + "\r\n";
    if (d.used != 0) listing += "  " + std::string(d.date) + "  " + std::to_string(d.used) + " min\n";
  }

  AdminToolContext context;
  context.storePath = simulator.storeFolder() + "/policy.db";
  context.env = env;
  for (const auto& [args, expected] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"usage", "1", "--days", "30", "--csv"}, csv}, {{"usage", "1"}, listing}}) {
    std::ostringstream out, err;
    EXPECT_EQ(RunAdminTool(args, context, out, err), kToolOk) << err.str();
    EXPECT_EQ(out.str(), expected);
  }
}

}  // namespace
}  // namespace vardel::component
