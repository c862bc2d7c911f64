// The installed test package against what a child can do to the runtime from the session: end
// it beside a decoy of its name, suspend it, end it again and again while the time is used up.
// The package is installed as in installer_test (tests/win32/installer/installed_package.h); the
// processes ended or suspended here are the installed Wickmere.exe (the runtime's test build,
// started by the installed service), found by their full image path, and the decoys this test
// starts; each by its id. What the service does to the machine lands in files beside the store:
// network-filter.txt (Block, Unblock) and session-notices.txt ("<session> InternetOff").
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/base/text.h"
#include "common/base/win32/raii.h"
#include "common/base/win32/wide.h"
#include "tests/win32/installer/installed_package.h"
#include "tests/win32/support/programs.h"

namespace vardel {
namespace {

using testing::HostPath;
using testing::InstallDir;
using testing::StoreDir;
using testing::WaitFor;
using win::UniqueHandle;
using win::UniqueSnapshot;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new testing::InstalledPackage(HostPath(VARDEL_SETUP_TEST)));

constexpr DWORD kFrozenExitCode = ERROR_TIMEOUT;  // the keeper's end of a silent runtime
constexpr wchar_t kComponentKey[] = L"SOFTWARE\\Vardel\\PolicyComponent";

std::wstring RuntimePath() { return InstallDir() + L"\\Wickmere.exe"; }

std::string Narrow(const std::wstring& text) { return ToUtf8(win::FromWide(text.c_str())); }

std::vector<std::string> Lines(const std::wstring& path) {
  std::ifstream in(Narrow(path), std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "; ";
  return all;
}

double SecondsSince(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// The installed runtime's process id once one runs (up to the seconds given), else 0; a process
// other than `other`.
DWORD WaitForRuntime(int seconds, DWORD other = 0) {
  DWORD pid = 0;
  WaitFor([&] {
    for (DWORD p : testing::ProcessesOf(RuntimePath())) {
      if (p != other) pid = p;
    }
    return pid != 0;
  }, seconds);
  return pid;
}

// A process watched by its id: its exit code stays readable after it ended.
class Watched {
 public:
  explicit Watched(DWORD pid)
      : process_(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
                               FALSE, pid)) {}
  bool Running() const {
    return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
  }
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

// Ends every running process of the installed runtime file, each through the handle its image
// was checked on; answers how many.
int EndRuntimes() {
  const std::wstring image = RuntimePath();
  int ended = 0;
  const UniqueSnapshot snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    const UniqueHandle process(::OpenProcess(
        PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
        entry.th32ProcessID));
    if (!process) continue;
    wchar_t path[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    if (!::QueryFullProcessImageNameW(process.get(), 0, path, &size) ||
        ::lstrcmpiW(path, image.c_str()) != 0) {
      continue;
    }
    if (::TerminateProcess(process.get(), 1)) {
      ::WaitForSingleObject(process.get(), 5000);
      ++ended;
    }
  }
  return ended;
}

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

// A program of the child's named Wickmere.exe in a folder of its own: the keeper test's stand-in,
// which beats through the installed service's channel every second for two minutes. Ended (by
// its id) and removed at the end of the scope.
class Decoy {
 public:
  Decoy() {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    LARGE_INTEGER counter;
    ::QueryPerformanceCounter(&counter);
    folder_ = std::wstring(temp) + L"vardel-decoy-" + std::to_wstring(counter.QuadPart) + L"\\";
    if (!::CreateDirectoryW(folder_.c_str(), nullptr) ||
        !::CopyFileW(HostPath(VARDEL_STAND_IN_EXE).c_str(), Path().c_str(), FALSE)) {
      return;
    }
    std::wstring command = L"\"" + Path() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder_.c_str(), &si, &pi)) {
      return;
    }
    const UniqueHandle thread(pi.hThread);
    process_.reset(pi.hProcess);
    pid_ = pi.dwProcessId;
    // Its first line: it runs and beats.
    WaitFor([&] { return !Lines(folder_ + L"stand-in-starts.txt").empty(); }, 15);
  }
  ~Decoy() {
    if (Running()) {
      ::TerminateProcess(process_.get(), 1);
      ::WaitForSingleObject(process_.get(), 5000);
    }
    process_.reset();
    ::DeleteFileW(Path().c_str());
    ::DeleteFileW((folder_ + L"stand-in-starts.txt").c_str());
    ::RemoveDirectoryW(folder_.c_str());
  }
  Decoy(const Decoy&) = delete;
  Decoy& operator=(const Decoy&) = delete;

  std::wstring Path() const { return folder_ + L"Wickmere.exe"; }
  DWORD pid() const { return pid_; }
  bool Started() const { return !Lines(folder_ + L"stand-in-starts.txt").empty(); }
  bool Running() const {
    return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
  }

 private:
  std::wstring folder_;
  UniqueHandle process_;
  DWORD pid_ = 0;
};

// Ended by its id the way the Task Manager ends it, the installed runtime is started again by
// the service; a program of the same name from another folder, running and beating, is neither
// taken for it nor ended.
TEST(InstallerEnforcement, AnEndedRuntimeComesBackBesideADecoyOfItsName) {
  const DWORD first = WaitForRuntime(20);
  ASSERT_NE(first, 0u) << "the service started no runtime";
  Decoy decoy;
  ASSERT_TRUE(decoy.Started()) << "the decoy did not start";
  ASSERT_NE(decoy.pid(), first);

  const Watched runtime(first);
  runtime.End();
  ASSERT_FALSE(runtime.Running());
  const auto ended = std::chrono::steady_clock::now();
  const DWORD next = WaitForRuntime(15, first);
  const double after = SecondsSince(ended);
  ASSERT_NE(next, 0u) << "no runtime from " << Narrow(RuntimePath()) << " within 15 s";
  std::printf("runtime started again %.1f s after it was ended (decoy running)\n", after);
  EXPECT_NE(next, decoy.pid());
  EXPECT_TRUE(decoy.Running()) << "the decoy was ended";
}

// With every thread of the installed runtime suspended (its window cannot answer, nor beat), the
// service ends it as frozen and starts another, while a decoy beats on the channel all along.
TEST(InstallerEnforcement, ASuspendedRuntimeIsEndedAndReplaced) {
  const DWORD first = WaitForRuntime(20);
  ASSERT_NE(first, 0u) << "the service started no runtime";
  const Watched runtime(first);
  Decoy decoy;
  ASSERT_TRUE(decoy.Started()) << "the decoy did not start";

  Suspend(first);
  const auto suspended = std::chrono::steady_clock::now();
  const DWORD code = runtime.ExitCode(120000);
  const double endedAfter = SecondsSince(suspended);
  ASSERT_NE(code, static_cast<DWORD>(STILL_ACTIVE)) << "the suspended runtime runs on after 2 min";
  EXPECT_EQ(code, kFrozenExitCode) << "ended by someone other than the keeper";
  const DWORD next = WaitForRuntime(10, first);
  const double replacedAfter = SecondsSince(suspended);
  ASSERT_NE(next, 0u) << "no runtime started after the frozen one was ended";
  std::printf("suspended runtime ended (exit code %lu) after %.1f s, replaced after %.1f s\n",
              code, endedAfter, replacedAfter);
  EXPECT_LE(replacedAfter, 120.0);
  EXPECT_NE(next, decoy.pid());
  EXPECT_TRUE(decoy.Running()) << "the decoy was ended";
}

std::string Admin(const std::wstring& arguments) {
  std::string out;
  const DWORD code = testing::RunProgramOutput(
      L"\"" + InstallDir() + L"\\vardel-admin.exe\" " + arguments, &out);
  EXPECT_EQ(code, 0u) << Narrow(arguments) << ": " << out;
  return out;
}

std::wstring TimeOfDay(int minutesFromNow) {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  const int m = ((now.wHour * 60 + now.wMinute + minutesFromNow) % 1440 + 1440) % 1440;
  wchar_t text[8];
  swprintf(text, 8, L"%02d:%02d", m / 60, m % 60);
  return text;
}

// The kept Internet state the service wrote (InternetOff, 1 = off).
bool InternetKeptOff() {
  DWORD off = 0, size = sizeof off;
  return ::RegGetValueW(HKEY_LOCAL_MACHINE, kComponentKey, L"InternetOff", RRF_RT_REG_DWORD,
                        nullptr, &off, &size) == ERROR_SUCCESS &&
         off != 0;
}

// Whether `line` was recorded after the first `from` lines of the file.
bool RecordedAfter(const std::wstring& file, size_t from, const std::string& line) {
  const std::vector<std::string> lines = Lines(file);
  for (size_t i = from; i < lines.size(); ++i) {
    if (lines[i] == line) return true;
  }
  return false;
}

// The time is used up (a non-use window over the present, every day; lock mode Internet Off)
// and the child ends the runtime every 5 seconds, before its first accounting beat can lock:
// no runtime ever answers, so once the service has seen 3 minutes of silence itself (from its
// first beat, 30 s after its start, which the installation just made) it counts and locks and
// turns the Internet off: 3.5 or 4 minutes after the start. With the window off again it gives
// the network back at its next beat, and the runtime comes back once it is no longer ended.
TEST(InstallerEnforcement, TheServiceTurnsTheInternetOffWhileTheRuntimeIsEndedEvery5Seconds) {
  ASSERT_NE(WaitForRuntime(20), 0u) << "the service started no runtime";
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(::GetComputerNameW(name, &length));
  const std::string added = Admin(std::wstring(L"add-account ") + name);
  const size_t at = added.find("account ");
  ASSERT_NE(at, std::string::npos) << added;
  const std::wstring id = std::to_wstring(std::atoi(added.c_str() + at + 8));
  for (const wchar_t* day : {L"weekday", L"weekend"}) {
    Admin(L"set-window " + id + L" " + day + L" " + TimeOfDay(-60) + L" " + TimeOfDay(60));
  }
  Admin(L"set-lock-mode " + id + L" internet-off");

  const std::wstring filter = StoreDir() + L"\\network-filter.txt";
  const std::wstring notices = StoreDir() + L"\\session-notices.txt";
  const size_t filterBefore = Lines(filter).size();
  const size_t noticesBefore = Lines(notices).size();
  const auto begin = std::chrono::steady_clock::now();
  int ended = 0;
  bool blocked = false;
  while (!blocked && SecondsSince(begin) < 300) {
    ended += EndRuntimes();
    for (int second = 0; second < 5 && !blocked; ++second) {
      ::Sleep(1000);
      blocked = RecordedAfter(filter, filterBefore, "Block");
    }
  }
  const double blockedAfter = SecondsSince(begin);
  ASSERT_TRUE(blocked) << "no Block within 5 minutes; " << ended << " runtimes ended; filter: "
                       << Joined(Lines(filter)) << " notices: " << Joined(Lines(notices));
  std::printf("Internet off by the service %.1f s after the runtime was first ended (%d runtimes "
              "ended)\n", blockedAfter, ended);
  EXPECT_GT(ended, 1);
  EXPECT_TRUE(InternetKeptOff());
  const std::vector<std::string> noticed = Lines(notices);
  bool told = false;
  for (size_t i = noticesBefore; i < noticed.size(); ++i) {
    const std::string& line = noticed[i];
    told = told || (line.size() > 12 && line.compare(line.size() - 12, 12, " InternetOff") == 0);
  }
  EXPECT_TRUE(told) << "no Internet Off notice to the session: " << Joined(noticed);

  // Time given again: the window off. The runtime is left alone from here.
  const size_t blockedLines = Lines(filter).size();
  for (const wchar_t* day : {L"weekday", L"weekend"}) {
    Admin(L"set-window " + id + L" " + day + L" off");
  }
  const auto given = std::chrono::steady_clock::now();
  double unblockedAfter = -1, backAfter = -1;
  WaitFor([&] {
    if (unblockedAfter < 0 && RecordedAfter(filter, blockedLines, "Unblock")) {
      unblockedAfter = SecondsSince(given);
    }
    if (backAfter < 0 && !testing::ProcessesOf(RuntimePath()).empty()) {
      backAfter = SecondsSince(given);
    }
    return unblockedAfter >= 0 && backAfter >= 0;
  }, 75);
  std::printf("after the window was turned off: network back after %.1f s, runtime running again "
              "after %.1f s (-1: not within 75 s)\n", unblockedAfter, backAfter);
  // The service's next beat (every 30 s) follows the settings and gives the network back.
  EXPECT_TRUE(unblockedAfter >= 0 && unblockedAfter <= 45)
      << "the network stays off after the window was turned off: " << Joined(Lines(filter));
  EXPECT_FALSE(InternetKeptOff());
  EXPECT_GE(backAfter, 0) << "no runtime within 75 s of the last end";
}

}  // namespace
}  // namespace vardel
