/*
 * Shows the outcome in a small topmost window and returns once it is closed. Show measures the
 * text first, sizes the window round it, then runs its own message loop; WindowProc turns OK, Esc,
 * the close box and the timer into DestroyWindow, whose WM_DESTROY posts the quit message that
 * ends the loop. The font is owned by Show and must outlive the controls that draw with it.
 */
#include "setuptool/win32/outcome_window.h"

#include <string>

#include "common/base/win32/raii.h"
#include "common/base/win32/wide.h"

namespace vardel::setuptool::win {

namespace {

constexpr wchar_t kWindowClass[] = L"VardelQuorvane";
constexpr wchar_t kTitle[] = L"Vardel network filter";
constexpr UINT_PTR kCloseTimer = 1;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      // Esc arrives as IDCANCEL, sent by IsDialogMessageW, although there is no Cancel button.
      if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) ::DestroyWindow(window);
      return 0;
    case WM_TIMER:
      if (wparam == kCloseTimer) ::DestroyWindow(window);
      return 0;
    case WM_CLOSE:
      ::DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

void OutcomeWindow::Show(const WString& outcome, bool succeeded, unsigned closeAfterMs) {
  const std::wstring text = vardel::win::Wide(outcome);
  WNDCLASSW wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance_;
  wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hIcon =
      ::LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(succeeded ? IDI_INFORMATION : IDI_ERROR));
  // A system colour used as a class brush needs 1 added, so that colour 0 is not taken for no
  // brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kWindowClass;
  ::RegisterClassW(&wc);

  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  const vardel::win::UniqueHFont font(::CreateFontIndirectW(&metrics.lfMessageFont));

  // Measure the text at a width of 380 pixels.
  RECT textRect{0, 0, 380, 0};
  {
    // selected is declared after dc, so it is destroyed first, while the device context still
    // exists.
    const vardel::win::WindowDc dc(nullptr);
    const vardel::win::SelectedObject selected(dc.get(), font.get());
    ::DrawTextW(dc.get(), text.c_str(), -1, &textRect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  }

  const int margin = 14, buttonW = 88, buttonH = 26;
  // Three margins: above the text, between text and button, below the button. Text 48 pixels high
  // gives 48 + 42 + 26 = 116; the width is 380 + 28 = 408.
  RECT client{0, 0, 380 + 2 * margin, textRect.bottom + 3 * margin + buttonH};
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
  ::AdjustWindowRectEx(&client, style, FALSE, WS_EX_DLGMODALFRAME);
  const int w = client.right - client.left, h = client.bottom - client.top;
  HWND window = ::CreateWindowExW(
      WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, kWindowClass, kTitle, style,
      (::GetSystemMetrics(SM_CXSCREEN) - w) / 2, (::GetSystemMetrics(SM_CYSCREEN) - h) / 2, w,
      h, nullptr, nullptr, instance_, nullptr);
  if (!window) return;
  HWND label = ::CreateWindowExW(0, L"STATIC", text.c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX,
                                 margin, margin, 380, textRect.bottom, window,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(100)), instance_,
                                 nullptr);
  HWND ok = ::CreateWindowExW(0, L"BUTTON", L"OK",
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                              380 + margin - buttonW, textRect.bottom + 2 * margin, buttonW,
                              buttonH, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)),
                              instance_, nullptr);
  ::SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
  ::SendMessageW(ok, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
  if (closeAfterMs != 0) ::SetTimer(window, kCloseTimer, closeAfterMs, nullptr);
  ::ShowWindow(window, SW_SHOW);
  ::SetForegroundWindow(window);
  ::SetFocus(ok);
  MSG msg;
  // GetMessageW gives 0 for the quit message and -1 on an error; both end the loop.
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Handles Tab, Enter and Esc as in a dialog; a message it has taken must not be dispatched
    // again.
    if (!::IsDialogMessageW(window, &msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
}

}  // namespace vardel::setuptool::win
