// The programs' client procedures against the real store: what the settings program and the
// runtime do through the port, with a component instance each; in their process as today, and
// as clients of the policy service (the settings program as an elevated administrator, the
// runtime as the child).
#include "common/policy/policy_client.h"
#include "tests/native/component/broker_fixture.h"

namespace vardel::component {
namespace {

using broker::Caller;
using broker::CallerKind;

enum class Path { kInProcess, kThroughTheService };

class ClientOverEngineTest : public broker::BrokerTest,
                             public ::testing::WithParamInterface<Path> {
 protected:
  policy::PolicyClient NewClient(policy::ClientVariant variant, CallerKind kind) {
    policy::PolicyClient client(clock, machine, variant);
    broker::LoopbackFactory throughService(&server, Caller{kind, 1, 100, u"program.exe"});
    policy::ComponentFactory& factory =
        GetParam() == Path::kInProcess ? static_cast<policy::ComponentFactory&>(engines)
                                       : throughService;
    EXPECT_EQ(client.Create(factory), kSOk);
    return client;
  }
  static constexpr CallerKind kSettings = CallerKind::kElevatedAdministrator;
  static constexpr CallerKind kRuntime = CallerKind::kInteractiveUser;
};

INSTANTIATE_TEST_SUITE_P(Paths, ClientOverEngineTest,
                         ::testing::Values(Path::kInProcess, Path::kThroughTheService),
                         [](const auto& info) {
                           return info.param == Path::kInProcess ? "InProcess" : "ThroughTheService";
                         });

TEST_P(ClientOverEngineTest, SettingsSetsUpTheAccountAndPasswordTheRuntimeFindsAndUses) {
  policy::PolicyClient settings = NewClient(policy::ClientVariant::SettingsPage(), kSettings);
  int32_t id = -1;
  ASSERT_EQ(settings.FindThisComputer(&id), kSOk);
  EXPECT_EQ(id, 0);
  ASSERT_EQ(settings.AddAccount(&id), kSOk);
  settings.setAccountId(id);
  ASSERT_EQ(settings.SetWeekLayout(0), kSOk);
  int32_t answer = -1;
  ASSERT_EQ(settings.HasPassword(id, &answer), kSOk);
  EXPECT_EQ(answer, 0);
  ASSERT_EQ(settings.SetPasswordAndHint(u"abc", u"hint"), kSOk);

  machine.name = u"kids-pc";  // the same computer, as another program spells it
  policy::PolicyClient dialog = NewClient(policy::ClientVariant::RuntimeLockDialog(), kRuntime);
  int32_t found = 0;
  ASSERT_EQ(dialog.FindThisComputer(&found), kSOk);
  EXPECT_EQ(found, id);
  ASSERT_EQ(dialog.HasPassword(found, &answer), kSOk);
  EXPECT_EQ(answer, 1);
  ASSERT_EQ(dialog.CheckPassword(found, u"abc", &answer), kSOk);
  EXPECT_EQ(answer, 1);
  ASSERT_EQ(dialog.CheckPassword(found, u"ABC", &answer), kSOk);
  EXPECT_EQ(answer, 0);
  WString hint;
  ASSERT_EQ(dialog.GetPasswordHint(found, &hint), kSOk);
  EXPECT_EQ(hint, u"hint");

  // The lock action follows the stored lock mode once the limits lock the child out (a non-use
  // window from 09:00 to 11:00; it is 10:00).
  policy::AccountRecord r;
  ASSERT_EQ(settings.GetAccount(id, &r), kSOk);
  r.weekdayNonUseOn = kVTrue;
  r.weekdayNonUseStart = SysTime{0, 0, 0, 0, 9, 0, 0, 0};
  r.weekdayNonUseEnd = SysTime{0, 0, 0, 0, 11, 0, 0, 0};
  ASSERT_EQ(settings.UpdateAccount(id, r), kSOk);
  ASSERT_EQ(dialog.ApplyLockAction(found), kSOk);  // default: shutdown
  r.lockMode = policy::kLockInternetOff;
  ASSERT_EQ(settings.UpdateAccount(id, r), kSOk);
  ASSERT_EQ(dialog.ApplyLockAction(found), kSOk);
  EXPECT_EQ(actions.Requests(), (std::vector<std::string>{"Shutdown", "DisableInternet"}));
}

TEST_P(ClientOverEngineTest, TheRuntimeTakesOverAccountOneAndReadsItsSessionTime) {
  machine.name = u"OLD-PC";
  policy::PolicyClient settings = NewClient(policy::ClientVariant::SettingsPage(), kSettings);
  int32_t id = 0;
  ASSERT_EQ(settings.AddAccount(&id), kSOk);
  ASSERT_EQ(id, 1);

  machine.name = u"NEW-PC";
  policy::PolicyClient tracker = NewClient(policy::ClientVariant::RuntimeTracker(), kRuntime);
  int32_t found = -1;
  ASSERT_EQ(tracker.FindThisComputer(&found), kSOk);
  EXPECT_EQ(found, 0);
  ASSERT_EQ(tracker.ClaimAccountOne(&found), kSOk);
  EXPECT_EQ(found, 1);
  ASSERT_EQ(tracker.FindThisComputer(&found), kSOk);
  EXPECT_EQ(found, 1);

  tracker.setAccountId(found);
  ASSERT_EQ(tracker.PrepareUsage(found), kSOk);
  int32_t session = 0;
  ASSERT_EQ(tracker.BeginSession(&session), kSOk);
  tracker.setSessionId(session);
  Pass(95);
  ASSERT_EQ(tracker.UpdateSession(), kSOk);
  SysTime last;
  EXPECT_EQ(tracker.GetSessionTime(&last), kFoldedOk);
  SysTime expected = clock.LocalNow();
  EXPECT_EQ(last.hour, expected.hour);
  EXPECT_EQ(last.minute, expected.minute);
  EXPECT_EQ(last.second, expected.second);
}

// The settings program's history window reads what the runtime reported, the same way on both
// paths: today's minutes and the running session.
TEST_P(ClientOverEngineTest, TheHistoryShowsWhatTheRuntimeReported) {
  policy::PolicyClient settings = NewClient(policy::ClientVariant::SettingsPage(), kSettings);
  int32_t id = 0;
  ASSERT_EQ(settings.AddAccount(&id), kSOk);
  policy::PolicyClient runtime = NewClient(policy::ClientVariant::RuntimeTracker(), kRuntime);
  runtime.setAccountId(id);
  int32_t session = 0;
  ASSERT_EQ(runtime.BeginSession(&session), kSOk);
  Pass(20 * 60);
  ASSERT_EQ(runtime.SetSessionMinutes(session, 20), kSOk);
  policy::UsageHistory history;
  ASSERT_EQ(settings.component()->GetUsageHistory(id, 14, &history), kSOk);
  ASSERT_EQ(history.days.size(), 14u);
  EXPECT_EQ(history.days.back().minutesUsed, 20);
  ASSERT_EQ(history.todaysSessions.size(), 1u);
  EXPECT_EQ(history.todaysSessions[0].minutes, 20);
  EXPECT_TRUE(history.todaysSessions[0].running);
}

}  // namespace
}  // namespace vardel::component
