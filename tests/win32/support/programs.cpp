#include "tests/win32/support/programs.h"

#include "common/base/win32/raii.h"
#include "tests/win32/support/dialogs.h"

namespace vardel::testing {

std::wstring HostPath(const char* host) {
  std::wstring path = L"Z:";
  for (const char* p = host; *p; ++p) path += *p == '/' ? L'\\' : wchar_t(*p);
  return path;
}

namespace {

// Waits up to 60 s for a started program; its exit code.
DWORD WaitForProgram(const win::ProcessHandles& program) {
  ::WaitForSingleObject(program.process.get(), 60000);
  DWORD code = 0xFFFFFFFE;
  ::GetExitCodeProcess(program.process.get(), &code);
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
  const win::ProcessHandles program(pi);
  return WaitForProgram(program);
}

DWORD RunProgramOutput(std::wstring commandLine, std::string* output) {
  output->clear();
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  win::UniqueHandle read, write;
  if (!::CreatePipe(read.put(), write.put(), &inherit, 0)) return 0xFFFFFFFF;
  ::SetHandleInformation(read.get(), HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = write.get();
  si.hStdError = write.get();
  si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  const BOOL started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &si, &pi);
  write.reset();  // the child holds its own copy: the pipe ends when the child does
  if (!started) return 0xFFFFFFFF;
  const win::ProcessHandles program(pi);
  char buffer[4096];
  DWORD n = 0;
  while (::ReadFile(read.get(), buffer, sizeof buffer, &n, nullptr) && n > 0) {
    output->append(buffer, n);
  }
  read.reset();
  return WaitForProgram(program);
}

std::wstring NewTempFolderName(const std::wstring& prefix) {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  return std::wstring(temp) + prefix + std::to_wstring(counter.QuadPart);
}

namespace {

// Whether the service control manager still lists the policy service (one uninstalled while
// its process was still ending stays listed, marked for deletion, until the process is gone).
bool PolicyServiceListed() {
  const win::UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  const win::UniqueService service(
      manager ? ::OpenServiceW(manager.get(), L"VardelPolicy", SERVICE_QUERY_STATUS) : nullptr);
  return service || ::GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST;
}

}  // namespace

bool InstallAndStartPolicyService(const std::wstring& exe) {
  const std::wstring program = L"\"" + exe + L"\" ";
  // A service of an earlier test may still be going (marked for deletion): the install is
  // refused until it is gone.
  if (!WaitUntil([&] { return RunProgram(program + L"install") == 0; }, 15000)) return false;
  const win::UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  const win::UniqueService service(
      manager ? ::OpenServiceW(manager.get(), L"VardelPolicy", SERVICE_START | SERVICE_QUERY_STATUS)
              : nullptr);
  bool running = false;
  if (service && (::StartServiceW(service.get(), 0, nullptr) ||
                  ::GetLastError() == ERROR_SERVICE_ALREADY_RUNNING)) {
    SERVICE_STATUS status{};
    for (int i = 0; i < 300 && !running; ++i) {
      running =
          ::QueryServiceStatus(service.get(), &status) && status.dwCurrentState == SERVICE_RUNNING;
      if (!running) ::Sleep(50);
    }
  }
  return running;
}

void UninstallPolicyService(const std::wstring& exe) {
  RunProgram(L"\"" + exe + L"\" uninstall");
  WaitUntil([] { return !PolicyServiceListed(); }, 15000);
}

}  // namespace vardel::testing
