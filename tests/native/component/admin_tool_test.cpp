// The administrator tool's commands over a real store.
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "component/admin_tool.h"
#include "tests/native/component/engine_fixture.h"

namespace vardel::component {
namespace {

std::string Line(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& arg : args) line += (line.empty() ? "" : " ") + arg;
  return line;
}

class AdminToolTest : public EngineTest {
 protected:
  int Run(std::vector<std::string> args, bool administrator = true) {
    AdminToolContext context;
    context.storePath = StorePath();
    context.env = env;
    context.isAdministrator = administrator;
    context.afterPasswordReset = [this] { ++resetHooks; };
    out.str("");
    err.str("");
    return RunAdminTool(args, context, out, err);
  }
  std::ostringstream out, err;
  int resetHooks = 0;
};

TEST_F(AdminToolTest, ShowsAccountsUsageGrantsAndClock) {
  const int32_t id = AddKidsPc();
  int32_t s = 0;
  ASSERT_EQ(engine->BeginSession(id, clock.LocalNow(), &s), kSOk);
  Pass(42 * 60);
  ASSERT_EQ(engine->SetSessionMinutes(s, 42), kSOk);
  ASSERT_EQ(Run({"show"}), kToolOk) << err.str();
  const std::string text = out.str();
  for (const char* expected : {"week layout: Monday-Friday", "account 1: KIDS-PC",
                               "lock mode: shutdown", "weekday limit: off, 120 min",
                               "window off 22:00-07:00", "used today: 42 min",
                               "password: never set", "clock: consistent"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  ASSERT_EQ(Run({"usage", "1"}), kToolOk);
  EXPECT_NE(out.str().find("2026-03-02  42 min"), std::string::npos) << out.str();
}

// With --days every day of the range, each with its allowance, grant and clock change; with
// --csv as CSV with CRLF line ends (today and the 30 days before unless --days). Without options
// the listing stays as it was: days that only hold a grant are not in it.
TEST_F(AdminToolTest, UsageListsEachDayOfARangeAndExportsIt) {
  const int32_t id = AddKidsPc();  // Monday 2026-03-02 10:00, limits off
  auto count = [&](int32_t minutes) {
    int32_t s = 0;
    ASSERT_EQ(engine->BeginSession(id, clock.LocalNow(), &s), kSOk);
    Pass(60 * minutes);
    ASSERT_EQ(engine->SetSessionMinutes(s, minutes), kSOk);
  };
  count(42);
  ASSERT_EQ(Run({"set-limit", "1", "weekday", "90"}), kToolOk);
  Pass(86400);
  count(5);
  const policy::ExtraTimeRecord grant{30, clock.LocalNow(), clock.LocalNow()};
  ASSERT_EQ(engine->SetExtraTime(id, grant), kSOk);
  Pass(86400);
  ASSERT_EQ(engine->SetExtraTime(id, policy::ExtraTimeRecord{15, clock.LocalNow(), clock.LocalNow()}),
            kSOk);
  Pass(3600);  // Wednesday 11:47

  ASSERT_EQ(Run({"usage", "1"}), kToolOk) << err.str();
  EXPECT_EQ(out.str(), "usage of account 1:\n  2026-03-02  42 min\n  2026-03-03  5 min\n");
  ASSERT_EQ(Run({"usage", "1", "--days", "4"}), kToolOk) << err.str();
  EXPECT_EQ(out.str(),
            "usage of account 1, 2026-03-01 to 2026-03-04:\n"
            "  2026-03-01  0 min; allowance not known\n"
            "  2026-03-02  42 min; no limit\n"
            "  2026-03-03  5 min; allowance 90 min; 30 min extra granted\n"
            "  2026-03-04  0 min; allowance not known; 15 min extra granted\n");
  const std::string header =
      "date,minutes_used,allowance_minutes,extra_minutes_granted,clock_change\r\n";
  const std::string days =
      "2026-03-02,42,,0,0\r\n"
      "2026-03-03,5,90,30,0\r\n"
      "2026-03-04,0,,15,0\r\n";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"usage", "1", "--days", "3", "--csv"}, {"usage", "1", "--csv", "--days", "3"}}) {
    SCOPED_TRACE(Line(args));
    ASSERT_EQ(Run(args), kToolOk) << err.str();
    EXPECT_EQ(out.str(), header + days);
  }
  ASSERT_EQ(Run({"usage", "1", "--csv"}), kToolOk) << err.str();
  const std::string all = out.str();
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 32) << all;
  EXPECT_EQ(all.substr(0, header.size()) + all.substr(all.size() - days.size()), header + days);
  EXPECT_EQ(all.substr(header.size(), 19), "2026-02-02,0,,0,0\r\n");

  // Where the stream itself turns "\n" into CRLF (Windows' text mode), "\n" alone is written.
  AdminToolContext context;
  context.storePath = StorePath();
  context.env = env;
  context.outputWritesCrLf = true;
  std::ostringstream text, errors;
  ASSERT_EQ(RunAdminTool({"usage", "1", "--days", "1", "--csv"}, context, text, errors), kToolOk);
  EXPECT_EQ(text.str(),
            "date,minutes_used,allowance_minutes,extra_minutes_granted,clock_change\n"
            "2026-03-04,0,,15,0\n");
}

TEST_F(AdminToolTest, SetsLimitsWindowsLockModeAndWeekLayout) {
  const int32_t id = AddKidsPc();
  ASSERT_EQ(Run({"set-limit", "1", "weekday", "90"}), kToolOk) << err.str();
  ASSERT_EQ(Run({"set-window", "1", "weekend", "21:30", "06:45"}), kToolOk) << err.str();
  ASSERT_EQ(Run({"set-lock-mode", "1", "internet-off"}), kToolOk) << err.str();
  ASSERT_EQ(Run({"set-week-layout", "sun-thu"}), kToolOk) << err.str();
  policy::AccountRecord r;
  ASSERT_EQ(engine->GetAccount(id, &r), kSOk);
  EXPECT_EQ(r.weekdayLimitOn, kVTrue);
  EXPECT_EQ(r.weekdayMinutes, 90);
  EXPECT_EQ(r.weekendNonUseOn, kVTrue);
  EXPECT_EQ(r.weekendNonUseStart.hour, 21);
  EXPECT_EQ(r.weekendNonUseStart.minute, 30);
  EXPECT_EQ(r.weekendNonUseEnd.hour, 6);
  EXPECT_EQ(r.lockMode, policy::kLockInternetOff);
  int32_t layout = 0;
  ASSERT_EQ(engine->GetWeekLayout(&layout), kSOk);
  EXPECT_EQ(layout, 1);
  ASSERT_EQ(Run({"set-limit", "1", "weekday", "off"}), kToolOk);
  ASSERT_EQ(engine->GetAccount(id, &r), kSOk);
  EXPECT_EQ(r.weekdayLimitOn, kVFalse);
  EXPECT_EQ(r.weekdayMinutes, 90);
}

TEST_F(AdminToolTest, ResetsAForgottenPasswordOnlyForAdministrators) {
  const int32_t id = AddKidsPc();
  ASSERT_EQ(engine->SetPasswordAndHint(id, u"secret", u"pet"), kSOk);
  EXPECT_EQ(Run({"reset-password", "1"}, false), kToolDenied);
  EXPECT_EQ(Run({"set-limit", "1", "weekday", "30"}, false), kToolDenied);
  EXPECT_EQ(Run({"show"}, false), kToolOk);
  EXPECT_EQ(resetHooks, 0);
  ASSERT_EQ(Run({"reset-password", "1"}), kToolOk) << err.str();
  EXPECT_EQ(resetHooks, 1);
  bool has = true;
  ASSERT_EQ(engine->HasPassword(id, &has), kSOk);
  EXPECT_FALSE(has);
  bool matches = false;
  EXPECT_EQ(engine->VerifyPassword(id, u"secret", &matches), kEFail);  // as never set
}

// Limits can be set before the settings program's first password made the account.
TEST_F(AdminToolTest, AddsTheDefaultAccountForAComputerOnce) {
  EXPECT_EQ(Run({"add-account", "KIDS-PC"}, false), kToolDenied);
  ASSERT_EQ(Run({"add-account", "KIDS-PC"}), kToolOk) << err.str();
  EXPECT_NE(out.str().find("account 1 added for KIDS-PC"), std::string::npos) << out.str();
  int32_t id = 0;
  ASSERT_EQ(engine->FindAccount(u"kids-pc", &id), kSOk);
  ASSERT_EQ(id, 1);
  policy::AccountRecord r;
  ASSERT_EQ(engine->GetAccount(id, &r), kSOk);
  policy::AccountRecord expected = policy::DefaultAccountRecord(clock.LocalNow(), u"KIDS-PC");
  expected.accountId = id;
  EXPECT_TRUE(r == expected);
  ASSERT_EQ(Run({"set-window", "1", "weekday", "08:00", "09:00"}), kToolOk);

  // A second run (any letter case) keeps the account and what was set on it.
  ASSERT_EQ(Run({"add-account", "kids-pc"}), kToolOk) << err.str();
  EXPECT_NE(out.str().find("account 1 exists already"), std::string::npos) << out.str();
  std::vector<int32_t> ids;
  ASSERT_EQ(engine->ListAccounts(&ids), kSOk);
  EXPECT_EQ(ids.size(), 1u);
  ASSERT_EQ(engine->GetAccount(id, &r), kSOk);
  EXPECT_EQ(r.weekdayNonUseOn, kVTrue);
}

// The whole line is checked before the store is opened or the caller's rights are asked: a bad
// line is a usage error against a store, against a missing one and from anyone.
TEST_F(AdminToolTest, BadCommandLinesAreUsageErrors) {
  AddKidsPc();
  const std::string missing = folder.path() + "/absent.db";
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"show", "1"},
      {"clock", "now"},
      {"usage"},
      {"usage", "x"},
      {"usage", "1", "2"},
      {"set-limit", "x", "weekday", "5"},
      {"set-limit", "1", "weekday", "-5"},
      {"set-limit", "1", "weekday", "1441"},
      {"set-limit", "1", "weekday", "0"},    // below the page's 30 minutes
      {"set-limit", "1", "weekday", "45"},   // between two slider positions
      {"set-limit", "1", "weekday", "510"},  // above the page's 8 hours
      {"set-limit", "1", "someday", "5"},
      {"set-limit", "1", "weekday"},
      {"set-window", "1", "weekday", "25:00", "06:00"},
      {"set-window", "1", "weekday", "22:00"},
      {"set-lock-mode", "1", "reboot"},
      {"set-week-layout", "2"},
      {"set-week-layout"},
      {"set-nothing", "1"},
      {"add-account"},
      {"add-account", ""},
      {"add-account", "A", "B"},
      {"reset-password"},
      {"reset-password", "0"},
      {"reset-password", "1", "2"},
      {"usage", "1", "--days"},
      {"usage", "1", "--days", "0"},
      {"usage", "1", "--days", "367"},
      {"usage", "1", "--days", "x"},
      {"usage", "1", "--days", "-7"},
      {"usage", "1", "--days=7"},
      {"usage", "1", "--days", "7", "--days", "7"},
      {"usage", "1", "--csv", "--csv"},
      {"usage", "1", "--csv", "7"},
      {"usage", "--days", "7", "1"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(Line(args));
    std::vector<std::string> elsewhere = {"--store", missing};
    elsewhere.insert(elsewhere.end(), args.begin(), args.end());
    for (const auto& line : {args, elsewhere}) {
      for (bool administrator : {true, false}) {
        EXPECT_EQ(Run(line, administrator), kToolUsage) << err.str();
        EXPECT_NE(err.str().find("usage:"), std::string::npos);
      }
    }
  }
}

TEST_F(AdminToolTest, StoreFailuresGiveAClearMessageAndTouchNothing) {
  AddKidsPc();
  EXPECT_EQ(Run({"set-limit", "7", "weekday", "30"}), kToolStoreFailed);
  EXPECT_NE(err.str().find("no such account"), std::string::npos) << err.str();

  const std::string missing = folder.path() + "/absent.db";
  EXPECT_EQ(Run({"--store", missing, "show"}), kToolStoreFailed);
  EXPECT_NE(err.str().find("does not exist"), std::string::npos) << err.str();
  EXPECT_EQ(err.str().find("vardel-admin:", 1), std::string::npos) << err.str();  // said once
  struct stat st;
  EXPECT_NE(stat(missing.c_str(), &st), 0);  // not created

  const std::string damaged = folder.path() + "/damaged.db";
  std::ofstream(damaged, std::ios::binary) << std::string(2048, 'z');
  EXPECT_EQ(Run({"--store", damaged, "show"}), kToolStoreFailed);
  EXPECT_NE(err.str().find("damaged"), std::string::npos) << err.str();
  std::ifstream in(damaged, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(in)), {});
  EXPECT_TRUE(after == std::string(2048, 'z'));
}

// What each command line does to the store: the reading commands and every refused line leave
// the store file exactly as it was and create no file beside it (no log or log index either);
// --store must name a file. A store of the version before is not upgraded by a refused line,
// and the reading commands refuse it (they never upgrade).
TEST_F(AdminToolTest, ReadingCommandsAndRefusedLinesNeverWrite) {
  AddKidsPc();
  engine.reset();
  const std::string older = folder.path() + "/v1.db";
  std::filesystem::copy_file(StorePath(), older);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(older.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "ALTER TABLE accounts DROP COLUMN counted_wall;"
                         " ALTER TABLE sessions DROP COLUMN reported;"
                         " ALTER TABLE usage DROP COLUMN seal;"
                         " ALTER TABLE accounts DROP COLUMN password_hash; PRAGMA user_version=1",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  auto contents = [&] {  // every file in the folder, by name
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder.path())) {
      std::ifstream in(e.path(), std::ios::binary);
      files[e.path().filename().string()] = std::string((std::istreambuf_iterator<char>(in)), {});
    }
    return files;
  };
  const auto before = contents();
  ASSERT_EQ(before.size(), 2u);  // the two stores, no log beside them
  auto changed = [&] {
    std::string names;
    const auto now = contents();
    for (const auto& [name, bytes] : now) {
      const auto was = before.find(name);
      if (was == before.end()) names += " new " + name;
      else if (was->second != bytes) names += " changed " + name;
    }
    for (const auto& [name, bytes] : before) {
      if (!now.count(name)) names += " gone " + name;
    }
    return names;
  };
  const struct {
    std::vector<std::string> args;
    int exitCode;       // on the store
    int exitCodeOlder;  // on the version-1 store (the same line with --store)
  } cases[] = {
      {{"show"}, kToolOk, kToolStoreFailed},
      {{"clock"}, kToolOk, kToolStoreFailed},
      {{"usage", "1"}, kToolOk, kToolStoreFailed},
      {{"usage", "1", "--days", "14", "--csv"}, kToolOk, kToolStoreFailed},
      {{"usage", "1", "--days", "400"}, kToolUsage, kToolUsage},
      {{"set-limit", "1", "weekday", "45"}, kToolUsage, kToolUsage},
      {{"set-window", "1", "weekday", "22:00", "7"}, kToolUsage, kToolUsage},
      {{"frobnicate"}, kToolUsage, kToolUsage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Line(c.args));
    EXPECT_EQ(Run(c.args), c.exitCode) << err.str();
    EXPECT_EQ(changed(), "");
    std::vector<std::string> onOlder = {"--store", older};
    onOlder.insert(onOlder.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Run(onOlder), c.exitCodeOlder) << err.str();
    EXPECT_EQ(changed(), "");
  }
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--store"},
           {"--store", ""},
           {"--store", ":memory:", "show"},
           {"--store", "", "show"},
           {"--store", "file:policy.db?mode=memory", "show"},
           {"--store", "show"},
           {"show", "--store"}}) {
    SCOPED_TRACE(Line(args));
    EXPECT_EQ(Run(args), kToolUsage) << err.str();
    EXPECT_EQ(changed(), "");
  }
  // A zero-length file is not a store the tool shows as empty: it is damaged and stays empty.
  const std::string empty = folder.path() + "/empty.db";
  std::ofstream(empty, std::ios::binary).close();
  EXPECT_EQ(Run({"--store", empty, "show"}), kToolStoreFailed);
  EXPECT_NE(err.str().find("damaged"), std::string::npos) << err.str();
  EXPECT_EQ(std::filesystem::file_size(empty), 0u);
}

// The reading commands neither take nor wait for the write lock: they answer at once while
// another program holds it.
TEST_F(AdminToolTest, ReadingCommandsAnswerWhileAnotherProgramWrites) {
  AddKidsPc();
  Store holder;
  ASSERT_EQ(holder.Open(StorePath(), OpenMode::kExisting), kSOk);
  ASSERT_EQ(holder.Begin(), kSOk);
  ASSERT_EQ(holder.Exec("UPDATE settings SET value = 1 WHERE key = 'week_layout'"), kSOk);
  for (const char* command : {"show", "clock"}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run({command}), kToolOk) << err.str();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << command;
  }
  EXPECT_NE(out.str().find("clock: consistent"), std::string::npos) << out.str();
  holder.Rollback();
}

}  // namespace
}  // namespace vardel::component
