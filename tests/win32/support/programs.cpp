#include "tests/win32/support/programs.h"

namespace vardel::testing {

std::wstring HostPath(const char* host) {
  std::wstring path = L"Z:";
  for (const char* p = host; *p; ++p) path += *p == '/' ? L'\\' : wchar_t(*p);
  return path;
}

namespace {
// Waits up to 60 s for the started process and closes its handles; its exit code.
DWORD WaitAndClose(const PROCESS_INFORMATION& pi) {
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
  return WaitAndClose(pi);
}

DWORD RunProgramOutput(std::wstring commandLine, std::string* output) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!::CreatePipe(&read, &write, &inherit, 0)) return 0xFFFFFFFF;
  ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = write;
  si.hStdError = write;
  PROCESS_INFORMATION pi{};
  const BOOL started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &si, &pi);
  ::CloseHandle(write);  // the child holds its own copy: the reads end when it exits
  if (!started) {
    ::CloseHandle(read);
    return 0xFFFFFFFF;
  }
  output->clear();
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0) output->append(buffer, got);
  ::CloseHandle(read);
  return WaitAndClose(pi);
}

}  // namespace vardel::testing
