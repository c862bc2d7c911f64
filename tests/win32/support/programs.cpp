#include "tests/win32/support/programs.h"

namespace vardel::testing {

std::wstring HostPath(const char* host) {
  std::wstring path = L"Z:";
  for (const char* p = host; *p; ++p) path += *p == '/' ? L'\\' : wchar_t(*p);
  return path;
}

DWORD RunProgram(std::wstring commandLine) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi)) {
    return 0xFFFFFFFF;
  }
  ::WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 0xFFFFFFFE;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return code;
}

}  // namespace vardel::testing
