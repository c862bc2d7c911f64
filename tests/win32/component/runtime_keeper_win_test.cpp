// The policy service's keeper under wine64: the test build of the service, copied into a
// folder with a stand-in Wickmere.exe, installed and started; the stand-in must be started,
// and started again after it is ended the way the Task Manager ends it.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/win32/support/programs.h"

namespace {

using vardel::testing::HostPath;
using vardel::testing::RunProgram;

struct Start {
  DWORD pid = 0;
  DWORD session = 0;
  std::wstring commandLine;
};

std::vector<Start> Starts(const std::wstring& file) {
  std::vector<Start> starts;
  std::wifstream in(file.c_str());
  std::wstring line;
  while (std::getline(in, line)) {
    std::wistringstream fields(line);
    Start s;
    fields >> s.pid >> s.session;
    std::getline(fields, s.commandLine);
    starts.push_back(s);
  }
  return starts;
}

// Waits up to 15 s for the count of starts to reach n; answers the milliseconds waited.
long long WaitForStarts(const std::wstring& file, size_t n) {
  const auto begin = std::chrono::steady_clock::now();
  while (Starts(file).size() < n &&
         std::chrono::steady_clock::now() - begin < std::chrono::seconds(15)) {
    ::Sleep(100);
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               begin).count();
}

void EndProcess(DWORD pid) {
  HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  if (!process) return;
  ::TerminateProcess(process, 1);  // what the Task Manager's End task does
  ::WaitForSingleObject(process, 5000);
  ::CloseHandle(process);
}

TEST(RuntimeKeeperService, StartsTheRuntimeAndStartsItAgainAfterItWasEnded) {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  const std::wstring folder =
      std::wstring(temp) + L"vardel keeper " + std::to_wstring(counter.QuadPart) + L"\\";
  ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring service = folder + L"VardelPolicyServiceTest.exe";
  ASSERT_TRUE(::CopyFileW(HostPath(VARDEL_SERVICE_EXE).c_str(), service.c_str(), FALSE));
  ASSERT_TRUE(::CopyFileW(HostPath(VARDEL_STAND_IN_EXE).c_str(), (folder + L"Wickmere.exe").c_str(),
                          FALSE));
  const std::wstring starts = folder + L"stand-in-starts.txt";

  // A service VardelPolicy left by an earlier run would hold the binary of another folder.
  RunProgram(L"\"" + service + L"\" uninstall");
  ASSERT_EQ(RunProgram(L"\"" + service + L"\" install"), 0u);
  struct Cleanup {
    std::wstring service, starts;
    ~Cleanup() {
      RunProgram(L"\"" + service + L"\" uninstall");  // stops it first
      for (const Start& s : Starts(starts)) EndProcess(s.pid);
    }
  } cleanup{service, starts};
  SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE handle = ::OpenServiceW(manager, L"VardelPolicy", SERVICE_START | SERVICE_STOP);
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(::StartServiceW(handle, 0, nullptr)) << ::GetLastError();

  const long long firstMs = WaitForStarts(starts, 1);
  std::vector<Start> seen = Starts(starts);
  ASSERT_EQ(seen.size(), 1u) << "the runtime was not started within 15 s";
  std::printf("first start after the service started: %lld ms\n", firstMs);
  // The normal mode (no option), in the console's session.
  EXPECT_EQ(seen[0].commandLine, L" \"" + folder + L"Wickmere.exe\"");
  EXPECT_EQ(seen[0].session, ::WTSGetActiveConsoleSessionId());

  EndProcess(seen[0].pid);
  const long long againMs = WaitForStarts(starts, 2);
  seen = Starts(starts);
  std::printf("started again after it was ended: %lld ms\n", againMs);
  ASSERT_EQ(seen.size(), 2u) << "not started again within 15 s";
  EXPECT_NE(seen[1].pid, seen[0].pid);
  ::Sleep(3000);
  EXPECT_EQ(Starts(starts).size(), 2u) << "one runtime at a time";

  SERVICE_STATUS status{};
  ::ControlService(handle, SERVICE_CONTROL_STOP, &status);
  ::CloseServiceHandle(handle);
  ::CloseServiceHandle(manager);
}

}  // namespace
