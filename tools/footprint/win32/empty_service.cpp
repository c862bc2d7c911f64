// The floor of the policy service's footprint: a service program that reports running and waits
// for its stop control, built like the service. What it costs under Wine is what any service
// costs; the benchmark reports the policy service's figures above it.
//   footprint_empty_service.exe install NAME | uninstall NAME   (the benchmark's own use)
#include <windows.h>

#include <string>

#include "common/base/win32/raii.h"

namespace {

using vardel::win::UniqueHandle;
using vardel::win::UniqueService;

SERVICE_STATUS_HANDLE gStatusHandle = nullptr;
UniqueHandle gStop;

void Report(DWORD state) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  ::SetServiceStatus(gStatusHandle, &status);
}

DWORD WINAPI Handler(DWORD control, DWORD, LPVOID, LPVOID) {
  if (control == SERVICE_CONTROL_STOP) {
    Report(SERVICE_STOP_PENDING);
    ::SetEvent(gStop.get());
  }
  return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, LPWSTR* argv) {
  gStatusHandle = ::RegisterServiceCtrlHandlerExW(argv[0], Handler, nullptr);
  if (!gStatusHandle) return;
  gStop.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Report(SERVICE_RUNNING);
  ::WaitForSingleObject(gStop.get(), INFINITE);
  Report(SERVICE_STOPPED);
}

int Install(const std::wstring& name, bool remove) {
  const UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return 1;
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring command = L"\"" + std::wstring(path, n) + L"\"";
  const UniqueService service(
      remove ? ::OpenServiceW(manager.get(), name.c_str(), SERVICE_STOP | DELETE)
             : ::CreateServiceW(manager.get(), name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr,
                                nullptr, nullptr));
  if (!service) return 1;
  if (remove) {
    SERVICE_STATUS status{};
    ::ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
    return ::DeleteService(service.get()) ? 0 : 1;
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"install") return Install(argv[2], false);
  if (argc == 3 && std::wstring(argv[1]) == L"uninstall") return Install(argv[2], true);
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(L""), ServiceMain}, {nullptr, nullptr}};
  return ::StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
