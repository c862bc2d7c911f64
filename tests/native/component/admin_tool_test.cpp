// The administrator tool's commands over a real store.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "component/admin_tool.h"
#include "tests/native/component/engine_fixture.h"

namespace vardel::component {
namespace {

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
  NullableWString password = u"x";
  ASSERT_EQ(engine->GetPassword(id, &password), kSOk);
  EXPECT_FALSE(password.has_value());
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

TEST_F(AdminToolTest, BadCommandLinesAreUsageErrors) {
  AddKidsPc();
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"usage", "x"},
      {"set-limit", "x", "weekday", "5"},
      {"set-limit", "1", "weekday", "-5"},
      {"set-limit", "1", "weekday", "1441"},
      {"set-limit", "1", "weekday", "0"},    // below the page's 30 minutes
      {"set-limit", "1", "weekday", "45"},   // between two slider positions
      {"set-limit", "1", "weekday", "510"},  // above the page's 8 hours
      {"set-limit", "1", "someday", "5"},
      {"set-window", "1", "weekday", "25:00", "06:00"},
      {"set-window", "1", "weekday", "22:00"},
      {"set-lock-mode", "1", "reboot"},
      {"set-week-layout", "2"},
      {"add-account"},
      {"add-account", ""},
      {"add-account", "A", "B"},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(Run(args), kToolUsage) << (args.empty() ? "" : args[0]);
    EXPECT_NE(err.str().find("usage:"), std::string::npos);
  }
}

TEST_F(AdminToolTest, StoreFailuresGiveAClearMessageAndTouchNothing) {
  AddKidsPc();
  EXPECT_EQ(Run({"set-limit", "7", "weekday", "30"}), kToolStoreFailed);
  EXPECT_NE(err.str().find("no such account"), std::string::npos) << err.str();

  const std::string missing = folder.path() + "/absent.db";
  EXPECT_EQ(Run({"--store", missing, "show"}), kToolStoreFailed);
  EXPECT_NE(err.str().find("does not exist"), std::string::npos) << err.str();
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
// the store file exactly as it was, with nothing in its log, and create no other file; --store
// must name a file. (A reading connection may leave SQLite's empty log and index beside it.)
TEST_F(AdminToolTest, ReadingCommandsAndRefusedLinesNeverWrite) {
  AddKidsPc();
  engine.reset();
  auto files = [&] {
    std::ifstream in(StorePath(), std::ios::binary);
    std::error_code error;
    const auto log = std::filesystem::file_size(StorePath() + "-wal", error);
    return std::string((std::istreambuf_iterator<char>(in)), {}) + "|" +
           std::to_string(error ? 0 : log);
  };
  auto entries = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder.path())) {
      const std::string name = e.path().filename().string();
      n += name != "policy.db" && name != "policy.db-wal" && name != "policy.db-shm";
    }
    return n;
  };
  const std::string before = files();
  const int count = entries();
  const struct {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {{"show"}, kToolOk},
      {{"clock"}, kToolOk},
      {{"usage", "1"}, kToolOk},
      {{"--store"}, kToolUsage},
      {{"--store", ""}, kToolUsage},
      {{"--store", ":memory:", "show"}, kToolUsage},
      {{"--store", "", "show"}, kToolUsage},
      {{"--store", "file:policy.db?mode=memory", "show"}, kToolUsage},
      {{"--store", "show"}, kToolUsage},
      {{"show", "--store"}, kToolUsage},
      {{"frobnicate"}, kToolUsage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "" : c.args.back());
    EXPECT_EQ(Run(c.args), c.exitCode) << err.str();
    EXPECT_TRUE(files() == before);
    EXPECT_EQ(entries(), count);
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
