// Stands in for Wickmere.exe beside the policy service in the keep-running test: appends its
// process id and command line to stand-in-starts.txt beside itself, then waits to be ended.
#include <windows.h>

#include <fstream>
#include <string>

int wmain() {
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  folder = folder.substr(0, folder.rfind(L'\\') + 1);
  {
    std::wofstream out((folder + L"stand-in-starts.txt").c_str(), std::ios::app);
    DWORD session = 0;
    ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
    out << ::GetCurrentProcessId() << L" " << session << L" " << ::GetCommandLineW() << L"\n";
  }
  ::Sleep(120000);
  return 0;
}
