// The kit's controls on a small dialog: skin, label, bitmap button (hover, pressed shift, click),
// progress bar; read back and photographed while a driver thread works the dialog.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>
#include <functional>
#include <thread>

#include "common/base/win32/raii.h"
#include "kit/win32/bitmap_button.h"
#include "kit/win32/dialog_sk.h"
#include "kit/win32/label.h"
#include "kit/win32/skin_progress.h"
#include "kit/win32/slider_control.h"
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
    vardel::testing::WaitUntil([&] { return (hwnd = FindVisibleDialog(uiThread)) != nullptr; });
    if (hwnd == nullptr) return;
    vardel::testing::WaitForPaint(hwnd);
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
    vardel::testing::WaitForPaint(hwnd);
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
    // Each step waits until the input went through: the cursor where it was put, the button
    // state as sent, the window where the drag has taken it.
    const int x = before.left + 300, y = before.top + 150;
    const auto cursorAt = [](int cx, int cy) {
      return vardel::testing::WaitUntil([&] {
        POINT p;
        return GetCursorPos(&p) && p.x == cx && p.y == cy;
      });
    };
    const auto buttonDown = [](bool down) {
      return vardel::testing::WaitUntil(
          [&] { return ((GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0) == down; });
    };
    SetCursorPos(x, y);
    cursorAt(x, y);
    vardel::testing::WaitForPostedMessages(hwnd);
    INPUT down = {};
    down.type = INPUT_MOUSE;
    down.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    SendInput(1, &down, sizeof down);
    buttonDown(true);
    for (int step = 1; step <= 8; ++step) {
      SetCursorPos(x + step * 5, y + step * 3);
      cursorAt(x + step * 5, y + step * 3);
      vardel::testing::WaitUntil([&] {
        RECT now;
        GetWindowRect(hwnd, &now);
        return now.left - before.left == step * 5;
      }, 1000);
    }
    INPUT up = {};
    up.type = INPUT_MOUSE;
    up.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(1, &up, sizeof up);
    buttonDown(false);
    vardel::testing::WaitUntil([&] {
      GetWindowRect(hwnd, &after);
      return after.left - before.left == 40 && after.top - before.top == 24;
    }, 3000);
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

// Runs the thread's messages until none is left; modeless dialogs paint through them (a window
// with something to paint gives a WM_PAINT here until it painted).
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// A plain kit dialog for the tests below (template 501 or 502).
class PlainDialog : public CDialogSK {
 public:
  explicit PlainDialog(int templateId) : CDialogSK(templateId, GetModuleHandleW(nullptr)) {}
  std::function<void(PlainDialog&)> onInit;
  std::function<void(PlainDialog&)> onTimer;
  std::function<void(PlainDialog&, WORD)> onCommand;
  using CDialogSK::EndDialog;

 protected:
  BOOL OnInitDialog() override {
    if (onInit) onInit(*this);
    return TRUE;
  }
  void OnTimer(UINT_PTR id) override {
    KillTimer(Hwnd(), id);
    if (onTimer) onTimer(*this);
  }
  bool OnCommand(WORD id, WORD, HWND) override {
    if (!onCommand || id == IDOK || id == IDCANCEL) return false;
    onCommand(*this, id);
    return true;
  }
};

POINT Centre(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

TEST(KitTest, DialogsOpenCentredUnlessTheyPlacedThemselves) {
  // No CenterWindow call: the kit centres on the work area.
  TestDialog centred(BackgroundStyle::kStretch);
  RECT rect = {};
  RunAndDrive(centred, [&](HWND hwnd) { GetWindowRect(hwnd, &rect); });
  RECT work = {};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_LE(std::abs((rect.left - work.left) - (work.right - rect.right)), 1);
  EXPECT_LE(std::abs((rect.top - work.top) - (work.bottom - rect.bottom)), 1);

  // A dialog that moved itself in OnInitDialog stays where it went.
  TestDialog placed(BackgroundStyle::kStretch);
  placed.onInit = [](TestDialog& d) {
    SetWindowPos(d.Hwnd(), nullptr, 7, 9, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  };
  RunAndDrive(placed, [&](HWND hwnd) { GetWindowRect(hwnd, &rect); });
  EXPECT_EQ(rect.left, 7);
  EXPECT_EQ(rect.top, 9);
}

// A dialog that shows another from a command, as a dialog shows its message box: the inner one
// is owned by the outer, which stays disabled underneath, and opens centred over it.
TEST(KitTest, ADialogShownFromADialogIsOwnedByIt) {
  PlainDialog outer(501);
  PlainDialog inner(501);
  HWND owner = nullptr;
  bool outerEnabled = true;
  RECT outerRect = {}, innerRect = {};
  inner.onInit = [](PlainDialog& d) { SetTimer(d.Hwnd(), 1, 100, nullptr); };
  inner.onTimer = [&](PlainDialog& d) {
    owner = GetWindow(d.Hwnd(), GW_OWNER);
    outerEnabled = IsWindowEnabled(outer.Hwnd()) != FALSE;
    GetWindowRect(d.Hwnd(), &innerRect);
    d.EndDialog(IDOK);
  };
  outer.onInit = [](PlainDialog& d) {
    SetWindowPos(d.Hwnd(), nullptr, 40, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);  // off-centre
    SetTimer(d.Hwnd(), 1, 100, nullptr);
  };
  outer.onTimer = [&](PlainDialog& d) {
    GetWindowRect(d.Hwnd(), &outerRect);
    inner.DoModal();  // no owner given, as CMessageDlg's callers used to
    d.EndDialog(IDOK);
  };
  EXPECT_EQ(outer.DoModal(), IDOK);
  EXPECT_NE(owner, nullptr);
  EXPECT_FALSE(outerEnabled);
  const POINT a = Centre(outerRect), b = Centre(innerRect);
  EXPECT_LE(std::abs(a.x - b.x), 1);
  EXPECT_LE(std::abs(a.y - b.y), 1);
}

TEST(KitTest, ModelessPageLivesInsideItsParent) {
  PlainDialog host(501);
  HWND hostWindow = host.Create(nullptr);
  ASSERT_NE(hostWindow, nullptr);
  PlainDialog page(502);
  int commands = 0;
  page.onCommand = [&](PlainDialog&, WORD) { ++commands; };
  HWND pageWindow = page.Create(hostWindow);
  ASSERT_NE(pageWindow, nullptr);
  EXPECT_EQ(page.Create(hostWindow), nullptr);  // one window per object
  EXPECT_EQ(GetParent(pageWindow), hostWindow);
  EXPECT_TRUE(IsChild(hostWindow, pageWindow));
  // Enter and Esc in a page do not end it.
  SendMessageW(pageWindow, WM_COMMAND, IDCANCEL, 0);
  SendMessageW(pageWindow, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(IsWindow(pageWindow));
  SendMessageW(pageWindow, WM_COMMAND, 30, 0);
  EXPECT_EQ(commands, 1);
  Pump();
  // The page goes with its parent, and the objects learn it.
  host.Destroy();
  EXPECT_FALSE(IsWindow(pageWindow));
  EXPECT_EQ(page.Hwnd(), nullptr);
  EXPECT_EQ(host.Hwnd(), nullptr);
  // A page object that ends first takes its window with it.
  hostWindow = host.Create(nullptr);
  {
    PlainDialog shortLived(502);
    pageWindow = shortLived.Create(hostWindow);
    ASSERT_NE(pageWindow, nullptr);
  }
  EXPECT_FALSE(IsWindow(pageWindow));
  host.Destroy();
}

TEST(KitTest, EditAndListColoursOnDarkSkins) {
  PlainDialog dialog(501);
  HWND hwnd = dialog.Create(nullptr);
  ASSERT_NE(hwnd, nullptr);
  HWND edit = GetDlgItem(hwnd, 20);
  HWND list = GetDlgItem(hwnd, 21);
  SetWindowTextW(edit, L"");
  const COLORREF dark = RGB(30, 30, 50);
  {
    const vardel::win::WindowDc screen(nullptr);
    const vardel::win::UniqueHdc memory(CreateCompatibleDC(screen.get()));
    const HDC dc = memory.get();
    // Off by default: the system's colours.
    SendMessageW(hwnd, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                 reinterpret_cast<LPARAM>(edit));
    EXPECT_EQ(GetBkColor(dc), GetSysColor(COLOR_WINDOW));
    dialog.SetControlColors(RGB(255, 255, 255), dark);
    for (const auto& [message, control] : {std::pair<UINT, HWND>{WM_CTLCOLOREDIT, edit},
                                           std::pair<UINT, HWND>{WM_CTLCOLORLISTBOX, list}}) {
      SetTextColor(dc, RGB(1, 2, 3));
      SetBkColor(dc, RGB(4, 5, 6));
      const LRESULT brush = SendMessageW(hwnd, message, reinterpret_cast<WPARAM>(dc),
                                         reinterpret_cast<LPARAM>(control));
      EXPECT_NE(brush, 0) << message;
      EXPECT_EQ(GetTextColor(dc), RGB(255, 255, 255)) << message;
      EXPECT_EQ(GetBkColor(dc), dark) << message;
    }
  }
  // On screen: the empty edit's inside is the dark colour.
  InvalidateRect(hwnd, nullptr, TRUE);
  Pump();
  const vardel::testing::Capture shot = vardel::testing::CaptureWindow(hwnd);
  vardel::testing::WritePng(shot, vardel::testing::ScreenshotFolder() + L"\\kit_dark_fields.png");
  RECT dialogRect, editRect;
  GetWindowRect(hwnd, &dialogRect);
  GetWindowRect(edit, &editRect);
  const uint32_t inside = shot.At(editRect.left - dialogRect.left + 8, editRect.top - dialogRect.top +
                                                                            (editRect.bottom - editRect.top) / 2);
  EXPECT_EQ(inside, 0x1E1E32u);
  dialog.Destroy();
}

// Draws the button into a bitmap with the given item state and returns its pixels.
std::vector<uint32_t> DrawButton(CButtonST& button, UINT state) {
  RECT rect;
  GetClientRect(button.Hwnd(), &rect);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = rect.right;
  info.bmiHeader.biHeight = -rect.bottom;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const vardel::win::UniqueHBitmap bitmap(
      CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  const vardel::win::UniqueHdc memory(CreateCompatibleDC(nullptr));
  const HDC dc = memory.get();
  const vardel::win::SelectedObject selected(dc, bitmap.get());
  DRAWITEMSTRUCT item = {};
  item.CtlType = ODT_BUTTON;
  item.itemAction = ODA_DRAWENTIRE;
  item.itemState = state;
  item.hwndItem = button.Hwnd();
  item.hDC = dc;
  item.rcItem = rect;
  button.Draw(item);
  GdiFlush();
  const auto* p = static_cast<const uint32_t*>(bits);
  std::vector<uint32_t> pixels(p, p + rect.right * rect.bottom);
  return pixels;
}

size_t Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  size_t n = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += (a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF);
  return n;
}

TEST(KitTest, ButtonDrawsTheKeyboardFocusCue) {
  PlainDialog dialog(501);
  HWND hwnd = dialog.Create(nullptr);
  ASSERT_NE(hwnd, nullptr);
  struct Case {
    const char* what;
    bool images;
  };
  for (const Case c : {Case{"plain", false}, Case{"with images", true}}) {
    CButtonST button;
    ASSERT_TRUE(button.SubclassDlgItem(hwnd, 22));
    if (c.images) button.SetBitmaps(GetModuleHandleW(nullptr), 151, RGB(0, 0, 0), 172, RGB(255, 255, 255));
    const auto plain = DrawButton(button, 0);
    const auto focused = DrawButton(button, ODS_FOCUS);
    const auto hidden = DrawButton(button, ODS_FOCUS | ODS_NOFOCUSRECT);
    EXPECT_GT(Differences(plain, focused), 20u) << c.what;  // a dotted frame inside the edge
    EXPECT_EQ(Differences(plain, hidden), 0u) << c.what;    // cues hidden until the keyboard
  }
  // On screen, with the focus given by the keyboard.
  SendMessageW(hwnd, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
  CButtonST button;
  button.SubclassDlgItem(hwnd, 22);
  button.SetBitmaps(GetModuleHandleW(nullptr), 151, RGB(0, 0, 0), 172, RGB(255, 255, 255));
  SetFocus(GetDlgItem(hwnd, 22));
  Pump();
  vardel::testing::WritePng(vardel::testing::CaptureWindow(hwnd),
                            vardel::testing::ScreenshotFolder() + L"\\kit_button_focus.png");
  dialog.Destroy();
}

// The pills at the width of the settings window's Save and Exit (the images stretched from 96
// to 298 pixels) over the dark lock-screen background, in each state (normal, hover, pressed,
// disabled): keyed, the stretched face image's round ends show pixels lighter than both the
// background and the pill (the dashed fringe); drawn as a pill, none. kit_pill_states.png shows
// the keyed states above the smooth ones.
TEST(KitTest, PillEndsAreSmoothInEveryState) {
  PlainDialog dialog(501);
  HWND hwnd = dialog.Create(nullptr);
  ASSERT_NE(hwnd, nullptr);
  dialog.SetBitmap(173);
  HWND control = GetDlgItem(hwnd, 22);
  SetWindowTextW(control, L"");
  // The button and the dialog's background under all of it.
  SetWindowPos(hwnd, nullptr, 0, 0, 340, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(control, nullptr, 10, 10, 298, 33, SWP_NOZORDER | SWP_NOACTIVATE);
  constexpr int w = 298, h = 33;
  auto sum = [](uint32_t p) { return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF); };
  // Pixels of the round ends lighter than both the background beside the pill and the pill
  // just inside its end, on the same row.
  auto fringe = [&](const std::vector<uint32_t>& px) {
    int n = 0;
    for (int y = 0; y < h; ++y) {
      const uint32_t* row = &px[static_cast<size_t>(y) * w];
      const uint32_t ceiling = std::max({sum(row[0]), sum(row[w - 1]), sum(row[h]), sum(row[w - 1 - h])});
      for (int x = 0; x < h; ++x) {
        n += sum(row[x]) > ceiling + 30;
        n += sum(row[w - 1 - x]) > ceiling + 30;
      }
    }
    return n;
  };
  int keyedFringe = 0;  // light only over the face image's white key
  Capture sheet;
  sheet.width = w;
  sheet.height = 8 * h;
  for (const bool pill : {false, true}) {
    CButtonST button;
    ASSERT_TRUE(button.SubclassDlgItem(hwnd, 22));
    button.SetBitmaps(GetModuleHandleW(nullptr), 151, RGB(0, 0, 0), 172, RGB(255, 255, 255));
    button.SetPill(pill);
    struct State {
      const char* what;
      UINT itemState;
      bool hover;
    };
    for (const State state : {State{"normal", 0, false}, State{"hover", 0, true},
                              State{"pressed", ODS_SELECTED, false},
                              State{"disabled", ODS_DISABLED, false}}) {
      SCOPED_TRACE(std::string(state.what) + (pill ? " pill" : " keyed"));
      if (state.hover) SendMessageW(control, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
      ASSERT_EQ(button.Hovering(), state.hover);
      const std::vector<uint32_t> px = DrawButton(button, state.itemState);
      if (state.hover) SendMessageW(control, WM_MOUSELEAVE, 0, 0);
      ASSERT_EQ(px.size(), static_cast<size_t>(w) * h);
      const int found = fringe(px);
      if (pill) {
        EXPECT_EQ(found, 0);
      } else {
        keyedFringe += found;
      }
      EXPECT_NE(px[static_cast<size_t>(h / 2) * w + w / 2] & 0xFFFFFF, px[0] & 0xFFFFFF)
          << "the pill is drawn";
      sheet.pixels.insert(sheet.pixels.end(), px.begin(), px.end());
    }
  }
  EXPECT_GT(keyedFringe, 0) << "the fringe this drawing replaces";
  for (uint32_t& p : sheet.pixels) p &= 0xFFFFFF;
  vardel::testing::WritePng(sheet, vardel::testing::ScreenshotFolder() + L"\\kit_pill_states.png");
  dialog.Destroy();
}

// CMySliderControl's custom draw, into a memory DC: the stages it answers, the octagon thumb in
// its colour (the second while dragged, the system's colours for 0), and the channel, which
// keeps the parent's background where the trackbar had drawn white and its own pixels elsewhere.
TEST(KitTest, SliderDrawsTheThumbAndTheChannelOverTheParent) {
  PlainDialog dialog(501);
  HWND hwnd = dialog.Create(nullptr);
  ASSERT_NE(hwnd, nullptr);
  ASSERT_TRUE(dialog.SetBitmap(173));  // a grey background that is not white
  HWND track = CreateWindowExW(0, TRACKBAR_CLASSW, L"", WS_CHILD | WS_VISIBLE, 10, 10, 200, 30,
                               hwnd, reinterpret_cast<HMENU>(40), GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(track, nullptr);
  CMySliderControl slider;
  ASSERT_TRUE(slider.SubclassDlgItem(hwnd, 40));
  slider.SetColors(RGB(0, 110, 255), RGB(255, 0, 0));

  vardel::win::UniqueHdc memory;
  vardel::win::UniqueHBitmap bitmap;
  {
    const vardel::win::WindowDc screen(nullptr);
    memory.reset(CreateCompatibleDC(screen.get()));
    bitmap.reset(CreateCompatibleBitmap(screen.get(), 200, 30));
  }
  const HDC dc = memory.get();
  const vardel::win::SelectedObject selected(dc, bitmap.get());
  RECT all = {0, 0, 200, 30};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));

  NMCUSTOMDRAW draw = {};
  draw.hdr = {track, 40, static_cast<UINT>(NM_CUSTOMDRAW)};
  draw.hdc = dc;
  draw.dwDrawStage = CDDS_PREPAINT;
  EXPECT_EQ(slider.OnCustomDraw(draw), CDRF_NOTIFYITEMDRAW);
  draw.dwDrawStage = CDDS_ITEMPREPAINT;
  draw.dwItemSpec = TBCD_TICS;
  EXPECT_EQ(slider.OnCustomDraw(draw), CDRF_DODEFAULT);

  // The channel: a black dot the trackbar drew stays, the white around it becomes the parent's
  // background, and the sunken edge goes round the channel.
  SetPixel(dc, 150, 25, RGB(0, 0, 0));
  draw.dwItemSpec = TBCD_CHANNEL;
  draw.rc = {5, 10, 195, 16};
  EXPECT_EQ(slider.OnCustomDraw(draw), CDRF_SKIPDEFAULT);
  EXPECT_EQ(GetPixel(dc, 150, 25), RGB(0, 0, 0));
  const vardel::win::UniqueHdc parentMemory(CreateCompatibleDC(dc));
  const HDC parent = parentMemory.get();
  const vardel::win::UniqueHBitmap parentBitmap(CreateCompatibleBitmap(dc, 200, 30));
  const vardel::win::SelectedObject selectedParent(parent, parentBitmap.get());
  PaintParentBackground(track, parent);
  EXPECT_EQ(GetPixel(dc, 100, 25), GetPixel(parent, 100, 25));
  EXPECT_NE(GetPixel(dc, 100, 25), RGB(255, 255, 255));
  EXPECT_NE(GetPixel(dc, 100, 11), GetPixel(parent, 100, 11)) << "the edge";

  // The thumb: filled inside, the cut corners left alone.
  struct Case {
    UINT state;
    COLORREF first, second, fill;
  };
  const Case cases[] = {
      {0, RGB(0, 110, 255), RGB(255, 0, 0), RGB(0, 110, 255)},
      {CDIS_SELECTED, RGB(0, 110, 255), RGB(255, 0, 0), RGB(255, 0, 0)},
      {0, 0, 0, GetSysColor(COLOR_BTNFACE)},
      {CDIS_SELECTED, 0, 0, GetSysColor(COLOR_BTNHIGHLIGHT)},
  };
  for (const Case& c : cases) {
    slider.SetColors(c.first, c.second);
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    draw.dwItemSpec = TBCD_THUMB;
    draw.uItemState = c.state;
    draw.rc = {40, 2, 52, 26};
    EXPECT_EQ(slider.OnCustomDraw(draw), CDRF_SKIPDEFAULT);
    EXPECT_EQ(GetPixel(dc, 44, 14), c.fill) << c.state;
    EXPECT_EQ(GetPixel(dc, 40, 2), RGB(255, 255, 255)) << "the cut corner";
  }
  POINT p[8];
  CMySliderControl::ThumbOutline({40, 2, 52, 26}, p);
  const POINT expected[8] = {{42, 2}, {40, 4}, {40, 23}, {42, 25}, {47, 25}, {49, 23}, {49, 4}, {47, 2}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(p[i].x, expected[i].x) << i;
    EXPECT_EQ(p[i].y, expected[i].y) << i;
  }
  dialog.Destroy();
}

// A spy under the kit's own subclass: when the control's WM_NCDESTROY has passed the kit, is
// the property still there?
LRESULT CALLBACK PropertySpy(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                             DWORD_PTR data) {
  if (message == WM_NCDESTROY) {
    *reinterpret_cast<int*>(data) = GetPropW(hwnd, L"VardelKitControl") != nullptr ? 1 : 0;
    RemoveWindowSubclass(hwnd, &PropertySpy, 7);
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

TEST(KitTest, ControlsDropTheirPropertyWhenTheWindowGoes) {
  PlainDialog dialog(501);
  HWND hwnd = dialog.Create(nullptr);
  ASSERT_NE(hwnd, nullptr);
  int labelProperty = -1, buttonProperty = -1;
  // The spies go on first, so the kit's subclasses (added later) run before them.
  SetWindowSubclass(GetDlgItem(hwnd, 20), &PropertySpy, 7, reinterpret_cast<DWORD_PTR>(&labelProperty));
  SetWindowSubclass(GetDlgItem(hwnd, 22), &PropertySpy, 7, reinterpret_cast<DWORD_PTR>(&buttonProperty));
  CLabel label;
  CButtonST button;
  ASSERT_TRUE(label.SubclassDlgItem(hwnd, 20));
  ASSERT_TRUE(button.SubclassDlgItem(hwnd, 22));
  EXPECT_EQ(KitControl::From(GetDlgItem(hwnd, 20)), &label);
  dialog.Destroy();
  EXPECT_EQ(labelProperty, 0);
  EXPECT_EQ(buttonProperty, 0);
  EXPECT_EQ(label.Hwnd(), nullptr);
  EXPECT_EQ(button.Hwnd(), nullptr);
  // A control whose object ends first loses the property (and the kit's subclass) at once.
  hwnd = dialog.Create(nullptr);
  {
    CLabel shortLived;
    shortLived.SubclassDlgItem(hwnd, 20);
  }
  EXPECT_EQ(KitControl::From(GetDlgItem(hwnd, 20)), nullptr);
  dialog.Destroy();
}

// The same kit dialog at 96 and 144 dpi, each in a process of its own (the system dpi is read
// when a process starts): both open centred on the work area, the larger one half as big again.
constexpr wchar_t kDpiChildVariable[] = L"VARDEL_KIT_DPI_CHILD";

TEST(KitDpiChild, ShowsTheDialog) {
  wchar_t value[MAX_PATH] = {};  // the file for the results
  if (GetEnvironmentVariableW(kDpiChildVariable, value, MAX_PATH) == 0) GTEST_SKIP() << "run by KitDpi";
  SetProcessDPIAware();  // as the runtime's manifest declares
  const int dpi = GetDeviceCaps(vardel::win::WindowDc(nullptr).get(), LOGPIXELSY);
  TestDialog dialog(BackgroundStyle::kStretch);
  RECT rect = {};
  RunAndDrive(dialog, [&](HWND hwnd) {
    GetWindowRect(hwnd, &rect);
    vardel::testing::WritePng(vardel::testing::CaptureWindow(hwnd),
                              vardel::testing::ScreenshotFolder() + L"\\kit_centred_" +
                                  std::to_wstring(dpi) + L"dpi.png");
  });
  RECT work = {};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  FILE* out = _wfopen(value, L"w");
  ASSERT_NE(out, nullptr);
  std::fprintf(out, "%d %ld %ld %ld %ld %ld %ld %ld %ld\n", dpi, rect.left, rect.top, rect.right,
               rect.bottom, work.left, work.top, work.right, work.bottom);
  std::fclose(out);
}

struct DpiRun {
  int dpi = 0;
  RECT rect = {};
  RECT work = {};
};

// Runs this program's KitDpiChild test with the system dpi set to dpi.
bool RunAtDpi(DWORD dpi, DpiRun* run) {
  vardel::win::UniqueHKey desktop;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, desktop.put(),
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const HKEY key = desktop.get();
  DWORD old = 0, size = sizeof old, type = 0;
  const bool hadOld = RegQueryValueExW(key, L"LogPixels", nullptr, &type,
                                       reinterpret_cast<BYTE*>(&old), &size) == ERROR_SUCCESS &&
                      type == REG_DWORD;
  RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring result = std::wstring(temp) + L"vardel-kit-dpi-" + std::to_wstring(dpi) + L".txt";
  DeleteFileW(result.c_str());
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=KitDpiChild.*";
  SetEnvironmentVariableW(kDpiChildVariable, result.c_str());
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  bool ok = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                           &pi) != FALSE;
  SetEnvironmentVariableW(kDpiChildVariable, nullptr);
  if (ok) {
    const vardel::win::ProcessHandles child(pi);
    WaitForSingleObject(child.process.get(), 60000);
  }
  if (hadOld) {
    RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old), sizeof old);
  } else {
    RegDeleteValueW(key, L"LogPixels");
  }
  desktop.reset();
  FILE* in = _wfopen(result.c_str(), L"r");
  if (in == nullptr) return false;
  ok = std::fscanf(in, "%d %ld %ld %ld %ld %ld %ld %ld %ld", &run->dpi, &run->rect.left,
                   &run->rect.top, &run->rect.right, &run->rect.bottom, &run->work.left,
                   &run->work.top, &run->work.right, &run->work.bottom) == 9;
  std::fclose(in);
  DeleteFileW(result.c_str());
  return ok;
}

TEST(KitDpi, DialogOpensCentredAt96And144Dpi) {
  DpiRun runs[2];
  const DWORD dpis[2] = {96, 144};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(RunAtDpi(dpis[i], &runs[i])) << dpis[i];
    const DpiRun& r = runs[i];
    EXPECT_EQ(r.dpi, static_cast<int>(dpis[i]));
    EXPECT_LE(std::abs((r.rect.left - r.work.left) - (r.work.right - r.rect.right)), 1) << r.dpi;
    EXPECT_LE(std::abs((r.rect.top - r.work.top) - (r.work.bottom - r.rect.bottom)), 1) << r.dpi;
  }
  // The template's dialog units follow the font, which follows the dpi.
  const double ratio = static_cast<double>(runs[1].rect.right - runs[1].rect.left) /
                       (runs[0].rect.right - runs[0].rect.left);
  EXPECT_NEAR(ratio, 1.5, 0.15);
}

}  // namespace
}  // namespace vardel::kit
