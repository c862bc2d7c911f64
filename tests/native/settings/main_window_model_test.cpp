// The settings main window: page placement and the locked/editing state machine against a
// scripted view.
#include "settings/main_window_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fakes/fake_system.h"
#include "tests/fakes/scripted_component.h"

namespace vardel::settings {
namespace {

constexpr HResult kRestartCancelledCode = static_cast<HResult>(0x800704C7u);  // ERROR_CANCELLED

TEST(PagePlacementTest, At96AndOtherDensities) {
  struct Case {
    Rect client;
    int dpiX;
    Rect page;
  };
  const Case cases[] = {
      // Template 102 is 341 x 419 dialog units: 512 x 681 pixels at 96 dpi, 768 x 1021 at 144.
      {{0, 0, 512, 681}, 96, {0, 106, 512, 571}},
      {{0, 0, 768, 1021}, 144, {6, 214, 768, 799}},
      {{0, 0, 640, 851}, 120, {6, 178, 640, 666}},
      {{0, 0, 512, 504}, 72, {6, 106, 512, 395}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PagePlacement(c.client, c.dpiX), c.page) << c.dpiX;
  }
}

class ScriptedWindow : public MainWindowView {
 public:
  bool saveVisible = true;
  bool saveEnabled = false;
  bool comboEnabled = true;
  int comboIndex = -1;
  bool lockedLook = false;
  int answer = 7;  // No
  int passwordEnd = 1;
  int progressEnd = 1;
  HResult progressFailure = kSOk;
  bool setupRegisters = true;
  int ended = -1;
  std::vector<std::string> log;

  bool SaveButtonVisible() override { return saveVisible; }
  void EnableSave(bool e) override { saveEnabled = e; }
  void EnableLockModeCombo(bool e) override { comboEnabled = e; }
  void SelectLockMode(int i) override { comboIndex = i; }
  void ApplyLook(bool l) override { lockedLook = l; }
  int AskSaveQuestion() override {
    log.push_back("question");
    return answer;
  }
  int RunPasswordDialog() override {
    log.push_back("password");
    return passwordEnd;
  }
  int RunServiceProgress(HResult* failure) override {
    log.push_back("progress");
    *failure = progressFailure;
    return progressEnd;
  }
  bool RunInternetOffSetup() override {
    log.push_back("setup");
    return setupRegisters;
  }
  void ShowError(HResult code) override { log.push_back("error " + std::to_string(code)); }
  void EndDialog(int code) override { ended = code; }
  void SendPageEditable(bool e) override { log.push_back(e ? "editable" : "locked"); }
  void SendPageSaved() override { log.push_back("saved"); }
};

using Log = std::vector<std::string>;

// The session the main window edits: opened over a store holding this computer's account.
struct OpenedSession {
  OpenedSession() {
    policy::AccountRecord r = policy::DefaultAccountRecord(clock.LocalNow(), machine.name);
    r.accountId = 1;
    state.accounts[1] = r;
    HResult unread = kSOk;
    EXPECT_EQ(session.Open(&unread), kSOk);
  }
  testing::FakeClock clock;
  testing::FakeMachine machine;
  policy::ScriptedState state;
  policy::ScriptedFactory factory{state};
  SettingsSession session{clock, machine, factory};
};

class MainWindowModelTest : public ::testing::Test {
 protected:
  void Unlock() {
    model_.OnPadlock();
    view_.log.clear();
  }
  OpenedSession program_;
  SettingsSession& session_ = program_.session;
  ScriptedWindow view_;
  MainWindowModel model_{session_, view_};
};

TEST_F(MainWindowModelTest, OpensLockedWithTheComboFromThePage) {
  session_.values().lockMode = 1;
  model_.Open();
  EXPECT_TRUE(view_.lockedLook);
  EXPECT_FALSE(view_.saveEnabled);
  EXPECT_FALSE(view_.comboEnabled);
  EXPECT_EQ(view_.comboIndex, 1);
  EXPECT_FALSE(model_.editing());
}

TEST_F(MainWindowModelTest, PadlockUnlocksOnlyWithTheAcceptedPassword) {
  model_.Open();
  // Cancel, a fatal end, a dialog that could not be created (-1), any other code.
  for (int end : {2, 3, -1, 0, 6}) {
    view_.passwordEnd = end;
    view_.log.clear();
    model_.OnPadlock();
    EXPECT_FALSE(model_.editing()) << end;
    EXPECT_TRUE(view_.lockedLook) << end;
    EXPECT_FALSE(view_.comboEnabled) << end;
    EXPECT_EQ(view_.log, Log{"password"}) << end;
  }
  view_.passwordEnd = 1;
  view_.log.clear();
  model_.OnPadlock();
  EXPECT_TRUE(model_.editing());
  EXPECT_FALSE(view_.lockedLook);
  EXPECT_TRUE(view_.comboEnabled);
  EXPECT_EQ(view_.log, (Log{"password", "editable"}));
}

TEST_F(MainWindowModelTest, LockingWithChangesAndNoKeepsThemPending) {
  model_.Open();
  Unlock();
  model_.OnPageModified(true);
  EXPECT_TRUE(view_.saveEnabled);
  view_.answer = 7;
  model_.OnPadlock();
  EXPECT_EQ(view_.log, (Log{"question", "locked", "saved"}));
  EXPECT_FALSE(model_.editing());
  EXPECT_TRUE(model_.modified());
  EXPECT_TRUE(view_.saveEnabled);
  Unlock();
  EXPECT_TRUE(view_.saveEnabled);  // still pending after unlocking again
}

TEST_F(MainWindowModelTest, SaveSequenceOutcomes) {
  struct Case {
    HResult writeFailure;
    int progressEnd;
    HResult progressFailure;
    Log log;
    bool editing;
    bool modified;
  };
  const Case cases[] = {
      // Written: the page locks, the service restarts, the page hears that it was saved.
      {kSOk, 1, kSOk, {"locked", "progress", "saved"}, false, false},
      {kEInvalidArg, 1, kSOk, {"error " + std::to_string(kEInvalidArg)}, true, true},
      // A restart that failed shows what failed, never a code that reads as success.
      {kSOk, 3, static_cast<HResult>(0x80070426u), {"locked", "progress", "error -2147023834"}, true, true},
      {kSOk, 2, kSOk, {"locked", "progress", "error " + std::to_string(kEFail)}, true, true},
  };
  for (const Case& c : cases) {
    OpenedSession program;
    ScriptedWindow view;
    MainWindowModel model(program.session, view);
    model.Open();
    model.OnPadlock();
    model.OnPageModified(true);
    view.log.clear();
    if (Failed(c.writeFailure)) program.state.failures["UpdateAccount"] = c.writeFailure;
    view.progressEnd = c.progressEnd;
    view.progressFailure = c.progressFailure;
    model.OnSave();
    EXPECT_EQ(view.log, c.log) << c.writeFailure << " " << c.progressEnd;
    EXPECT_EQ(model.editing(), c.editing);
    EXPECT_EQ(model.modified(), c.modified);
    EXPECT_EQ(view.saveEnabled, c.modified);
    EXPECT_EQ(view.lockedLook, !c.editing);
  }
}

TEST_F(MainWindowModelTest, ExitAsksOnlyWithPendingChanges) {
  model_.Open();
  model_.OnExit();
  EXPECT_EQ(view_.log, Log{});
  EXPECT_EQ(view_.ended, 1);

  OpenedSession program;
  ScriptedWindow view;
  MainWindowModel model(program.session, view);
  model.Open();
  model.OnPadlock();
  model.OnPageModified(true);
  view.log.clear();
  view.answer = 6;  // Yes from a system message box is accepted too
  model.OnExit();
  EXPECT_EQ(view.log, (Log{"question", "locked", "progress", "saved"}));
  EXPECT_EQ(view.ended, 1);
}

// Exit, Yes, and a save that fails: the window stays with the changes and the editing state as
// they were, and the next Exit asks again.
// Exit, and the padlock while editing, ask the save question; a Yes whose save fails keeps the
// window in the editing state with the changes, and the next try asks again.
TEST_F(MainWindowModelTest, ExitWithAFailedSaveKeepsTheWindowAndItsChanges) {
  struct Case {
    HResult writeFailure;
    int progressEnd;
    HResult progressFailure;
    std::string error;
  };
  const Case cases[] = {
      {kEInvalidArg, 1, kSOk, "error " + std::to_string(kEInvalidArg)},
      {kSOk, 3, static_cast<HResult>(0x80070005u), "error -2147024891"},
      {kSOk, 2, kRestartCancelledCode, "error " + std::to_string(kRestartCancelledCode)},
  };
  for (const Case& c : cases) {
    for (const bool padlock : {false, true}) {
      SCOPED_TRACE(padlock ? "padlock" : "exit");
      OpenedSession program;
      ScriptedWindow view;
      MainWindowModel model(program.session, view);
      model.Open();
      model.OnPadlock();
      model.OnPageModified(true);
      view.log.clear();
      view.answer = 1;
      if (Failed(c.writeFailure)) program.state.failures["UpdateAccount"] = c.writeFailure;
      view.progressEnd = c.progressEnd;
      view.progressFailure = c.progressFailure;
      if (padlock) {
        model.OnPadlock();
      } else {
        model.OnExit();
      }
      EXPECT_EQ(view.log.back(), c.error);
      EXPECT_EQ(view.ended, -1) << c.error;
      EXPECT_TRUE(model.editing()) << c.error;
      EXPECT_TRUE(model.modified()) << c.error;
      EXPECT_TRUE(view.saveEnabled) << c.error;
      EXPECT_FALSE(view.lockedLook) << c.error;
      EXPECT_TRUE(view.comboEnabled) << c.error;

      view.log.clear();
      view.answer = 7;  // No: leave without saving
      model.OnExit();
      EXPECT_EQ(view.log, Log{"question"}) << c.error;
      EXPECT_EQ(view.ended, 1) << c.error;
    }
  }
}

TEST_F(MainWindowModelTest, InternetOffThatCannotBeSetUpFallsBackToShutdown) {
  model_.Open();
  Unlock();
  view_.setupRegisters = false;
  model_.OnLockModeSelected(1);
  EXPECT_EQ(view_.log, Log{"setup"});
  EXPECT_EQ(view_.comboIndex, 0);
  EXPECT_EQ(session_.values().lockMode, 0);
  EXPECT_TRUE(model_.modified());
  view_.setupRegisters = true;
  model_.OnLockModeSelected(1);
  EXPECT_EQ(session_.values().lockMode, 1);
  view_.log.clear();
  model_.OnLockModeSelected(0);  // Shutdown runs nothing
  EXPECT_EQ(view_.log, Log{});
  EXPECT_EQ(session_.values().lockMode, 0);
}

}  // namespace
}  // namespace vardel::settings
