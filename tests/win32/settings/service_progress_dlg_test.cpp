// CServiceProgressDlg shown modally on this thread over the scripted component, while a driver
// thread watches the bar, takes a screenshot and, in one run, presses Esc.
#include "settings/win32/service_progress_dlg.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/fakes/scripted_component.h"
#include "settings/settings_ids.h"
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
};

TEST_F(ServiceProgressDlgTest, RestartsTheServiceOverTenSeconds) {
  CServiceProgressDlg dialog(factory_, GetModuleHandleW(nullptr));
  ASSERT_EQ(dialog.PrepareStatus(), 0);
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
  const INT_PTR end = dialog.DoModal();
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

TEST_F(ServiceProgressDlgTest, EscapeEndsWithTwoAndSaysSo) {
  CServiceProgressDlg dialog(factory_, GetModuleHandleW(nullptr));
  const DWORD ui = GetCurrentThreadId();
  std::thread driver([&] {
    HWND d = WaitForDialog(ui);
    if (d == nullptr) return;
    Sleep(500);
    PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
  });
  const INT_PTR end = dialog.DoModal();
  driver.join();
  EXPECT_EQ(end, 2);
  EXPECT_EQ(dialog.FailureCode(), kRestartCancelled);
  EXPECT_EQ(dialog.Model().ticks(), 0);
}

}  // namespace
}  // namespace vardel::settings::win
