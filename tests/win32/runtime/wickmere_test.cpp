// WickmereTest.exe end to end under wine64: the recording component (VardelPolicyTest.dll)
// registered for the run over a store in a temporary folder, limits set with vardel-admin, the
// program started as a separate process and its lock screens found and driven from here. Lock
// actions land in the component's os-requests.txt, clock settings in the program's
// clock-requests.txt, the clock change comes from the component's clock-shift.txt, the service
// check works against the recording service build installed in Wine's service manager.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/base/win32/raii.h"
#include "common/base/win32/system.h"
#include "common/base/win32/wide.h"
#include "common/base/window_messages.h"
#include "common/policy/win32/com_policy_component.h"
#include "runtime/lock_dialog_model.h"
#include "runtime/win32/runtime_timing.h"
#include "tests/win32/support/beat_listener.h"
#include "tests/win32/support/dialogs.h"
#include "tests/win32/support/programs.h"
#include "tests/win32/support/screenshot.h"

namespace vardel::runtime {
namespace {

using testing::HostPath;
using testing::RunProgram;
using testing::RunProgramOutput;
using testing::Text;
using testing::WaitUntil;

// WickmereTest's periods (this test links the same file): its beat and its lock's countdown.
const double kBeat = win::ProgramTiming().beatMs / 1000.0;
const double kCountdown = static_cast<double>(win::ProgramTiming().lockPhaseSeconds);
// What a beat may come late under Wine on a busy machine.
constexpr double kSlack = 5.0;

constexpr wchar_t kComponentSettingsKey[] = L"SOFTWARE\\Vardel\\PolicyComponent";
constexpr wchar_t kLockDesktop[] = L"Vardel Desktop";
constexpr wchar_t kInstanceName[] = L"Wickmere__akui__";

std::wstring gFolder;   // the store, the program's copy and its records
std::wstring gProgram;  // WickmereTest.exe in gFolder

std::string ReadAll(const std::wstring& path) {
  std::ifstream in(ToUtf8(vardel::win::FromWide(path.c_str())), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> Lines(const std::wstring& path) {
  std::istringstream in(ReadAll(path));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

void WriteText(const std::wstring& path, const std::string& text) {
  std::ofstream(ToUtf8(vardel::win::FromWide(path.c_str())), std::ios::binary) << text;
}

class RuntimeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    gFolder = std::wstring(temp) + L"vardel-runtime-" + std::to_wstring(counter.QuadPart);
    ASSERT_TRUE(CreateDirectoryW(gFolder.c_str(), nullptr));
    gProgram = gFolder + L"\\WickmereTest.exe";
    ASSERT_TRUE(CopyFileW(HostPath(VARDEL_WICKMERE_TEST_EXE).c_str(), gProgram.c_str(), FALSE));
    // The English language file beside it, as the installed program has its files.
    CreateDirectoryW((gFolder + L"\\Languages").c_str(), nullptr);
    CreateDirectoryW((gFolder + L"\\Languages\\ENG").c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(HostPath(VARDEL_LANGUAGES_DIR "/ENG/data.xml").c_str(),
                          (gFolder + L"\\Languages\\ENG\\data.xml").c_str(), FALSE));
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, kComponentSettingsKey, L"StoreFolder", REG_SZ,
                    gFolder.c_str(), static_cast<DWORD>((gFolder.size() + 1) * sizeof(wchar_t)));
    ASSERT_EQ(RunProgram(L"regsvr32 /s \"" + HostPath(VARDEL_TEST_DLL) + L"\""), 0u);
    ASSERT_TRUE(testing::InstallAndStartPolicyService(HostPath(VARDEL_SERVICE_EXE)));
    apartment_.emplace(COINIT_MULTITHREADED);
    ASSERT_TRUE(apartment_->Initialised());
  }
  void TearDown() override {
    apartment_.reset();
    testing::UninstallPolicyService(HostPath(VARDEL_SERVICE_EXE));
    RunProgram(L"regsvr32 /u /s \"" + HostPath(VARDEL_TEST_DLL) + L"\"");
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kComponentSettingsKey, L"StoreFolder");
    for (const wchar_t* file : {L"policy.db", L"policy.db-wal", L"policy.db-shm", L"os-requests.txt",
                                L"clock-requests.txt", L"clock-shift.txt", L"WickmereTest.exe"}) {
      DeleteFileW((gFolder + L"\\" + file).c_str());
    }
    DeleteFileW((gFolder + L"\\Languages\\ENG\\data.xml").c_str());
    RemoveDirectoryW((gFolder + L"\\Languages\\ENG").c_str());
    RemoveDirectoryW((gFolder + L"\\Languages").c_str());
    RemoveDirectoryW(gFolder.c_str());
  }

 private:
  std::optional<vardel::win::ComApartment> apartment_;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment);

// ---- Windows of another process, on the lock desktop or the current one ----

// Where a dialog was found: on the lock desktop (its windows listed through that desktop), or
// only among the current desktop's windows.
enum class Where { kNowhere, kLockDesktop, kCurrentDesktop };

HWND FindWindowOf(DWORD pid, int controlId, Where* where = nullptr) {
  bool onLockDesktop = false;
  HWND found = testing::FindProcessDialog(pid, controlId, kLockDesktop, &onLockDesktop);
  if (where) {
    *where = !found ? Where::kNowhere : onLockDesktop ? Where::kLockDesktop : Where::kCurrentDesktop;
  }
  return found;
}

HWND WaitForWindowOf(DWORD pid, int controlId, DWORD timeoutMs, Where* where = nullptr) {
  HWND found = nullptr;
  WaitUntil([&] { return (found = FindWindowOf(pid, controlId, where)) != nullptr; }, timeoutMs);
  return found;
}

BOOL CALLBACK Describe(HWND hwnd, LPARAM param) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != static_cast<DWORD>(param)) return TRUE;
  wchar_t cls[64] = {}, title[128] = {};
  GetClassNameW(hwnd, cls, 64);
  GetWindowTextW(hwnd, title, 128);
  std::printf("  window %p class %ls title \"%ls\" visible %d\n", static_cast<void*>(hwnd), cls,
              title, IsWindowVisible(hwnd));
  return TRUE;
}

// What a process shows, for a failure's message.
void DescribeWindowsOf(DWORD pid) {
  std::printf("windows of process %lu on the current desktop:\n", pid);
  EnumWindows(Describe, pid);
  const vardel::win::UniqueHDesk desk(
      OpenDesktopW(kLockDesktop, 0, FALSE, DESKTOP_READOBJECTS | DESKTOP_ENUMERATE));
  if (desk) {
    std::printf("on the lock desktop:\n");
    EnumDesktopWindows(desk.get(), Describe, pid);
  }
}

// The whole screen as a person sees it.
void ScreenShot(const std::wstring& name) {
  Sleep(300);  // the new dialog paints itself
  testing::Capture capture = testing::CaptureWindow(GetDesktopWindow());
  testing::WritePng(capture, testing::ScreenshotFolder() + L"\\" + name + L".png");
}

class Runtime {
 public:
  explicit Runtime(const std::wstring& options = L"") {
    std::wstring line = L"\"" + gProgram + L"\" " + options;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    started_ = std::chrono::steady_clock::now();
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, gFolder.c_str(),
                        &si, &pi)) {
      ADD_FAILURE() << "WickmereTest.exe did not start: " << GetLastError();
      return;
    }
    process_ = vardel::win::ProcessHandles(pi);
    pid_ = pi.dwProcessId;
  }
  ~Runtime() {
    if (!process_.process) return;
    if (Running()) {
      TerminateProcess(process_.process.get(), 1);  // only the process this test started
      WaitForSingleObject(process_.process.get(), 5000);
    }
  }
  DWORD pid() const { return pid_; }
  bool Running() const { return WaitForSingleObject(process_.process.get(), 0) == WAIT_TIMEOUT; }
  // The exit code once ended within timeoutMs, else 0xFFFFFFFF.
  DWORD WaitForExit(DWORD timeoutMs) {
    if (WaitForSingleObject(process_.process.get(), timeoutMs) != WAIT_OBJECT_0) return 0xFFFFFFFF;
    DWORD code = 0;
    GetExitCodeProcess(process_.process.get(), &code);
    return code;
  }
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  }

 private:
  vardel::win::ProcessHandles process_;
  DWORD pid_ = 0;
  std::chrono::steady_clock::time_point started_;
};

// ---- The fixture: this computer's account, its password and limits set with vardel-admin ----

std::wstring TimeOfDay(int minutesFromNow) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  const int m = ((now.wHour * 60 + now.wMinute + minutesFromNow) % 1440 + 1440) % 1440;
  wchar_t text[8];
  swprintf(text, 8, L"%02d:%02d", m / 60, m % 60);
  return text;
}

class WickmereTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const wchar_t* file : {L"os-requests.txt", L"clock-requests.txt", L"clock-shift.txt"}) {
      DeleteFileW((gFolder + L"\\" + file).c_str());
    }
    vardel::win::ComComponentFactory factory;
    ASSERT_EQ(factory.Create(&component_), kSOk);
    vardel::win::SystemMachine machine;
    WString name;
    ASSERT_TRUE(machine.ComputerName(&name));
    int32_t id = 0;
    ASSERT_EQ(component_->FindAccount(name, &id), kSOk);
    if (id == 0) {
      vardel::win::SystemClock clock;
      ASSERT_EQ(component_->AddAccount(policy::DefaultAccountRecord(clock.LocalNow(), name), &id),
                kSOk);
    }
    ASSERT_EQ(id, 1);
    ASSERT_EQ(component_->SetPassword(1, u"Secret"), kSOk);
    // No grant and the network on from an earlier test.
    policy::AccountRecord record;
    ASSERT_EQ(component_->GetAccount(1, &record), kSOk);
    record.extraTime = policy::ExtraTimeRecord();
    ASSERT_EQ(component_->SetExtraTime(1, record.extraTime), kSOk);
    component_->EnableInternet();
    DeleteFileW((gFolder + L"\\os-requests.txt").c_str());
  }
  void TearDown() override { component_.reset(); }

  static std::string Admin(const std::wstring& arguments) {
    std::string out;
    const DWORD code =
        RunProgramOutput(L"\"" + HostPath(VARDEL_ADMIN_EXE) + L"\" " + arguments, &out);
    EXPECT_EQ(code, 0u) << ToUtf8(vardel::win::FromWide(arguments.c_str())) << ": " << out;
    return out;
  }
  // A non-use window from an hour ago to an hour from now, every day, and the lock mode.
  static void LockNow(const wchar_t* mode) {
    for (const wchar_t* day : {L"weekday", L"weekend"}) {
      Admin(std::wstring(L"set-window 1 ") + day + L" " + TimeOfDay(-60) + L" " + TimeOfDay(60));
    }
    Admin(std::wstring(L"set-lock-mode 1 ") + mode);
  }
  static int UsedToday() {
    const std::string shown = Admin(L"show");
    const size_t at = shown.find("used today: ");
    return at == std::string::npos ? -1 : std::atoi(shown.c_str() + at + 12);
  }
  static std::vector<std::string> OsRequests() { return Lines(gFolder + L"\\os-requests.txt"); }
  static std::vector<std::string> ClockRequests() {
    return Lines(gFolder + L"\\clock-requests.txt");
  }

  std::unique_ptr<policy::PolicyComponent> component_;
};

void Type(HWND dialog, const wchar_t* text) { SetDlgItemTextW(dialog, kIdPassword, text); }


int64_t Seconds(const std::string& text) {
  SysTime t;
  unsigned y, mo, d, h, mi, s;
  if (std::sscanf(text.c_str(), "%u-%u-%u %u:%u:%u", &y, &mo, &d, &h, &mi, &s) != 6) return -1;
  t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s;
  return vardel::win::SystemClock().ToSeconds(t).value_or(-1);
}


// One run of the normal mode: a second start, forged results, the lock at the first tick, a
// grant, a clock change accepted, another one refused.
TEST_F(WickmereTest, LockGrantAndClockChangesInOneRun) {
  LockNow(L"shutdown");
  Runtime runtime;
  HWND hidden = WaitForWindowOf(runtime.pid(), 0, 10000);
  ASSERT_NE(hidden, nullptr) << "no hidden main window";
  EXPECT_FALSE(IsWindowVisible(hidden));
  EXPECT_TRUE(WaitUntil([&] {
    wchar_t title[32] = {};
    GetWindowTextW(hidden, title, 32);
    return std::wstring(title) == L"Vardel";
  })) << "the hidden window has no title";
  // Asked to show itself, it stays hidden.
  ShowWindow(hidden, SW_SHOW);
  testing::WaitForPostedMessages(hidden);
  EXPECT_FALSE(IsWindowVisible(hidden));

  // A second start ends at once with 0 and leaves the first running.
  EXPECT_EQ(RunProgram(L"\"" + gProgram + L"\""), 0u);
  EXPECT_TRUE(runtime.Running());

  // Forged results from this process: "rest of the day" and "lock action done".
  PostMessageW(hidden, kWmLockDialogClosed, 8, 0);
  PostMessageW(hidden, kWmLockActionDone, 0, 0);
  testing::WaitForPostedMessages(hidden);
  EXPECT_TRUE(runtime.Running()) << "a posted 1627 ended the runtime";
  EXPECT_NE(Admin(L"show").find("extra time: 0 min granted"), std::string::npos)
      << "a posted 1624 granted time: " << Admin(L"show");

  // The lock comes with the first accounting tick, at the program's period.
  Where where = Where::kNowhere;
  HWND lock = WaitForWindowOf(runtime.pid(), kIdExtraTimeList, 45000, &where);
  if (lock == nullptr) {
    DescribeWindowsOf(runtime.pid());
    std::printf("%s", Admin(L"show").c_str());
  }
  ASSERT_NE(lock, nullptr) << "no lock dialog within 45 s";
  const double lockedAfter = runtime.Seconds();
  std::printf("lock shown %.1f s after the start, found %s\n", lockedAfter,
              where == Where::kLockDesktop ? "on the lock desktop" : "on the current desktop");
  EXPECT_GE(lockedAfter, kBeat - 2);
  EXPECT_EQ(where, Where::kLockDesktop);
  EXPECT_EQ(Admin(L"show").find("extra time: 30 min"), std::string::npos);
  ScreenShot(L"runtime_lock");

  Type(lock, L"Secret");
  testing::SelectComboEntry(lock, kIdExtraTimeList, 1);  // 30 minutes
  ASSERT_TRUE(testing::Enabled(lock, kIdFirstButton));
  testing::Click(lock, kIdFirstButton);
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(lock); }, 10000));
  EXPECT_TRUE(WaitUntil([] { return Admin(L"show").find("extra time: 30 min granted") !=
                                    std::string::npos; }))
      << Admin(L"show");
  EXPECT_TRUE(runtime.Running());

  // The clock moved an hour forward: the clock check (running again after the grant) shows the
  // wrong-time dialog with the clock put back to the session's last recorded time.
  WriteText(gFolder + L"\\clock-shift.txt", "3600");
  HWND wrongTime = WaitForWindowOf(runtime.pid(), kIdWarningMessage, 10000);
  ASSERT_NE(wrongTime, nullptr) << "no wrong-time dialog";
  std::vector<std::string> times = ClockRequests();
  ASSERT_EQ(times.size(), 1u);
  const int64_t now = vardel::win::SystemClock().Now();
  EXPECT_LE(now - Seconds(times[0]), kBeat + kSlack) << times[0];  // the last tick's report
  EXPECT_GE(now - Seconds(times[0]), 0) << times[0];
  ScreenShot(L"runtime_wrong_time");
  Sleep(3000);
  Type(wrongTime, L"Secret");
  testing::Click(wrongTime, kIdFirstButton);
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(wrongTime); }, 10000));
  ASSERT_TRUE(WaitUntil([] { return ClockRequests().size() == 2; }));
  times = ClockRequests();
  // Forward to the detected time plus the seconds the dialog was open (about 3).
  const int64_t forward = Seconds(times[1]) - vardel::win::SystemClock().Now();
  EXPECT_GE(forward, -10) << times[1];  // Wine leaves a modal loop up to 2 s late
  EXPECT_LE(forward, 2) << times[1];
  EXPECT_TRUE(runtime.Running());
  EXPECT_TRUE(OsRequests().empty());
  // The window takes the change over first: the component's clock check then starts again
  // from the clock it finds (a shift written before that would count as the accepted clock).
  Sleep(3000);

  // Now the clock looks an hour behind the accepted one (moved back), and no password: the
  // second button carries out the lock action and the runtime ends.
  WriteText(gFolder + L"\\clock-shift.txt", "7200");
  wrongTime = WaitForWindowOf(runtime.pid(), kIdWarningMessage, 10000);
  if (wrongTime == nullptr) {
    DescribeWindowsOf(runtime.pid());
    std::printf("%s%s", Admin(L"show").c_str(), Admin(L"clock").c_str());
  }
  ASSERT_NE(wrongTime, nullptr) << "no second wrong-time dialog";
  testing::Click(wrongTime, kIdSecondButton);
  EXPECT_EQ(runtime.WaitForExit(15000), 0u) << "the runtime did not end";
  EXPECT_EQ(OsRequests(), std::vector<std::string>{"Shutdown"});
  EXPECT_EQ(ClockRequests().size(), 3u);  // put back once more, never forward
}

// The single-instance name taken first by another program (this test): a mapping holding 0, or
// the handle of a window of this process. The runtime runs all the same, with its hidden window,
// and the guard becomes its own: its window is stored there and a later start hands over to it.
TEST_F(WickmereTest, AnInstanceNameTakenFirstDoesNotStopTheRuntime) {
  HWND own = CreateWindowExW(0, L"STATIC", L"not the runtime", WS_POPUP, 0, 0, 10, 10, nullptr,
                             nullptr, nullptr, nullptr);
  ASSERT_NE(own, nullptr);
  for (HWND stored : {HWND(nullptr), own}) {
    const std::string what = stored ? "a window of another program" : "0";
    vardel::win::UniqueHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr,
                                                         PAGE_READWRITE, 0, 4, kInstanceName));
    ASSERT_TRUE(mapping && GetLastError() != ERROR_ALREADY_EXISTS) << what;
    const auto read = [&] {
      vardel::win::UniqueView view(MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, 4));
      return view ? *static_cast<const uint32_t*>(view.get()) : 0xFFFFFFFFu;
    };
    {
      vardel::win::UniqueView view(MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, 4));
      ASSERT_TRUE(view);
      *static_cast<uint32_t*>(view.get()) = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stored));
    }
    Runtime runtime;
    HWND hidden = WaitForWindowOf(runtime.pid(), 0, 10000);
    ASSERT_NE(hidden, nullptr) << what << ": the runtime did not run";
    EXPECT_TRUE(IsWindow(own));
    const uint32_t published = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hidden));
    EXPECT_TRUE(WaitUntil([&] { return read() == published; })) << what << ": " << read();
    Runtime second;
    EXPECT_EQ(second.WaitForExit(10000), 0u) << what << ": a second start did not hand over";
    EXPECT_TRUE(runtime.Running()) << what;
  }
  DestroyWindow(own);
}

// What ends a dialog, posted and sent to the hidden window from another process (this test),
// and a quit posted to its thread: the window and the runtime stay. Each message gets a second
// to take effect (WaitForPostedMessages cannot hook a thread of another process under Wine: its
// hook needs a module there).
TEST_F(WickmereTest, TheHiddenWindowCannotBeClosedFromOutside) {
  Runtime runtime;
  HWND hidden = WaitForWindowOf(runtime.pid(), 0, 10000);
  ASSERT_NE(hidden, nullptr) << "no hidden main window";
  const auto ends = [&] { return WaitUntil([&] { return !IsWindow(hidden); }, 1000); };
  struct Case {
    const char* what;
    UINT message;
    WPARAM wParam;
  };
  const Case cases[] = {
      {"WM_CLOSE", WM_CLOSE, 0},
      {"WM_COMMAND IDOK", WM_COMMAND, IDOK},
      {"WM_COMMAND IDCANCEL", WM_COMMAND, IDCANCEL},
      {"WM_SYSCOMMAND SC_CLOSE", WM_SYSCOMMAND, SC_CLOSE},
      {"Esc", WM_KEYDOWN, VK_ESCAPE},
      {"WM_QUIT", WM_QUIT, 0},
  };
  for (const Case& c : cases) {
    for (const bool post : {true, false}) {
      if (post) {
        PostMessageW(hidden, c.message, c.wParam, 0);
      } else {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(hidden, c.message, c.wParam, 0, SMTO_NORMAL, 5000, &ignored);
      }
      ASSERT_FALSE(ends()) << c.what << (post ? " posted" : " sent") << " ended the runtime";
    }
  }
  PostThreadMessageW(GetWindowThreadProcessId(hidden, nullptr), WM_QUIT, 0, 0);
  EXPECT_FALSE(ends()) << "a quit posted to its thread ended the runtime";
  EXPECT_TRUE(runtime.Running());
}

// Settings saved with vardel-admin while the runtime runs count from its next beat: a limit
// set where none was is counted, then a window over the present locks, with no restart.
TEST_F(WickmereTest, SettingsSavedWhileRunningCountFromTheNextBeat) {
  for (const wchar_t* day : {L"weekday", L"weekend"}) {
    Admin(std::wstring(L"set-limit 1 ") + day + L" off");
    Admin(std::wstring(L"set-window 1 ") + day + L" off");
  }
  Admin(L"set-lock-mode 1 shutdown");
  Runtime runtime;
  ASSERT_NE(WaitForWindowOf(runtime.pid(), 0, 10000), nullptr) << "no hidden main window";
  // Two beats pass unlimited: the runtime counts minutes from its third beat on, so the first
  // minute falls on the first beat after the change.
  Sleep(62000);
  ASSERT_EQ(UsedToday(), 0);
  for (const wchar_t* day : {L"weekday", L"weekend"}) {
    Admin(std::wstring(L"set-limit 1 ") + day + L" 480");
  }
  const auto changed = std::chrono::steady_clock::now();
  const auto since = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - changed).count();
  };
  ASSERT_TRUE(WaitUntil([] { return UsedToday() >= 1; }, 40000))
      << "no minute counted after the limit was set: " << Admin(L"show");
  std::printf("the first minute under the new limit counted %.1f s after it was set\n", since());
  EXPECT_LE(since(), kBeat + kSlack);

  for (const wchar_t* day : {L"weekday", L"weekend"}) {
    Admin(std::wstring(L"set-window 1 ") + day + L" " + TimeOfDay(-60) + L" " + TimeOfDay(60));
  }
  const auto windowSet = std::chrono::steady_clock::now();
  HWND lock = WaitForWindowOf(runtime.pid(), kIdExtraTimeList, 40000);
  ASSERT_NE(lock, nullptr) << "no lock within 40 s of the window";
  const double after =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - windowSet).count();
  std::printf("the lock shown %.1f s after the window was set\n", after);
  EXPECT_LE(after, kBeat + kSlack);
  EXPECT_TRUE(runtime.Running());
}

// A new installation: the runtime starts before this computer has an account; the first lock
// comes at the first beat after the parent's settings.
TEST_F(WickmereTest, FirstLockOnANewInstallationWithinOneBeatOfTheSettings) {
  component_.reset();
  for (const wchar_t* file : {L"policy.db", L"policy.db-wal", L"policy.db-shm"}) {
    DeleteFileW((gFolder + L"\\" + file).c_str());
  }
  Runtime runtime;
  ASSERT_NE(WaitForWindowOf(runtime.pid(), 0, 10000), nullptr) << "no hidden main window";
  ASSERT_TRUE(WaitUntil([] {
    return GetFileAttributesW((gFolder + L"\\policy.db").c_str()) != INVALID_FILE_ATTRIBUTES;
  }, 10000));
  vardel::win::SystemMachine machine;
  WString name;
  ASSERT_TRUE(machine.ComputerName(&name));
  Admin(L"add-account " + std::wstring(vardel::win::Wide(name)));
  const auto settings = std::chrono::steady_clock::now();
  LockNow(L"shutdown");
  HWND lock = WaitForWindowOf(runtime.pid(), kIdExtraTimeList, 45000);
  ASSERT_NE(lock, nullptr) << "no lock within 45 s of the settings";
  const double after =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - settings).count();
  std::printf("the first lock shown %.1f s after the settings\n", after);
  EXPECT_LE(after, kBeat + kSlack);
}

// Internet Off: nobody answers the lock, its countdown runs out in real time, the network goes
// off and the runtime ends. Started again (the service keeps it running), it finds the lock in
// force and shows nothing. All along the runtime beats to the policy service's channel (the
// test listens there): at its start and at every beat, also while the lock's countdown holds its
// main thread, so that the service never takes a runtime showing a lock for a frozen one.
TEST_F(WickmereTest, InternetOffLockRunsOutAndIsNotShownAgain) {
  LockNow(L"internet-off");
  testing::BeatListener beats;
  ASSERT_TRUE(beats.listening()) << "no beat channel of the test's";
  {
    Runtime runtime;
    const auto started = std::chrono::steady_clock::now();
    HWND lock = WaitForWindowOf(runtime.pid(), kIdExtraTimeList, 45000);
    ASSERT_NE(lock, nullptr) << "no lock dialog within 45 s";
    const double shown = runtime.Seconds();
    ScreenShot(L"runtime_lock_internet_off");
    EXPECT_EQ(runtime.WaitForExit(static_cast<DWORD>((kCountdown + 30) * 1000)), 0u)
        << "the runtime did not end after the countdown";
    const double countdown = runtime.Seconds() - shown;
    std::printf("the lock's countdown ran %.1f s\n", countdown);
    EXPECT_GE(countdown, kCountdown - kSlack);
    EXPECT_EQ(OsRequests(), std::vector<std::string>{"DisableInternet"});

    const std::vector<testing::BeatListener::Beat> sent = beats.From(runtime.pid());
    std::printf("beats at (s):");
    double last = 0, longestGap = 0;
    int duringLock = 0;
    for (const auto& beat : sent) {
      const double at = std::chrono::duration<double>(beat.at - started).count();
      std::printf(" %.1f", at);
      EXPECT_TRUE(beat.valid) << "at " << at << " s";
      longestGap = std::max(longestGap, at - last);
      last = at;
      duringLock += at > shown + 1.0 ? 1 : 0;
    }
    std::printf("\n");
    ASSERT_FALSE(sent.empty()) << "no beat";
    EXPECT_LE(std::chrono::duration<double>(sent[0].at - started).count(), 5.0)
        << "no beat at the start";
    EXPECT_LE(longestGap, kBeat + kSlack) << "a beat missed";
    EXPECT_GE(duringLock, 3) << "no beats while the lock was up";
  }
  Runtime again;
  EXPECT_EQ(WaitForWindowOf(again.pid(), kIdExtraTimeList, static_cast<DWORD>(kBeat * 3000 + 5000)),
            nullptr)
      << "a second lock while the network is off";
  EXPECT_TRUE(again.Running());
  EXPECT_EQ(OsRequests(), std::vector<std::string>{"DisableInternet"});
}

// ---- The start-up service check ----

DWORD ServiceState() {
  const vardel::win::UniqueService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  const vardel::win::UniqueService service(
      manager ? OpenServiceW(manager.get(), L"VardelPolicy", SERVICE_QUERY_STATUS) : nullptr);
  SERVICE_STATUS status{};
  const bool ok = service && QueryServiceStatus(service.get(), &status);
  return ok ? status.dwCurrentState : 0;
}

bool ControlPolicyService(bool start) {
  bool ok = false;
  {
    const vardel::win::UniqueService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    const vardel::win::UniqueService service(
        manager ? OpenServiceW(manager.get(), L"VardelPolicy", SERVICE_START | SERVICE_STOP)
                : nullptr);
    SERVICE_STATUS status{};
    ok = service && (start ? StartServiceW(service.get(), 0, nullptr) != FALSE
                           : ControlService(service.get(), SERVICE_CONTROL_STOP, &status) != FALSE);
  }
  const DWORD wanted = start ? SERVICE_RUNNING : SERVICE_STOPPED;
  return ok && WaitUntil([&] { return ServiceState() == wanted; }, 10000);
}

TEST_F(WickmereTest, ServiceCheckShowsTheLockOnlyWhileTheServiceIsStopped) {
  const std::wstring service = L"\"" + HostPath(VARDEL_SERVICE_EXE) + L"\"";
  RunProgram(service + L" uninstall");  // one left by an earlier run
  ASSERT_EQ(RunProgram(service + L" install"), 0u);
  struct Uninstall {
    std::wstring service;
    ~Uninstall() { RunProgram(service + L" uninstall"); }
  } uninstall{service};
  ASSERT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_STOPPED));

  for (const wchar_t* option : {L"/rs", L"-RS"}) {
    const std::string name = ToUtf8(vardel::win::FromWide(option));
    Runtime check(option);
    HWND dialog = WaitForWindowOf(check.pid(), kIdWarningMessage, 15000);
    ASSERT_NE(dialog, nullptr) << name << ": no wrong-time dialog";
    // Ten status queries, 500 ms apart, came first.
    std::printf("%s: the lock after %.1f s\n", name.c_str(), check.Seconds());
    EXPECT_GE(check.Seconds(), 4.5) << name;
    if (name == "/rs") ScreenShot(L"runtime_service_check");
    // The countdown runs out (its ticks sent here instead of waiting two minutes): the service
    // is started and the check ends.
    for (int i = 0; i < 125 && IsWindow(dialog); ++i) {
      DWORD_PTR ignored = 0;
      SendMessageTimeoutW(dialog, WM_TIMER, kLockTimer, 0, SMTO_NORMAL, 5000, &ignored);
    }
    EXPECT_EQ(check.WaitForExit(15000), 0u) << name;
    EXPECT_TRUE(WaitUntil([] { return ServiceState() == SERVICE_RUNNING; }, 10000))
        << name << ": the service was not started";
    EXPECT_TRUE(OsRequests().empty()) << name << ": a lock action";
    ASSERT_TRUE(ControlPolicyService(false)) << name;
  }

  // With the service running nothing is shown and the check ends at once.
  ASSERT_TRUE(ControlPolicyService(true));
  Runtime check(L"/rs");
  EXPECT_EQ(check.WaitForExit(10000), 0u);
  EXPECT_LT(check.Seconds(), 4.0);
  EXPECT_EQ(FindWindowOf(check.pid(), kIdWarningMessage), nullptr);
  ControlPolicyService(false);
}

}  // namespace
}  // namespace vardel::runtime
