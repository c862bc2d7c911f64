// CServiceProgressDlg shown modally on this thread over the scripted component, while a driver
// thread watches the bar, takes a screenshot, or ends the dialog early in the ways a user can.
#include "settings/win32/service_progress_dlg.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "settings/settings_ids.h"
#include "tests/fakes/fake_system.h"
#include "tests/fakes/scripted_component.h"
#include "tests/win32/support/dialogs.h"
#include "tests/win32/support/screenshot.h"

namespace vardel::settings::win {
namespace {

HWND WaitForDialog(DWORD thread) {
  for (int i = 0; i < 200; ++i) {
    if (HWND d = testing::FindVisibleDialog(thread)) return d;
    Sleep(25);
  }
  return nullptr;
}

class ServiceProgressDlgTest : public ::testing::Test {
 protected:
  void SetUp() override { state_.serviceStatus.currentState = policy::kServiceRunning; }
  policy::ScriptedState state_;
  policy::ScriptedFactory factory_{state_};
  testing::FakeClock clock_;
  testing::FakeMachine machine_;
};

TEST_F(ServiceProgressDlgTest, RestartsTheServiceOverTenSeconds) {
  SettingsSession session(clock_, machine_, factory_);
  CServiceProgressDlg dialog(session, GetModuleHandleW(nullptr));
  ASSERT_EQ(dialog.PrepareStatus(), kFoldedOk);
  const DWORD ui = GetCurrentThreadId();
  bool sawDialog = false;
  std::thread driver([&] {
    HWND d = WaitForDialog(ui);
    if (d == nullptr) return;
    sawDialog = true;
    Sleep(3000);
    RedrawWindow(d, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    testing::WritePng(testing::CaptureWindow(d),
                      testing::ScreenshotFolder() + L"\\settings_progress.png");
  });
  const DWORD start = GetTickCount();
  const INT_PTR end = dialog.Run();
  const DWORD elapsed = GetTickCount() - start;
  driver.join();
  EXPECT_TRUE(sawDialog);
  EXPECT_EQ(end, 1);
  EXPECT_GE(elapsed, 9000u);
  EXPECT_LE(elapsed, 20000u);
  std::printf("restart run: %lu ms\n", static_cast<unsigned long>(elapsed));
  EXPECT_EQ(state_.CallsStartingWith("StopPolicyService").size(), 1u);
  EXPECT_EQ(state_.CallsStartingWith("StartPolicyService").size(), 1u);
}

// Esc, the close box, Enter and a quit message, over a service that takes two seconds to stop:
// only Esc before the stop request ends the run with 2 (nothing sent); after it, nothing leaves
// the service stopped.
TEST_F(ServiceProgressDlgTest, EndingEarlyNeverLeavesTheServiceStopped) {
  enum class Action { kEscape, kCloseBox, kEnter, kQuit };
  struct Case {
    const char* what;
    bool atOpening;  // before the first tick; otherwise once the stop request went out
    Action action;
    INT_PTR end;
    size_t stopsAndStarts;  // how many of each
    bool fullRun;           // the run went on to its last tick
  };
  const Case cases[] = {
      {"Esc at opening", true, Action::kEscape, 2, 0, false},
      {"Esc while the service stops", false, Action::kEscape, 1, 1, false},
      {"the close box while the service stops", false, Action::kCloseBox, 1, 1, false},
      {"Enter while the service stops", false, Action::kEnter, 1, 1, true},
      {"a quit message while the service stops", false, Action::kQuit, 1, 1, false},
  };
  const DWORD ui = GetCurrentThreadId();
  for (const Case& c : cases) {
    policy::ScriptedState state = state_;
    state.serviceStopPendingQueries = 20;
    policy::ScriptedFactory factory(state);
    SettingsSession session(clock_, machine_, factory);
    CServiceProgressDlg dialog(session, GetModuleHandleW(nullptr));
    auto act = [&c, ui](HWND d) {
      switch (c.action) {
        case Action::kEscape: PostMessageW(d, WM_KEYDOWN, VK_ESCAPE, 0); break;
        case Action::kCloseBox: PostMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0); break;
        case Action::kEnter: PostMessageW(d, WM_KEYDOWN, VK_RETURN, 0); break;
        case Action::kQuit: PostThreadMessageW(ui, WM_QUIT, 0, 0); break;
      }
    };
    std::unique_ptr<testing::DialogCreationHook> hook;
    if (c.atOpening) {
      hook = std::make_unique<testing::DialogCreationHook>(ui, [&](HWND d) {
        act(d);
        return true;
      });
      ASSERT_TRUE(hook->Installed());
    }
    bool acted = c.atOpening;
    std::thread driver([&] {
      if (c.atOpening) return;
      HWND d = WaitForDialog(ui);
      if (d == nullptr) return;
      acted = testing::WaitUntil([&] {
        testing::WaitForPostedMessages(d);  // the model is read after the dialog's thread wrote it
        return dialog.Model().stopIssued();
      });
      if (acted) act(d);
    });
    const DWORD start = GetTickCount();
    const INT_PTR end = dialog.Run();
    const DWORD elapsed = GetTickCount() - start;
    driver.join();
    hook.reset();
    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);  // one the dialog's loop put back
    ASSERT_TRUE(acted) << c.what;
    EXPECT_EQ(end, c.end) << c.what;
    EXPECT_EQ(state.CallsStartingWith("StopPolicyService").size(), c.stopsAndStarts) << c.what;
    EXPECT_EQ(state.CallsStartingWith("StartPolicyService").size(), c.stopsAndStarts) << c.what;
    EXPECT_EQ(state.serviceStatus.currentState, policy::kServiceRunning) << c.what;
    if (c.fullRun) {
      EXPECT_GE(elapsed, 9000u) << c.what;
    } else {
      EXPECT_LT(elapsed, 8000u) << c.what;
    }
    if (c.end == 2) {
      EXPECT_EQ(dialog.FailureCode(), kRestartCancelled) << c.what;
    }
    std::printf("%s: ended with %d after %lu ms\n", c.what, static_cast<int>(end),
                static_cast<unsigned long>(elapsed));
  }
}

}  // namespace
}  // namespace vardel::settings::win
