// Wickmere's entry: the single-instance guard before any window, then COM in the multithreaded
// apartment and one of the two modes: the start-up service check ("rs") or the hidden main
// window. The program always exits with 0 (a lock dialog that cannot open ends it with 3).
#include <windows.h>

#include <commctrl.h>

#include "common/base/win32/raii.h"
#include "common/base/win32/system.h"
#include "common/base/win32/wide.h"
#include "common/policy/policy_client.h"
#include "common/policy/win32/com_policy_component.h"
#include "runtime/wickmere_rules.h"
#include "runtime/win32/lock_desktop.h"
#include "runtime/win32/wickmere_dlg.h"

namespace vardel::runtime::win {
namespace {

constexpr wchar_t kMappingName[] = L"Wickmere__akui__";
constexpr int kServiceQueries = 10;
constexpr DWORD kServiceQueryPauseMs = 500;

// The single-instance guard. A second copy ends here: a first copy with its window gets that
// window hidden and brought to the front; one without a window yet (or in the service check)
// gets the message box. Otherwise the mapping is created and kept for the process's life
// (null when it cannot be made: the process then runs without the guard).
HANDLE GuardSingleInstance() {
  vardel::win::UniqueHandle existing(OpenFileMappingW(FILE_MAP_READ, FALSE, kMappingName));
  if (existing) {
    DWORD stored = 0;
    vardel::win::UniqueView view(MapViewOfFile(existing.get(), FILE_MAP_READ, 0, 0, sizeof stored));
    if (view) stored = *static_cast<const DWORD*>(view.get());
    view.reset();
    existing.reset();
    HWND other = reinterpret_cast<HWND>(static_cast<UINT_PTR>(stored));
    if (other != nullptr && IsWindow(other)) {
      ShowWindow(other, SW_HIDE);
      BringWindowToTop(other);
      SetForegroundWindow(other);
    } else {
      MessageBoxW(nullptr, L"Only one instance is allowed", L"Error", MB_OK);
    }
    ExitProcess(0);
  }
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      sizeof(DWORD), kMappingName);
  if (mapping == nullptr) return nullptr;
  vardel::win::UniqueView view(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(DWORD)));
  if (!view) {
    CloseHandle(mapping);
    return nullptr;
  }
  *static_cast<DWORD*>(view.get()) = 0;
  return mapping;
}

// The start-up check: up to ten status queries 500 ms apart; the lock when the service does
// not run. A failing creation or query ends the check silently.
void ServiceCheck(HINSTANCE module) {
  uint32_t state = 0;
  {
    vardel::win::ComComponentFactory factory;
    policy::PolicyServiceClient service;
    if (service.Create(factory) != 0) return;
    for (int i = 0; i < kServiceQueries; ++i) {
      policy::ServiceStatusRecord status;
      if (service.Status(&status) != 0) return;
      state = status.currentState;
      if (state == policy::kServiceRunning) break;
      Sleep(kServiceQueryPauseMs);
    }
  }
  if (state == policy::kServiceRunning) return;
  vardel::win::SystemClock clock;
  LockSequence sequence;
  sequence.module = module;
  sequence.setter = &BuildLocalTimeSetter();
  sequence.clock = &clock;
  ServiceCheckLock(sequence);
}

}  // namespace
}  // namespace vardel::runtime::win

int WINAPI wWinMain(HINSTANCE module, HINSTANCE, PWSTR commandText, int) {
  using namespace vardel::runtime;
  vardel::win::UniqueHandle mapping(win::GuardSingleInstance());
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  vardel::win::ComApartment apartment(COINIT_MULTITHREADED);
  const vardel::WString text = vardel::win::FromWide(commandText ? commandText : L"");
  if (ModeFromCommandLine(u"Wickmere", text) == RuntimeMode::kServiceCheck) {
    win::ServiceCheck(module);
    return 0;
  }
  win::CWickmereDlg window(module, mapping.get(), win::BuildLocalTimeSetter());
  window.DoModal();
  return 0;
}
