// The administrator tool's commands over a real store.
#include <sys/stat.h>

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

TEST_F(AdminToolTest, BadCommandLinesAreUsageErrors) {
  AddKidsPc();
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"usage", "x"},
      {"set-limit", "x", "weekday", "5"},
      {"set-limit", "1", "weekday", "-5"},
      {"set-limit", "1", "weekday", "1441"},
      {"set-limit", "1", "someday", "5"},
      {"set-window", "1", "weekday", "25:00", "06:00"},
      {"set-window", "1", "weekday", "22:00"},
      {"set-lock-mode", "1", "reboot"},
      {"set-week-layout", "2"},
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

}  // namespace
}  // namespace vardel::component
