// The kit's controls on a small dialog: skin, label, bitmap button (hover, pressed shift, click),
// progress bar; read back and photographed while a driver thread works the dialog.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "kit/win32/bitmap_button.h"
#include "kit/win32/dialog_sk.h"
#include "kit/win32/label.h"
#include "kit/win32/skin_progress.h"
#include "tests/win32/support/dialogs.h"
#include "tests/win32/support/screenshot.h"

namespace vardel::kit {
namespace {

using vardel::testing::Capture;
using vardel::testing::FindVisibleDialog;

class TestDialog : public CDialogSK {
 public:
  explicit TestDialog(BackgroundStyle style) : CDialogSK(500, GetModuleHandleW(nullptr)), style_(style) {}
  std::function<void(TestDialog&)> onInit;
  int saveClicks = 0;
  CLabel caption;
  CLabel countdown;
  CButtonST save;
  CSkinProgress progress;
  bool colorKeyed = false;

 protected:
  BOOL OnInitDialog() override {
    SetBackgroundStyle(style_);
    SetBitmap(173);  // the runtime's grey lock-screen background
    colorKeyed = EnableColorKey();
    caption.SubclassDlgItem(Hwnd(), 10);
    caption.SetTransparent(true);
    caption.SetTextColor(RGB(255, 255, 255));
    caption.SetFontSize(12);
    caption.SetFontBold(true);
    countdown.SubclassDlgItem(Hwnd(), 13);
    countdown.SetTransparent(true);
    countdown.SetTextColor(RGB(255, 255, 255));
    countdown.SetFontSize(28);
    save.SubclassDlgItem(Hwnd(), 11);
    save.SetBitmaps(Module(), 151, RGB(0, 0, 0), 172, RGB(255, 255, 255));
    save.SizeToContent();
    progress.Create(GetDlgItem(Hwnd(), 12), 100);
    progress.SetPos(40);
    if (onInit) onInit(*this);
    return TRUE;
  }
  bool OnCommand(WORD id, WORD, HWND) override {
    switch (id) {
      case 11:
        ++saveClicks;
        return true;
      default:
        return false;
    }
  }

 private:
  BackgroundStyle style_;
};

INT_PTR RunAndDrive(TestDialog& dialog, std::function<void(HWND)> drive) {
  const DWORD uiThread = GetCurrentThreadId();
  std::thread driver([&] {
    HWND hwnd = nullptr;
    for (int i = 0; i < 200 && hwnd == nullptr; ++i) {
      Sleep(25);
      hwnd = FindVisibleDialog(uiThread);
    }
    if (hwnd == nullptr) return;
    Sleep(300);
    drive(hwnd);
    PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
  });
  const INT_PTR result = dialog.DoModal();
  driver.join();
  return result;
}

// Topmost row in rect (screen coordinates relative to the capture) holding a near-white pixel.
int FirstWhiteRow(const Capture& c, const RECT& r) {
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      const uint32_t p = c.At(x, y);
      if (((p >> 16) & 0xFF) > 235 && ((p >> 8) & 0xFF) > 235 && (p & 0xFF) > 235) return y;
    }
  }
  return -1;
}

TEST(KitTest, SkinnedDialogWithEachControl) {
  TestDialog dialog(BackgroundStyle::kStretch);
  Capture normal, pressed;
  RECT buttonInDialog = {};
  const INT_PTR result = RunAndDrive(dialog, [&](HWND hwnd) {
    RECT dialogRect, buttonRect;
    GetWindowRect(hwnd, &dialogRect);
    GetWindowRect(GetDlgItem(hwnd, 11), &buttonRect);
    buttonInDialog = {buttonRect.left - dialogRect.left, buttonRect.top - dialogRect.top,
                      buttonRect.right - dialogRect.left, buttonRect.bottom - dialogRect.top};
    normal = vardel::testing::CaptureWindow(hwnd);
    const std::wstring folder = vardel::testing::ScreenshotFolder();
    vardel::testing::WritePng(normal, folder + L"\\kit_dialog.png");
    SendMessageW(GetDlgItem(hwnd, 11), BM_SETSTATE, TRUE, 0);
    Sleep(200);
    pressed = vardel::testing::CaptureWindow(hwnd);
    vardel::testing::WritePng(pressed, folder + L"\\kit_dialog_pressed.png");
    SendMessageW(GetDlgItem(hwnd, 11), BM_SETSTATE, FALSE, 0);
    SendMessageW(GetDlgItem(hwnd, 11), BM_CLICK, 0, 0);
    SendMessageW(GetDlgItem(hwnd, 11), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(dialog.saveClicks, 2);
  EXPECT_TRUE(dialog.colorKeyed);
  // The button's text moves 2 pixels down while pressed.
  const int normalRow = FirstWhiteRow(normal, buttonInDialog);
  const int pressedRow = FirstWhiteRow(pressed, buttonInDialog);
  ASSERT_GE(normalRow, 0);
  EXPECT_EQ(pressedRow - normalRow, 2);
  // The stretched grey background shows around the controls (no system face colour).
  const uint32_t corner = normal.At(normal.width - 5, 5);
  EXPECT_NE(corner, GetSysColor(COLOR_BTNFACE) & 0xFFFFFF);
  EXPECT_LT(std::abs(static_cast<int>((corner >> 16) & 0xFF) - static_cast<int>(corner & 0xFF)), 20);
}

TEST(KitTest, ProgressBarAndLayoutByBitmap) {
  TestDialog dialog(BackgroundStyle::kResizeToBitmap);
  SIZE client = {};
  int stepped = -1;
  int clamped = -1;
  dialog.onInit = [&](TestDialog& d) {
    d.progress.SetRange(10);
    d.progress.SetPos(9);
    stepped = d.progress.StepIt();
    d.progress.StepIt();
    clamped = d.progress.GetPos();
  };
  RunAndDrive(dialog, [&](HWND hwnd) {
    RECT r;
    GetClientRect(hwnd, &r);
    client = {r.right, r.bottom};
  });
  EXPECT_EQ(stepped, 9);
  EXPECT_EQ(clamped, 10);
  EXPECT_EQ(client.cx, 512);
  EXPECT_EQ(client.cy, 680);
}

TEST(KitTest, DraggingTheBackgroundMovesTheWindow) {
  TestDialog dialog(BackgroundStyle::kStretch);
  RECT before = {}, after = {};
  RunAndDrive(dialog, [&](HWND hwnd) {
    GetWindowRect(hwnd, &before);
    // A point of the background right of the labels, then a real press, move and release.
    const int x = before.left + 300, y = before.top + 150;
    SetCursorPos(x, y);
    Sleep(100);
    INPUT down = {};
    down.type = INPUT_MOUSE;
    down.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    SendInput(1, &down, sizeof down);
    Sleep(150);
    for (int step = 1; step <= 8; ++step) {
      SetCursorPos(x + step * 5, y + step * 3);
      Sleep(40);
    }
    INPUT up = {};
    up.type = INPUT_MOUSE;
    up.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(1, &up, sizeof up);
    Sleep(300);
    GetWindowRect(hwnd, &after);
  });
  EXPECT_EQ(after.left - before.left, 40);
  EXPECT_EQ(after.top - before.top, 24);
}

TEST(KitTest, CenterWindowCentresOnTheWorkArea) {
  TestDialog dialog(BackgroundStyle::kStretch);
  dialog.onInit = [](TestDialog& d) { d.CenterWindow(); };
  RECT rect = {};
  RunAndDrive(dialog, [&](HWND hwnd) { GetWindowRect(hwnd, &rect); });
  RECT work = {};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_LE(std::abs((rect.left - work.left) - (work.right - rect.right)), 1);
  EXPECT_LE(std::abs((rect.top - work.top) - (work.bottom - rect.bottom)), 1);
  EXPECT_GT(rect.left, work.left);
}

TEST(KitTest, LabelKeepsItsSettings) {
  TestDialog dialog(BackgroundStyle::kTopLeft);
  RunAndDrive(dialog, [](HWND) {});
  EXPECT_EQ(dialog.caption.FontPoints(), 12);
  EXPECT_EQ(dialog.caption.FontWeight(), FW_BOLD);
  EXPECT_EQ(dialog.caption.TextColor(), RGB(255, 255, 255));
}

}  // namespace
}  // namespace vardel::kit
