#include "tests/win32/support/programs.h"

namespace vardel::testing {

std::wstring HostPath(const char* host) {
  std::wstring path = L"Z:";
  for (const char* p = host; *p; ++p) path += *p == '/' ? L'\\' : wchar_t(*p);
  return path;
}

namespace {

// Waits up to 60 s for a started program and closes its handles; its exit code.
DWORD WaitForProgram(PROCESS_INFORMATION& pi) {
  ::WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 0xFFFFFFFE;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return code;
}

}  // namespace

DWORD RunProgram(std::wstring commandLine) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi)) {
    return 0xFFFFFFFF;
  }
  return WaitForProgram(pi);
}

DWORD RunProgramOutput(std::wstring commandLine, std::string* output) {
  output->clear();
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!::CreatePipe(&read, &write, &inherit, 0)) return 0xFFFFFFFF;
  ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = write;
  si.hStdError = write;
  si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  const BOOL started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &si, &pi);
  ::CloseHandle(write);  // the child holds its own copy: the pipe ends when the child does
  if (!started) {
    ::CloseHandle(read);
    return 0xFFFFFFFF;
  }
  char buffer[4096];
  DWORD n = 0;
  while (::ReadFile(read, buffer, sizeof buffer, &n, nullptr) && n > 0) output->append(buffer, n);
  ::CloseHandle(read);
  return WaitForProgram(pi);
}

std::wstring NewTempFolderName(const std::wstring& prefix) {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  return std::wstring(temp) + prefix + std::to_wstring(counter.QuadPart);
}

bool InstallAndStartPolicyService(const std::wstring& exe) {
  const std::wstring program = L"\"" + exe + L"\" ";
  if (RunProgram(program + L"install") != 0) return false;
  SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = manager ? ::OpenServiceW(manager, L"VardelPolicy",
                                               SERVICE_START | SERVICE_QUERY_STATUS)
                              : nullptr;
  bool running = false;
  if (service && (::StartServiceW(service, 0, nullptr) ||
                  ::GetLastError() == ERROR_SERVICE_ALREADY_RUNNING)) {
    SERVICE_STATUS status{};
    for (int i = 0; i < 300 && !running; ++i) {
      running = ::QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING;
      if (!running) ::Sleep(50);
    }
  }
  if (service) ::CloseServiceHandle(service);
  if (manager) ::CloseServiceHandle(manager);
  return running;
}

void UninstallPolicyService(const std::wstring& exe) {
  RunProgram(L"\"" + exe + L"\" uninstall");
}

}  // namespace vardel::testing
