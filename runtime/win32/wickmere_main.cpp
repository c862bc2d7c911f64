// Wickmere's entry and composition root: the single-instance guard before any window, then COM
// in the multithreaded apartment, the clock, the machine, the component factory, the clock
// setter, the texts and the skin, made once here and handed to one of the two modes: the start-up service check ("rs")
// or the hidden main window (and through it to the tick loop and every lock dialog). The
// program always exits with 0 (a lock dialog that cannot open ends it with 3).
#include <windows.h>

#include <commctrl.h>

#include "common/base/win32/raii.h"
#include "common/base/win32/single_instance.h"
#include "common/base/win32/system.h"
#include "common/base/win32/wide.h"
#include "common/policy/policy_client.h"
#include "common/policy/win32/system_services.h"
#include "common/ui/win32/language_file_reader.h"
#include "common/ui/win32/settings_registry.h"
#include "runtime/wickmere_rules.h"
#include "runtime/win32/lock_desktop.h"
#include "runtime/win32/wickmere_dlg.h"

namespace vardel::runtime::win {
namespace {

constexpr wchar_t kMappingName[] = L"Wickmere__akui__";
constexpr int kServiceQueries = 10;
constexpr DWORD kServiceQueryPauseMs = 500;

// The single-instance guard: a running copy of this program (its window in the mapping
// belongs to a process of this very file) gets that window hidden and brought to the front, and
// this start ends with 0. Anything else under the name proves nothing and the start runs; the
// guard is then this process's, and a later start finds its window there.
void GuardSingleInstance(vardel::win::SingleInstance* instance) {
  HWND other = instance->Claim(kMappingName);
  if (other == nullptr) return;
  ShowWindow(other, SW_HIDE);
  BringWindowToTop(other);
  SetForegroundWindow(other);
  ExitProcess(0);
}

// The start-up check: up to ten status queries 500 ms apart; the lock when the service does
// not run. A failing creation or query ends the check silently.
void ServiceCheck(const LockSequence& sequence) {
  uint32_t state = 0;
  {
    policy::PolicyServiceClient service;
    if (IsFailure(sequence.session->OpenServiceClient(&service))) return;
    for (int i = 0; i < kServiceQueries; ++i) {
      policy::ServiceStatusRecord status;
      if (IsFailure(service.Status(&status))) return;
      state = status.currentState;
      if (state == policy::kServiceRunning) break;
      Sleep(kServiceQueryPauseMs);
    }
  }
  if (state == policy::kServiceRunning) return;
  ServiceCheckLock(sequence);
}

}  // namespace
}  // namespace vardel::runtime::win

int WINAPI wWinMain(HINSTANCE module, HINSTANCE, PWSTR commandText, int) {
  using namespace vardel::runtime;
  vardel::win::SingleInstance instance;
  win::GuardSingleInstance(&instance);
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  vardel::win::ComApartment apartment(COINIT_MULTITHREADED);
  vardel::win::SystemServices services;
  RuntimeSession session(services.factory, services.clock, services.machine);
  win::LockSequence root;
  root.module = module;
  root.setter = &win::BuildLocalTimeSetter();
  root.session = &session;
  vardel::ui::TextService texts = vardel::ui::win::LoadTexts(vardel::ui::Program::kRuntime, module);
  vardel::ui::Skin skin = vardel::ui::win::CurrentSkin();
  root.texts = &texts;
  root.skin = &skin;
  const vardel::WString text = vardel::win::FromWide(commandText ? commandText : L"");
  if (ModeFromCommandLine(u"Wickmere", text) == RuntimeMode::kServiceCheck) {
    win::ServiceCheck(root);
    return 0;
  }
  win::CWickmereDlg window(root, &instance);
  window.Run();
  return 0;
}
