// Quorvane: installs (or with /uninstall removes) the network filter Internet Off relies on,
// then shows in a small window what it did or why it could not. Exit code 0 done, 1 bad
// command line, 2 failed. /quiet shows no window. The service control manager runs it with
// /service as OrvNdisMcs, which puts the provider and sublayer back when they are missing.
#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "common/base/win32/wide.h"
#include "setuptool/filter_setup.h"
#include "setuptool/win32/windows_filter_system.h"

namespace {

using namespace vardel;
using namespace vardel::setuptool;

constexpr wchar_t kWindowClass[] = L"VardelQuorvane";
constexpr wchar_t kTitle[] = L"Vardel network filter";
constexpr UINT_PTR kCloseTimer = 1;
constexpr UINT kCloseAfterMs = 5000;  // a success closes by itself; a failure waits for OK

std::wstring ToWide(const std::string& text) {
  const WString w = FromUtf8(text);
  return std::wstring(w.begin(), w.end());
}
std::string ToUtf8(const wchar_t* text) { return vardel::ToUtf8(vardel::win::FromWide(text)); }

// The system's message for a failure, without its line end; empty when it has none.
std::wstring SystemMessage(HResult hr) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text ? text : L"", n);
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) {
    message.pop_back();
  }
  return message;
}

struct WindowState {
  std::wstring text;
  bool succeeded = false;
  HFONT font = nullptr;
};

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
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

// A small fixed window: the outcome's lines and an OK button.
void ShowOutcome(HINSTANCE instance, const std::wstring& text, bool succeeded) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hIcon = ::LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(succeeded ? IDI_INFORMATION : IDI_ERROR));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kWindowClass;
  ::RegisterClassW(&wc);

  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  HFONT font = ::CreateFontIndirectW(&metrics.lfMessageFont);

  // Measure the text at a width of 380 pixels.
  RECT textRect{0, 0, 380, 0};
  HDC dc = ::GetDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, font);
  ::DrawTextW(dc, text.c_str(), -1, &textRect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  ::SelectObject(dc, old);
  ::ReleaseDC(nullptr, dc);

  const int margin = 14, buttonW = 88, buttonH = 26;
  RECT client{0, 0, 380 + 2 * margin, textRect.bottom + 3 * margin + buttonH};
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
  ::AdjustWindowRectEx(&client, style, FALSE, WS_EX_DLGMODALFRAME);
  const int w = client.right - client.left, h = client.bottom - client.top;
  HWND window = ::CreateWindowExW(
      WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, kWindowClass, kTitle, style,
      (::GetSystemMetrics(SM_CXSCREEN) - w) / 2, (::GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h,
      nullptr, nullptr, instance, nullptr);
  if (!window) {
    ::DeleteObject(font);
    return;
  }
  HWND label = ::CreateWindowExW(0, L"STATIC", text.c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX,
                                 margin, margin, 380, textRect.bottom, window,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(100)), instance,
                                 nullptr);
  HWND ok = ::CreateWindowExW(0, L"BUTTON", L"OK",
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                              380 + margin - buttonW, textRect.bottom + 2 * margin, buttonW,
                              buttonH, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)),
                              instance, nullptr);
  ::SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  ::SendMessageW(ok, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  if (succeeded) ::SetTimer(window, kCloseTimer, kCloseAfterMs, nullptr);
  ::ShowWindow(window, SW_SHOW);
  ::SetForegroundWindow(window);
  ::SetFocus(ok);
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!::IsDialogMessageW(window, &msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  ::DeleteObject(font);
}

// OrvNdisMcs as a service: it puts the provider and sublayer back and stops.
SERVICE_STATUS_HANDLE gStatusHandle = nullptr;
std::unique_ptr<setuptool::win::FilterNetwork> gNetwork;

DWORD WINAPI ServiceHandler(DWORD, DWORD, LPVOID, LPVOID) { return NO_ERROR; }

void Report(DWORD state, DWORD exitCode) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwWin32ExitCode = exitCode;
  ::SetServiceStatus(gStatusHandle, &status);
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
  gStatusHandle = ::RegisterServiceCtrlHandlerExW(L"OrvNdisMcs", ServiceHandler, nullptr);
  if (!gStatusHandle) return;
  Report(SERVICE_RUNNING, NO_ERROR);
  const HResult hr = gNetwork->InstallProvider(L"OrvNdisMcs");
  Report(SERVICE_STOPPED, Succeeded(hr) ? NO_ERROR : ERROR_INTERNAL_ERROR);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int argc = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 1; argv && i < argc; ++i) args.push_back(ToUtf8(argv[i]));
  if (argv) ::LocalFree(argv);
  const Options options = ParseCommandLine(args);

  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring program(path, n < MAX_PATH ? n : 0);
  const std::wstring folder = program.substr(0, program.rfind(L'\\') + 1);
  gNetwork = setuptool::win::MakeFilterNetwork(folder);

  if (options.action == Action::kService) {
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(L"OrvNdisMcs"), ServiceMain},
                                    {nullptr, nullptr}};
    return ::StartServiceCtrlDispatcherW(table) ? kExitDone : kExitFailed;
  }

  setuptool::win::WindowsFilterSystem system(L"\"" + program + L"\" /service", gNetwork.get());
  Outcome outcome;
  if (program.empty()) {
    outcome.exitCode = kExitFailed;
    outcome.lines.push_back("Could not find this program's own path.");
  } else if (options.action == Action::kInstall) {
    outcome = Install(system);
  } else if (options.action == Action::kUninstall) {
    outcome = Uninstall(system);
  } else {
    outcome = Usage();
  }
  std::wstring text;
  for (const std::string& line : outcome.lines) text += ToWide(line) + L"\n";
  if (Failed(outcome.failure)) text += SystemMessage(outcome.failure);
  while (!text.empty() && text.back() == L'\n') text.pop_back();
  if (!options.quiet) ShowOutcome(instance, text, outcome.exitCode == kExitDone);
  return outcome.exitCode;
}
