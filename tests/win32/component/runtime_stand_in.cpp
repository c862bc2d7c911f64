// Stands in for Wickmere.exe in the keeper's tests: appends its process id, session and command
// line to stand-in-starts.txt beside itself, then beats through the real beat channel client
// every second (the runtime beats every 30 s; the keeper's test build of the service takes 6 s
// of silence for frozen) until it is ended, at most two minutes.
#include <windows.h>

#include <fstream>
#include <string>

#include "common/policy/win32/runtime_beat_pipe.h"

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
  for (int i = 0; i < 120; ++i) {
    vardel::win::SendRuntimeBeat();
    ::Sleep(1000);
  }
  return 0;
}
