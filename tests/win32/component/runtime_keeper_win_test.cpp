// The policy service's keeper under wine64: the keeper test's own build of the service (6 s of
// silence is a frozen runtime), copied into a folder with a stand-in Wickmere.exe that beats
// every second, installed and started. The stand-in must be started, started again after it is
// ended the way the Task Manager ends it, also while a decoy of the same name runs from another
// folder; a runtime that stops beating must be ended and replaced, whatever a decoy sends and
// whoever took the channel's old name; a runtime of an earlier run of the service is taken
// over; one the user started is ended for the keeper's own.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/base/win32/raii.h"
#include "common/policy/win32/runtime_beat_pipe.h"
#include "tests/win32/support/programs.h"

namespace {

using vardel::testing::HostPath;
using vardel::testing::RunProgram;
using vardel::win::UniqueHandle;
using vardel::win::UniqueService;
using vardel::win::UniqueSnapshot;

// The keeper's exit codes (component/win32/runtime_keeper_service.h).
constexpr DWORD kFrozenExitCode = ERROR_TIMEOUT;
constexpr DWORD kOtherRuntimeExitCode = ERROR_ALREADY_EXISTS;
constexpr DWORD kFreezeMs = 6000;  // keeper_test_service's VARDEL_KEEPER_FREEZE_MS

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

long long MsSince(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               begin).count();
}

// Waits up to timeoutMs for the count of starts to reach n; answers the milliseconds waited.
long long WaitForStarts(const std::wstring& file, size_t n, long long timeoutMs = 15000) {
  const auto begin = std::chrono::steady_clock::now();
  while (Starts(file).size() < n && MsSince(begin) < timeoutMs) ::Sleep(100);
  return MsSince(begin);
}

// A process of the test's, watched by its id: its exit code stays readable after it ended.
class Watched {
 public:
  explicit Watched(DWORD pid)
      : process_(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
                               FALSE, pid)) {}
  bool Running() const { return ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }
  // The exit code once ended within timeoutMs, else STILL_ACTIVE.
  DWORD ExitCode(DWORD timeoutMs = 0) const {
    ::WaitForSingleObject(process_.get(), timeoutMs);
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(process_.get(), &code);
    return code;
  }
  // What the Task Manager's End task does.
  void End() const {
    ::TerminateProcess(process_.get(), 1);
    ::WaitForSingleObject(process_.get(), 5000);
  }

 private:
  UniqueHandle process_;
};

// Suspends every thread of the process, as a child's process tool does.
void Suspend(DWORD pid) {
  const UniqueSnapshot threads(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  ASSERT_TRUE(threads);
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int suspended = 0;
  for (BOOL more = ::Thread32First(threads.get(), &entry); more;
       more = ::Thread32Next(threads.get(), &entry)) {
    if (entry.th32OwnerProcessID != pid) continue;
    const UniqueHandle thread(::OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID));
    if (thread && ::SuspendThread(thread.get()) != static_cast<DWORD>(-1)) ++suspended;
  }
  ASSERT_GT(suspended, 0) << "no thread of " << pid << " suspended";
}

// Starts a program the way the user does; the process is the test's.
DWORD StartProgram(const std::wstring& path) {
  std::wstring command = L"\"" + path + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
    return 0;
  }
  const UniqueHandle thread(pi.hThread), process(pi.hProcess);
  return pi.dwProcessId;
}

// A folder with the service and the stand-in as Wickmere.exe, and a decoy folder beside it with
// another copy of the stand-in under the same name; the service installed (not started).
class KeeperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = vardel::testing::NewTempFolderName(L"vardel keeper ") + L"\\";
    decoyFolder_ = folder_ + L"decoy\\";
    ASSERT_TRUE(::CreateDirectoryW(folder_.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(decoyFolder_.c_str(), nullptr));
    service_ = folder_ + L"VardelPolicyServiceTest.exe";
    ASSERT_TRUE(::CopyFileW(HostPath(VARDEL_KEEPER_SERVICE_EXE).c_str(), service_.c_str(), FALSE));
    for (const std::wstring& where : {folder_, decoyFolder_}) {
      ASSERT_TRUE(::CopyFileW(HostPath(VARDEL_STAND_IN_EXE).c_str(), (where + L"Wickmere.exe").c_str(),
                              FALSE));
    }
    // A service VardelPolicy left by an earlier run would hold the binary of another folder.
    RunProgram(L"\"" + service_ + L"\" uninstall");
    ASSERT_EQ(RunProgram(L"\"" + service_ + L"\" install"), 0u);
    installed_ = true;
    const UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    handle_.reset(::OpenServiceW(manager.get(), L"VardelPolicy",
                                 SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS));
    ASSERT_TRUE(handle_);
  }
  void TearDown() override {
    handle_.reset();
    if (installed_) RunProgram(L"\"" + service_ + L"\" uninstall");  // stops it first
    for (const std::wstring& file : {Runtimes(), Decoys()}) {
      for (const Start& s : Starts(file)) Watched(s.pid).End();
    }
  }

  std::wstring Runtimes() const { return folder_ + L"stand-in-starts.txt"; }
  std::wstring Decoys() const { return decoyFolder_ + L"stand-in-starts.txt"; }
  std::wstring RuntimePath() const { return folder_ + L"Wickmere.exe"; }
  std::wstring DecoyPath() const { return decoyFolder_ + L"Wickmere.exe"; }

  DWORD State() const {
    SERVICE_STATUS status{};
    return ::QueryServiceStatus(handle_.get(), &status) ? status.dwCurrentState : 0;
  }
  bool WaitForState(DWORD state) const {
    const auto begin = std::chrono::steady_clock::now();
    while (State() != state && MsSince(begin) < 10000) ::Sleep(100);
    return State() == state;
  }
  bool StartService() const {
    return ::StartServiceW(handle_.get(), 0, nullptr) && WaitForState(SERVICE_RUNNING);
  }
  bool StopService() const {
    SERVICE_STATUS status{};
    return ::ControlService(handle_.get(), SERVICE_CONTROL_STOP, &status) &&
           WaitForState(SERVICE_STOPPED);
  }
  // Starts the decoy and waits for its first line.
  void StartDecoy() {
    const size_t before = Starts(Decoys()).size();
    ASSERT_NE(StartProgram(DecoyPath()), 0u);
    WaitForStarts(Decoys(), before + 1);
    ASSERT_EQ(Starts(Decoys()).size(), before + 1) << "the decoy did not start";
  }

  std::wstring folder_, decoyFolder_, service_;
  bool installed_ = false;
  UniqueService handle_;
};

TEST_F(KeeperTest, StartsTheRuntimeAndStartsItAgainWhenEndedAlsoBesideADecoy) {
  ASSERT_TRUE(StartService()) << ::GetLastError();
  const long long firstMs = WaitForStarts(Runtimes(), 1);
  std::vector<Start> seen = Starts(Runtimes());
  ASSERT_EQ(seen.size(), 1u) << "the runtime was not started within 15 s";
  std::printf("first start after the service started: %lld ms\n", firstMs);
  // The normal mode (no option), in the console's session.
  EXPECT_EQ(seen[0].commandLine, L" \"" + RuntimePath() + L"\"");
  EXPECT_EQ(seen[0].session, ::WTSGetActiveConsoleSessionId());

  Watched(seen[0].pid).End();
  const long long againMs = WaitForStarts(Runtimes(), 2);
  seen = Starts(Runtimes());
  std::printf("started again after it was ended: %lld ms\n", againMs);
  ASSERT_EQ(seen.size(), 2u) << "not started again within 15 s";
  EXPECT_NE(seen[1].pid, seen[0].pid);

  // A program of the same name from another folder is no runtime: with it running, the ended
  // runtime is started again all the same.
  StartDecoy();
  Watched(seen[1].pid).End();
  const long long besideDecoyMs = WaitForStarts(Runtimes(), 3);
  std::printf("started again beside a decoy: %lld ms\n", besideDecoyMs);
  ASSERT_EQ(Starts(Runtimes()).size(), 3u) << "a decoy named Wickmere.exe counted as the runtime";
  ::Sleep(3000);
  EXPECT_EQ(Starts(Runtimes()).size(), 3u) << "one runtime at a time";
  EXPECT_TRUE(Watched(Starts(Decoys())[0].pid).Running()) << "the decoy is not the keeper's";
}

// A runtime that beats runs on, also one an earlier run of the service started; one that stops
// (suspended) is ended and replaced, however often a decoy beats for it.
TEST_F(KeeperTest, ARuntimeThatStopsBeatingIsEndedAndReplaced) {
  ASSERT_TRUE(StartService()) << ::GetLastError();
  WaitForStarts(Runtimes(), 1);
  ASSERT_EQ(Starts(Runtimes()).size(), 1u) << "the runtime was not started within 15 s";
  const DWORD first = Starts(Runtimes())[0].pid;
  const Watched runtime(first);
  ::Sleep(2 * kFreezeMs + 1000);
  ASSERT_TRUE(runtime.Running()) << "a beating runtime was ended (exit code "
                                 << runtime.ExitCode() << "): its beats did not count";
  ASSERT_EQ(Starts(Runtimes()).size(), 1u);

  // The service starts again (a settings save restarts it): it takes the running runtime over
  // instead of starting a second one, and counts its beats. Meanwhile a program took the name
  // the channel had (as a child's could, while the service was stopped): the service opens the
  // channel under a new name.
  const std::wstring name = vardel::win::PublishedBeatPipe();
  ASSERT_FALSE(name.empty());
  ASSERT_TRUE(StopService());
  const vardel::win::UniqueFileHandle squatter(::CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE, PIPE_TYPE_MESSAGE,
      PIPE_UNLIMITED_INSTANCES, 0, 64, 0, nullptr));
  ASSERT_TRUE(squatter) << "the old name was not free: " << ::GetLastError();
  ASSERT_TRUE(StartService());
  EXPECT_NE(vardel::win::PublishedBeatPipe(), name);
  ::Sleep(2 * kFreezeMs + 1000);
  EXPECT_EQ(Starts(Runtimes()).size(), 1u) << "a second runtime beside the one taken over";
  ASSERT_TRUE(runtime.Running()) << "the runtime taken over was ended (exit code "
                                 << runtime.ExitCode() << ")";

  StartDecoy();  // beats every second from the same session
  Suspend(first);
  const auto suspended = std::chrono::steady_clock::now();
  EXPECT_EQ(runtime.ExitCode(3 * kFreezeMs), kFrozenExitCode)
      << "the suspended runtime was not ended as frozen";
  const long long endedMs = MsSince(suspended);
  WaitForStarts(Runtimes(), 2);
  const long long replacedMs = MsSince(suspended);
  ASSERT_EQ(Starts(Runtimes()).size(), 2u) << "no new runtime";
  std::printf("suspended runtime ended after %lld ms, replaced after %lld ms (silence limit %lu ms)\n",
              endedMs, replacedMs, kFreezeMs);
  EXPECT_GE(endedMs, static_cast<long long>(kFreezeMs) - 1500);  // its last beat came before
  EXPECT_TRUE(Watched(Starts(Decoys())[0].pid).Running());
}

// A runtime the user started from the installed file (the Run value's start-up check at logon,
// say) would make the keeper's own exit as a second instance: it is ended before the keeper
// starts its own. A program of the same name elsewhere is left alone.
TEST_F(KeeperTest, ARuntimeTheUserStartedIsEndedForTheKeepersOwn) {
  ASSERT_TRUE(StartService()) << ::GetLastError();
  WaitForStarts(Runtimes(), 1);
  ASSERT_EQ(Starts(Runtimes()).size(), 1u) << "the runtime was not started within 15 s";
  const Watched keepers(Starts(Runtimes())[0].pid);
  StartDecoy();
  const DWORD users = StartProgram(RuntimePath());
  ASSERT_NE(users, 0u);
  const Watched user(users);
  WaitForStarts(Runtimes(), 2);
  ASSERT_EQ(Starts(Runtimes()).size(), 2u);
  ::Sleep(1000);
  EXPECT_TRUE(user.Running()) << "ended while the keeper's own runs";

  keepers.End();
  EXPECT_EQ(user.ExitCode(15000), kOtherRuntimeExitCode) << "the user's runtime was not ended";
  WaitForStarts(Runtimes(), 3);
  const std::vector<Start> seen = Starts(Runtimes());
  ASSERT_EQ(seen.size(), 3u) << "the keeper did not start its own";
  EXPECT_NE(seen[2].pid, users);
  EXPECT_TRUE(Watched(seen[2].pid).Running());
  EXPECT_TRUE(Watched(Starts(Decoys())[0].pid).Running()) << "the decoy was ended";
}

}  // namespace
