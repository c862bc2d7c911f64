// Quorvane: installs (or with /uninstall removes) the network filter Internet Off relies on,
// then shows in a small window what it did or why it could not. Exit code 0 done, 1 bad
// command line, 2 failed. /quiet shows no window. The service control manager runs it with
// /service as OrvNdisMcs, which puts the provider and sublayer back when they are missing.
// The entry makes the machine (the service control manager, the network side) and the window
// once and hands them to the run (setuptool/setup_tool_model.h).
#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "common/base/win32/raii.h"
#include "common/base/win32/wide.h"
#include "setuptool/filter_setup.h"
#include "setuptool/setup_tool_model.h"
#include "setuptool/win32/outcome_window.h"
#include "setuptool/win32/windows_filter_system.h"

namespace {

using namespace vardel;
using namespace vardel::setuptool;

std::string ToUtf8(const wchar_t* text) { return vardel::ToUtf8(vardel::win::FromWide(text)); }

// The system's message for a failure, without its line end; empty when it has none.
WString SystemMessage(HResult hr) {
  vardel::win::UniqueLocalPtr<wchar_t> text;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(text.put()), 0, nullptr);
  WString message = text ? vardel::win::FromWide(text.get(), n) : WString();
  while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r')) {
    message.pop_back();
  }
  return message;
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
  const vardel::win::UniqueLocalPtr<LPWSTR> argv(::CommandLineToArgvW(::GetCommandLineW(), &argc));
  std::vector<std::string> args;
  for (int i = 1; argv && i < argc; ++i) args.push_back(ToUtf8(argv.get()[i]));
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
  setuptool::win::OutcomeWindow window(instance);
  return RunSetupTool(options, program.empty() ? nullptr : &system, SystemMessage, window);
}
