// The settings session: the page and the password dialog on one component instance and one
// account, found or made once.
#include "settings/settings_session.h"

#include <gtest/gtest.h>

#include "settings/password_dialog_model.h"
#include "settings/time_limits_page_model.h"
#include "tests/fakes/fake_system.h"
#include "tests/fakes/scripted_component.h"

namespace vardel::settings {
namespace {

class QuietPage : public TimeLimitsPageView {
 public:
  void ShowValues(const PageValues&) override {}
  void SetValueLabel(Slider, const WString&) override {}
  void ApplyLock(bool, const PageValues&) override {}
  void PostModified() override {}
  void ShowError(HResult) override {}
};

class QuietDialog : public PasswordDialogView {
 public:
  PasswordMode shown = PasswordMode::kChange;
  bool Layout(PasswordMode mode) override {
    shown = mode;
    return true;
  }
  void ShowHintView(const WString&) override {}
  WString FieldText(int) override { return WString(); }
  void ShowText(const WString&) override {}
  void ShowSystemMessage(HResult) override {}
  void ShowError(HResult) override {}
  void Close(int) override {}
};

class NoRegistry : public PasswordRegistry {
 public:
  HResult WriteString(const WString&, const WString&, bool) override { return kSOk; }
};

// The page opens first, then the padlock's password dialog, then a save: one instance, and the
// account the page found (or the one the dialog made on a first start) is the one written.
TEST(SettingsSessionTest, PageAndPasswordDialogShareOneInstanceAndAccount) {
  for (const bool firstStart : {false, true}) {
    SCOPED_TRACE(firstStart ? "first start" : "account stored");
    testing::FakeClock clock;
    testing::FakeMachine machine;
    policy::ScriptedState state;
    if (!firstStart) {
      policy::AccountRecord r = policy::DefaultAccountRecord(clock.LocalNow(), machine.name);
      r.accountId = 3;
      state.accounts[3] = r;
      state.nextAccountId = 4;
    }
    policy::ScriptedFactory factory(state);
    SettingsSession session(clock, machine, factory);
    TimeLimitsPageModel page(session);
    QuietPage pageView;
    ASSERT_EQ(page.Open(pageView), kSOk);
    EXPECT_EQ(session.accountId(), firstStart ? 0 : 3);

    NoRegistry registry;
    PasswordDialogModel password(session, registry, [](const WString&, WString*) { return kSOk; });
    QuietDialog dialogView;
    ASSERT_EQ(password.Open(dialogView), kSOk);
    EXPECT_EQ(dialogView.shown, PasswordMode::kSet);
    ASSERT_EQ(state.accounts.size(), 1u) << "no second account";
    const int32_t id = state.accounts.begin()->first;
    EXPECT_EQ(session.accountId(), id);

    session.values().weekdayPosition = 2;
    const size_t findsBefore = state.CallsStartingWith("FindAccount").size();
    ASSERT_EQ(session.WriteValues(), kSOk);
    EXPECT_EQ(state.CallsStartingWith("FindAccount").size(), findsBefore) << "found once";
    EXPECT_EQ(state.accounts[id].weekdayMinutes, 60);
    EXPECT_EQ(state.instancesCreated, 1);
  }
}

// The save sequence over the session: the restart runs only after the write, and only a restart
// that ended with the service running clears the unsaved changes and ends editing.
TEST(SettingsSessionTest, SaveClearsTheFlagsOnlyAfterARestartThatRan) {
  struct Case {
    const char* failing;  // the store call that fails, or null
    int restartEnd;
    HResult restartFailure;
    HResult expected;
    bool restarted;
  };
  const HResult notRunning = static_cast<HResult>(0x80070426u);
  const Case cases[] = {
      {nullptr, 1, kSOk, kSOk, true},
      {"UpdateAccount", 1, kSOk, kEAccessDenied, false},
      {"SetWeekLayout", 1, kSOk, kEAccessDenied, false},
      {nullptr, 3, notRunning, notRunning, true},
      {nullptr, 2, kSOk, kEFail, true},  // no failure given: never success
  };
  for (const Case& c : cases) {
    testing::FakeClock clock;
    testing::FakeMachine machine;
    policy::ScriptedState state;
    policy::AccountRecord r = policy::DefaultAccountRecord(clock.LocalNow(), machine.name);
    r.accountId = 1;
    state.accounts[1] = r;
    policy::ScriptedFactory factory(state);
    SettingsSession session(clock, machine, factory);
    HResult unread = kSOk;
    ASSERT_EQ(session.Open(&unread), kSOk);
    session.setEditing(true);
    session.setModified(true);
    if (c.failing) state.failures[c.failing] = kEAccessDenied;
    bool restarted = false;
    EXPECT_EQ(session.Save([&](HResult* failure) {
      restarted = true;
      *failure = c.restartFailure;
      return c.restartEnd;
    }), c.expected) << c.restartEnd;
    EXPECT_EQ(restarted, c.restarted);
    const bool saved = c.expected == kSOk;
    EXPECT_EQ(session.editing(), !saved);
    EXPECT_EQ(session.modified(), !saved);
  }
}

}  // namespace
}  // namespace vardel::settings
