// The settings program end to end: CBrenmoorDlg shown modally on this thread with the recording
// policy component (VardelPolicyTest.dll, registered for this program) and the recording policy
// service (VardelPolicyServiceTest.exe, installed for it), driven from a second thread by
// messages; what a save stored is read back with vardel-admin. A last case starts Brenmoor.exe
// twice. Screenshots: settings_main_*.png.
#include "settings/win32/brenmoor_dlg.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/base/win32/raii.h"
#include "common/base/win32/system.h"
#include "common/base/win32/wide.h"
#include "common/policy/win32/com_policy_component.h"
#include "common/policy/win32/system_services.h"
#include "common/ui/message_dialog_model.h"
#include "common/ui/win32/language_file_reader.h"
#include "common/ui/win32/settings_registry.h"
#include "resources/runtime/resource_ids.h"
#include "runtime/win32/runtime_timing.h"
#include "settings/settings_ids.h"
#include "kit/win32/high_contrast.h"
#include "tests/win32/support/accessibility.h"
#include "tests/win32/support/dialogs.h"
#include "tests/win32/support/programs.h"
#include "tests/win32/support/screenshot.h"

namespace vardel::settings::win {
namespace {

using testing::Enabled;
using testing::HostPath;
using testing::Key;
using testing::RunProgram;
using testing::RunProgramOutput;
using testing::Text;
using testing::WaitForDialogWith;
using testing::WaitForPostedMessages;
using testing::WaitUntil;

constexpr wchar_t kComponentSettingsKey[] = L"SOFTWARE\\Vardel\\PolicyComponent";
constexpr wchar_t kThemeKey[] = L"SOFTWARE\\NORVALE\\Corvio";
constexpr wchar_t kLockDesktop[] = L"Vardel Desktop";  // the runtime's
constexpr DWORD kRestartWaitMs = 30000;  // the restart run: 100 ticks of 100 ms, slower under Wine

std::wstring gStoreFolder;
std::wstring gToolFolder;  // holds the set-up tool's stand-in; the program "lives" there

std::wstring Service() { return L"\"" + HostPath(VARDEL_SERVICE_EXE) + L"\" "; }

void SetTheme(DWORD color, DWORD backdrop) {
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, kThemeKey, L"Color", REG_DWORD, &color, sizeof color);
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, kThemeKey, L"Bg", REG_DWORD, &backdrop, sizeof backdrop);
}

// A fresh store, the recording DLL registered, the recording service installed, the program's
// registry key (the installer's), English texts, the blue theme on the light backdrop.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring id = std::to_wstring(GetCurrentProcessId());
    gStoreFolder = std::wstring(temp) + L"vardel-brenmoor-" + id;
    gToolFolder = std::wstring(temp) + L"vardel brenmoor tool " + id;
    CreateDirectoryW(gStoreFolder.c_str(), nullptr);
    CreateDirectoryW(gToolFolder.c_str(), nullptr);
    CopyFileW(VARDEL_QUORVANE_DOUBLE, (gToolFolder + L"\\Quorvane.exe").c_str(), FALSE);
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, kComponentSettingsKey, L"StoreFolder", REG_SZ,
                    gStoreFolder.c_str(), static_cast<DWORD>((gStoreFolder.size() + 1) * sizeof(wchar_t)));
    ASSERT_EQ(RunProgram(L"regsvr32 /s \"" + HostPath(VARDEL_TEST_DLL) + L"\""), 0u);
    RunProgram(Service() + L"uninstall");
    ASSERT_TRUE(testing::InstallAndStartPolicyService(HostPath(VARDEL_SERVICE_EXE)));
    vardel::win::UniqueHKey key;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kVardelKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    key.put(), nullptr);
    key.reset();
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, kThemeKey, L"Lang", REG_SZ, L"ENG", 8);
    SetTheme(0, 1);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\services\\OrvNdisMcs");
  }
  void TearDown() override {
    RunProgram(Service() + L"uninstall");
    RunProgram(L"regsvr32 /u /s \"" + HostPath(VARDEL_TEST_DLL) + L"\"");
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kComponentSettingsKey, L"StoreFolder");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kVardelKey);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\services\\OrvNdisMcs");
    for (const wchar_t* file : {L"policy.db", L"policy.db-wal", L"policy.db-shm", L"os-requests.txt",
                                L"clock-requests.txt", L"WickmereTest.exe"}) {
      DeleteFileW((gStoreFolder + L"\\" + file).c_str());
    }
    RemoveDirectoryW(gStoreFolder.c_str());
    DeleteFileW((gToolFolder + L"\\Quorvane.exe").c_str());
    RemoveDirectoryW(gToolFolder.c_str());
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

std::string AdminShow() {
  std::string out;
  RunProgramOutput(L"\"" + HostPath(VARDEL_ADMIN_EXE) + L"\" show", &out);
  std::string clean;
  for (char c : out) {
    if (c != '\r') clean += c;
  }
  return clean;
}

// ---- Driving the window from the driver thread ----

// A click as the user makes it: posted, so a dialog it opens does not block the driver.
void Press(HWND dialog, int id) { PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

void Shot(HWND window, const std::wstring& name) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  WaitForPostedMessages(window);
  Sleep(250);  // the X server shows what Wine drew
  testing::WritePng(testing::CaptureWindow(window), testing::ScreenshotFolder() + L"\\" + name + L".png");
}

// The text of the message box that opens next, answered with button (IDOK: OK or Yes; IDCANCEL:
// No); "(no message)" when none came.
std::wstring Answer(DWORD ui, int button = IDOK) {
  HWND box = WaitForDialogWith(ui, ui::kMessageLabelId);
  if (box == nullptr) return L"(no message)";
  const std::wstring text = Text(box, ui::kMessageLabelId);
  Press(box, button);
  WaitUntil([box] { return !IsWindow(box); });
  return text;
}

bool MessageShows(DWORD ui) { return testing::FindDialogWith(ui, ui::kMessageLabelId) != nullptr; }

// Closes whatever the thread still shows, top dialog first, answering questions with No, so a
// failed check never leaves the modal window running.
void CloseEverything(DWORD ui, HWND main) {
  for (int i = 0; i < 50 && IsWindow(main); ++i) {
    HWND top = testing::FindDialogWith(ui, ui::kMessageLabelId);
    if (!top) top = testing::FindDialogWith(ui, kIdPwHint);
    if (!top) top = testing::FindDialogWith(ui, kIdProgressBar);
    if (!top) top = testing::FindDialogWith(ui, kIdHistoryChart);
    if (!top) top = main;
    PostMessageW(top, WM_COMMAND, IDCANCEL, 0);
    WaitUntil([top] { return !IsWindow(top) || !IsWindowVisible(top); }, 2000);
  }
}

// Runs the main window on this thread while drive(main window, page) runs on another.
INT_PTR RunWindow(CBrenmoorDlg& dialog, const std::function<void(HWND, HWND)>& drive) {
  const DWORD ui = GetCurrentThreadId();
  std::thread driver([&] {
    HWND main = WaitForDialogWith(ui, kIdPadlock);
    if (main == nullptr) {
      ADD_FAILURE() << "the main window did not open";
      return;
    }
    drive(main, dialog.Page().Hwnd());
    CloseEverything(ui, main);
  });
  const INT_PTR end = dialog.DoModal(nullptr);
  driver.join();
  return end;
}

// Unlocks with the password (the enter mode).
void Unlock(DWORD ui, HWND main, const wchar_t* password) {
  Press(main, kIdPadlock);
  HWND pw = WaitForDialogWith(ui, kIdPwHint);
  ASSERT_NE(pw, nullptr);
  SetDlgItemTextW(pw, kIdPwPassword, password);
  Press(pw, kIdPwOk);
  WaitUntil([pw] { return !IsWindow(pw); });
}

void SetPicker(HWND page, int id, WORD hour, WORD minute) {
  HWND picker = GetDlgItem(page, id);
  SYSTEMTIME t = {};
  SendMessageW(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&t));
  t.wHour = hour;
  t.wMinute = minute;
  t.wSecond = 0;
  SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&t));
  // What the picker tells its parent after the user changed it.
  NMDATETIMECHANGE change = {};
  change.nmhdr = {picker, static_cast<UINT_PTR>(id), DTN_DATETIMECHANGE};
  change.dwFlags = GDT_VALID;
  change.st = t;
  SendMessageW(page, WM_NOTIFY, id, reinterpret_cast<LPARAM>(&change));
}

int Position(HWND page, int slider) {
  return static_cast<int>(SendDlgItemMessageW(page, slider, TBM_GETPOS, 0, 0));
}

// This computer's account as the first case leaves it: password "Abc12", 2 hours on weekdays,
// 3 on weekend days, the weekday window 21:30 to 06:45, the Sunday week, Internet Off. Each
// case runs in a process of its own over a fresh store.
void SeedAccount() {
  const vardel::win::ComApartment apartment(COINIT_MULTITHREADED);
  ASSERT_TRUE(apartment.Initialised());
  {
    vardel::win::ComComponentFactory factory;
    std::unique_ptr<policy::PolicyComponent> c;
    ASSERT_EQ(factory.Create(&c), kSOk);
    vardel::win::SystemMachine machine;
    vardel::win::SystemClock clock;
    WString name;
    ASSERT_TRUE(machine.ComputerName(&name));
    policy::AccountRecord r = policy::DefaultAccountRecord(clock.LocalNow(), name);
    int32_t id = 0;
    ASSERT_EQ(c->FindAccount(name, &id), kSOk);
    if (id < 1) {
      ASSERT_EQ(c->AddAccount(r, &id), kSOk);
    }
    r.accountId = id;
    r.weekdayLimitOn = kVTrue;
    r.weekdayMinutes = 120;
    r.weekendLimitOn = kVTrue;
    r.weekendMinutes = 180;
    r.weekdayNonUseOn = kVTrue;
    r.weekdayNonUseStart.hour = 21;
    r.weekdayNonUseStart.minute = 30;
    r.weekdayNonUseEnd.hour = 6;
    r.weekdayNonUseEnd.minute = 45;
    r.lockMode = 1;
    ASSERT_EQ(c->UpdateAccount(id, r), kSOk);
    ASSERT_EQ(c->SetPassword(id, u"Abc12"), kSOk);
    ASSERT_EQ(c->SetWeekLayout(1), kSOk);
  }
}

SetupSeams QuietSetup() { return {gToolFolder + L"\\Brenmoor.exe", true, 0}; }

// The real clock, machine and component factory, and the texts and skin as they are now in the
// registry, as the program's entry makes them.
SettingsSeams Real() {
  static vardel::win::SystemServices services;
  static ui::TextService texts;
  static ui::Skin skin;
  texts = ui::win::LoadTexts(ui::Program::kSettings);
  skin = ui::win::CurrentSkin();
  SettingsSeams seams;
  seams.factory = &services.factory;
  seams.clock = &services.clock;
  seams.machine = &services.machine;
  seams.texts = &texts;
  seams.skin = &skin;
  return seams;
}

// The first start on a machine without an account and without a password: the defaults show,
// the set mode creates the account and the password, the page is edited by keyboard, wheel,
// switches, pickers and the lock-mode combo, Save restarts the service and stores exactly that.
TEST(BrenmoorDlg, FirstStartEditSaveAndReadBack) {
  const DWORD ui = GetCurrentThreadId();
  const vardel::win::ComApartment apartment;  // as the program's entry makes it
  CBrenmoorDlg dialog(Real(), nullptr, QuietSetup());
  const INT_PTR end = RunWindow(dialog, [&](HWND main, HWND page) {
    // Locked: nothing editable, no account yet, the defaults without a limit in force.
    EXPECT_EQ(Text(main, kIdHint), L"Click the lock button to change setting.");
    EXPECT_FALSE(Enabled(main, kIdSave));
    EXPECT_TRUE(Enabled(main, kIdExit));
    EXPECT_FALSE(Enabled(main, kIdLockModeCombo));
    EXPECT_EQ(Text(main, kIdSave), L"&Save");
    EXPECT_EQ(Text(main, kIdLockModeLabel), L"&Lock Mode:");
    EXPECT_EQ(Text(page, kIdWeekdayValue), L"Disable");
    EXPECT_EQ(Text(page, kIdWeekendValue), L"Disable");
    EXPECT_EQ(Text(page, kIdWeekdayTitle), L"&Weekday (Monday~Friday)");
    for (int id : {kIdWeekdaySlider, kIdWeekendSlider, kIdWeekdaySwitch, kIdWeekSwitch,
                   kIdWeekdayStart, kIdWeekendEnd}) {
      EXPECT_FALSE(Enabled(page, id)) << id;
    }
    EXPECT_EQ(dialog.Page().Model().accountId(), 0);
    Shot(main, L"settings_main_first_start");

    // The padlock: the set mode makes the account and the first password.
    Press(main, kIdPadlock);
    HWND pw = WaitForDialogWith(ui, kIdPwHint);
    ASSERT_NE(pw, nullptr);
    ASSERT_NE(GetDlgItem(pw, kIdPwConfirm), nullptr) << "the set mode";
    SetDlgItemTextW(pw, kIdPwPassword, L"Abc12");
    SetDlgItemTextW(pw, kIdPwConfirm, L"Abc12");
    SetDlgItemTextW(pw, kIdPwHintEdit, L"a hint");
    Shot(pw, L"settings_main_password_set");
    Press(pw, kIdPwOk);
    EXPECT_EQ(Answer(ui), L"Please keep this password in mind.");
    ASSERT_TRUE(WaitUntil([&] { return dialog.Model().editing(); }));
    WaitForPostedMessages(main);
    EXPECT_TRUE(Enabled(main, kIdLockModeCombo));
    EXPECT_FALSE(Enabled(main, kIdSave)) << "nothing changed yet";
    EXPECT_EQ(Text(main, kIdHint), L"Click the lock button to protect setting.");
    EXPECT_TRUE(Enabled(page, kIdWeekdaySlider));
    EXPECT_FALSE(Enabled(page, kIdWeekdayStart)) << "the window is off";
    EXPECT_TRUE(AdminShow().find("password: set") != std::string::npos);

    // Sliders by keyboard and wheel: the label and the change report follow at once.
    HWND weekday = GetDlgItem(page, kIdWeekdaySlider);
    for (int i = 0; i < 4; ++i) Key(weekday, VK_RIGHT);
    WaitForPostedMessages(main);
    EXPECT_EQ(Position(page, kIdWeekdaySlider), 4);
    EXPECT_EQ(Text(page, kIdWeekdayValue), L"2.0 hours a day");
    EXPECT_TRUE(Enabled(main, kIdSave)) << "the first change enables Save";
    HWND weekend = GetDlgItem(page, kIdWeekendSlider);
    Key(weekend, VK_NEXT);  // one page: 2 positions
    EXPECT_EQ(Position(page, kIdWeekendSlider), 2);
    EXPECT_EQ(Text(page, kIdWeekendValue), L"1.0 hours a day");
    // A wheel turn: Wine's trackbar ignores WM_MOUSEWHEEL, so the test does what the Windows
    // trackbar does for one: moves one line and tells its parent.
    SendMessageW(weekend, TBM_SETPOS, TRUE, 3);
    SendMessageW(page, WM_HSCROLL, TB_LINEDOWN, reinterpret_cast<LPARAM>(weekend));
    EXPECT_EQ(Text(page, kIdWeekendValue), L"1.5 hours a day");
    // Back to 6 positions (3 hours) for the read-back.
    SendMessageW(weekend, TBM_SETPOS, TRUE, 5);
    Key(weekend, VK_RIGHT);
    EXPECT_EQ(Text(page, kIdWeekendValue), L"3.0 hours a day");

    // Switches and pickers: the weekday window across midnight, the weekend window with equal
    // ends, the Sunday week.
    Press(page, kIdWeekdaySwitch);
    WaitForPostedMessages(page);
    EXPECT_TRUE(Enabled(page, kIdWeekdayStart));
    EXPECT_TRUE(Enabled(page, kIdWeekdayEnd));
    SetPicker(page, kIdWeekdayStart, 21, 30);
    SetPicker(page, kIdWeekdayEnd, 6, 45);
    SetPicker(page, kIdWeekendStart, 13, 15);  // switched off: written as it is
    SetPicker(page, kIdWeekendEnd, 13, 15);
    Press(page, kIdWeekSwitch);
    WaitForPostedMessages(page);
    EXPECT_EQ(Text(page, kIdWeekdayTitle), L"Weekday (Sunday~&Thursday)");
    EXPECT_EQ(Text(page, kIdWeekendTitle), L"Weekend (&Friday~Saturday)");

    // Internet Off with a set-up tool that registers nothing: back to Shutdown.
    HWND combo = GetDlgItem(main, kIdLockModeCombo);
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    PostMessageW(main, WM_COMMAND, MAKEWPARAM(kIdLockModeCombo, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
    WaitForPostedMessages(main);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(dialog.Page().Model().Values().lockMode, 0);
    // With the tool registering the filter service in the "NDIS" group it is taken.
    SetEnvironmentVariableW(L"VARDEL_QUORVANE_GROUP", L"NDIS");
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    PostMessageW(main, WM_COMMAND, MAKEWPARAM(kIdLockModeCombo, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
    WaitForPostedMessages(main);
    SetEnvironmentVariableW(L"VARDEL_QUORVANE_GROUP", nullptr);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(dialog.Page().Model().Values().lockMode, 1);
    Shot(main, L"settings_main_changed");

    // Save: the session writes, the service restarts, the window locks.
    Press(main, kIdSave);
    HWND progress = WaitForDialogWith(ui, kIdProgressBar);
    ASSERT_NE(progress, nullptr);
    Sleep(4000);
    Shot(progress, L"settings_main_progress");
    ASSERT_TRUE(WaitUntil([progress] { return !IsWindow(progress); }, kRestartWaitMs));
    EXPECT_FALSE(MessageShows(ui)) << "the restart ended with 1";
    ASSERT_TRUE(WaitUntil([&] { return !dialog.Model().editing(); }));
    WaitForPostedMessages(main);
    EXPECT_FALSE(Enabled(main, kIdSave));
    EXPECT_FALSE(Enabled(main, kIdLockModeCombo));
    EXPECT_FALSE(Enabled(page, kIdWeekdaySlider));
    EXPECT_EQ(Text(main, kIdHint), L"Click the lock button to change setting.");

    const std::string shown = AdminShow();
    EXPECT_NE(shown.find("week layout: Sunday-Thursday"), std::string::npos) << shown;
    EXPECT_NE(shown.find("lock mode: internet-off"), std::string::npos) << shown;
    EXPECT_NE(shown.find("weekday limit: on, 120 min; window on 21:30-06:45"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("weekend limit: on, 180 min; window off 13:15-13:15"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("password: set"), std::string::npos) << shown;
    const std::string requests = [] {
      std::string out;
      RunProgramOutput(L"cmd /c type \"" + gStoreFolder + L"\\os-requests.txt\"", &out);
      return out;
    }();
    EXPECT_EQ(requests.find("Shutdown"), std::string::npos) << "nothing may shut down: " << requests;
    Press(main, kIdExit);  // nothing pending: no question
  });
  EXPECT_EQ(end, 1);
}

// Settings saved while the runtime runs: the runtime (WickmereTest.exe, started from here over
// the same store) shows its lock within one beat of the save (which ends with the policy
// service's restart), with no restart of the runtime.
TEST(BrenmoorDlg, SaveWhileTheRuntimeRunsLocksWithinABeat) {
  SeedAccount();
  const std::wstring runtime = gStoreFolder + L"\\WickmereTest.exe";
  ASSERT_TRUE(CopyFileW(HostPath(VARDEL_WICKMERE_TEST_EXE).c_str(), runtime.c_str(), FALSE));
  std::wstring line = L"\"" + runtime + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             gStoreFolder.c_str(), &si, &pi));
  vardel::win::UniqueHandle process(pi.hProcess);
  vardel::win::UniqueHandle thread(pi.hThread);
  struct EndRuntime {  // only the process this test started
    HANDLE process;
    ~EndRuntime() {
      TerminateProcess(process, 1);
      WaitForSingleObject(process, 5000);
    }
  } endRuntime{process.get()};
  ASSERT_NE(testing::WaitForProcessDialog(pi.dwProcessId, 0, kLockDesktop, 10000), nullptr)
      << "the runtime's hidden window";

  const DWORD ui = GetCurrentThreadId();
  std::chrono::steady_clock::time_point saved;
  const vardel::win::ComApartment apartment;  // as the program's entry makes it
  CBrenmoorDlg dialog(Real(), nullptr, QuietSetup());
  RunWindow(dialog, [&](HWND main, HWND page) {
    Unlock(ui, main, L"Abc12");
    ASSERT_TRUE(WaitUntil([&] { return dialog.Model().editing(); }));
    WaitForPostedMessages(main);
    // Both windows from an hour ago to an hour from now.
    SYSTEMTIME now;
    GetLocalTime(&now);
    const WORD from = (now.wHour + 23) % 24, to = (now.wHour + 1) % 24;
    Press(page, kIdWeekendSwitch);
    WaitForPostedMessages(page);
    for (int id : {kIdWeekdayStart, kIdWeekendStart}) SetPicker(page, id, from, now.wMinute);
    for (int id : {kIdWeekdayEnd, kIdWeekendEnd}) SetPicker(page, id, to, now.wMinute);
    WaitForPostedMessages(main);
    ASSERT_TRUE(Enabled(main, kIdSave));
    Press(main, kIdSave);
    // The save ends with the policy service's restart (about 10 s); the beat counts from there.
    ASSERT_TRUE(WaitUntil([&] { return !dialog.Model().editing(); }, kRestartWaitMs));
    saved = std::chrono::steady_clock::now();
    EXPECT_FALSE(MessageShows(ui)) << "the save failed";
    Press(main, kIdExit);
  });
  HWND lock = testing::WaitForProcessDialog(pi.dwProcessId, WICKMERE_IDC_EXTRA_TIME_LIST,
                                            kLockDesktop, 45000);
  ASSERT_NE(lock, nullptr) << "no lock within 45 s of the save: " << AdminShow();
  const double after =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - saved).count();
  std::printf("the runtime's lock shown %.1f s after the save ended\n", after);
  EXPECT_LE(after, runtime::win::ProgramTiming().beatMs / 1000.0 + 5.0);  // within a beat
  EXPECT_EQ(WaitForSingleObject(process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the same runtime, not a restarted one";
}

// A second run over the stored account: the values come back, a wrong password is refused, the
// save question on Exit (answered No) keeps the store as it was, and on the padlock (answered
// No) leaves the change on screen, locked, still pending.
TEST(BrenmoorDlg, StoredValuesWrongPasswordAndTheSaveQuestion) {
  SeedAccount();
  const DWORD ui = GetCurrentThreadId();
  const std::string before = AdminShow();
  const vardel::win::ComApartment apartment;  // as the program's entry makes it
  CBrenmoorDlg dialog(Real(), nullptr, QuietSetup());
  const INT_PTR end = RunWindow(dialog, [&](HWND main, HWND page) {
    EXPECT_EQ(Text(page, kIdWeekdayValue), L"2.0 hours a day");
    EXPECT_EQ(Text(page, kIdWeekendValue), L"3.0 hours a day");
    EXPECT_EQ(Text(page, kIdWeekdayTitle), L"Weekday (Sunday~&Thursday)");
    EXPECT_EQ(SendDlgItemMessageW(main, kIdLockModeCombo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_FALSE(Enabled(main, kIdSave)) << "opening is no change";
    Shot(main, L"settings_main_stored");
    // The usage history opens without the password: an account without use yet.
    auto history = [&] {
      Press(main, kIdHistory);
      HWND window = WaitForDialogWith(ui, kIdHistoryChart);
      ASSERT_NE(window, nullptr);
      EXPECT_EQ(Text(window, kIdHistoryMessage), L"The computer has not been used in these days.");
      EXPECT_EQ(SendDlgItemMessageW(window, kIdHistorySessions, LB_GETCOUNT, 0, 0), 1);
      Key(window, VK_ESCAPE);
      ASSERT_TRUE(WaitUntil([window] { return !IsWindow(window); }));
    };
    EXPECT_EQ(Text(main, kIdHistory), L"&Usage history");
    history();

    Press(main, kIdPadlock);
    HWND pw = WaitForDialogWith(ui, kIdPwHint);
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(GetDlgItem(pw, kIdPwConfirm), nullptr) << "the enter mode";
    Shot(pw, L"settings_main_password_enter");
    SetDlgItemTextW(pw, kIdPwPassword, L"abc12");  // differs in letter case only
    Press(pw, kIdPwOk);
    EXPECT_EQ(Answer(ui), L"The password is incorrect.");
    EXPECT_TRUE(IsWindow(pw));
    SetDlgItemTextW(pw, kIdPwPassword, L"Abc12");
    Press(pw, kIdPwOk);
    ASSERT_TRUE(WaitUntil([&] { return dialog.Model().editing(); }));
    history();  // and while editing, changing nothing
    EXPECT_FALSE(Enabled(main, kIdSave));

    // A change, then the padlock with No: locked, still on screen, still pending.
    Key(GetDlgItem(page, kIdWeekdaySlider), VK_LEFT);
    WaitForPostedMessages(main);
    EXPECT_EQ(Text(page, kIdWeekdayValue), L"1.5 hours a day");
    EXPECT_TRUE(Enabled(main, kIdSave));
    Press(main, kIdPadlock);
    EXPECT_EQ(Answer(ui, IDCANCEL), L"Do you want to save the changes?");
    ASSERT_TRUE(WaitUntil([&] { return !dialog.Model().editing(); }));
    WaitForPostedMessages(main);
    EXPECT_EQ(Text(page, kIdWeekdayValue), L"1.5 hours a day");
    EXPECT_FALSE(Enabled(page, kIdWeekdaySlider));
    Unlock(ui, main, L"Abc12");
    ASSERT_TRUE(WaitUntil([&] { return dialog.Model().editing(); }));
    WaitForPostedMessages(main);
    EXPECT_TRUE(Enabled(main, kIdSave)) << "the change is still pending";

    // Exit with the change pending: the question, No, and the window ends.
    Press(main, kIdExit);
    EXPECT_EQ(Answer(ui, IDCANCEL), L"Do you want to save the changes?");
  });
  EXPECT_EQ(end, 1);
  EXPECT_EQ(AdminShow(), before) << "No saves nothing";
}

// ---- The keyboard alone ----

using testing::AcceleratorOf;
using testing::TabCycle;
HWND Focus(DWORD ui) { return testing::FocusOf(ui); }
void Press(DWORD ui, WPARAM key) { testing::PressKey(ui, key); }
void Alt(DWORD ui, wchar_t letter) { testing::AltKey(ui, letter); }
void Type(DWORD ui, const wchar_t* text) { testing::TypeChars(ui, text); }

// A parent sets a limit and a window, the lock mode, and saves, by the keyboard alone: the focus
// starts on the padlock, Tab goes in reading order, the accelerators reach their controls, and
// after Save the focus is back on the padlock. Read back with vardel-admin.
TEST(BrenmoorDlg, KeyboardAloneUnlocksEditsAndSaves) {
  SeedAccount();
  const DWORD ui = GetCurrentThreadId();
  const vardel::win::ComApartment apartment;  // as the program's entry makes it
  CBrenmoorDlg dialog(Real(), nullptr, QuietSetup());
  RunWindow(dialog, [&](HWND main, HWND page) {
    ASSERT_EQ(Focus(ui), GetDlgItem(main, kIdPadlock)) << "the first control that acts";
    // Locked: the page, the combo and Save take no focus.
    EXPECT_EQ(TabCycle(ui), (std::vector<int>{kIdExit, kIdHistory, kIdMinimize, kIdClose}));

    Press(ui, VK_SPACE);
    HWND pw = WaitForDialogWith(ui, kIdPwHint);
    ASSERT_NE(pw, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Focus(ui) == GetDlgItem(pw, kIdPwPassword); }))
        << "the password dialog starts on its field";
    EXPECT_EQ(TabCycle(ui), (std::vector<int>{kIdPwHint, kIdPwChange, kIdPwOk, kIdPwCancel}));
    Type(ui, L"Abc12");
    Press(ui, VK_RETURN);
    ASSERT_TRUE(WaitUntil([&] { return dialog.Model().editing(); }));
    WaitForPostedMessages(main);
    ASSERT_TRUE(WaitUntil([&] { return Focus(ui) == GetDlgItem(main, kIdPadlock); }));

    // Editing: reading order, the page's controls between the caption buttons and the padlock
    // (the weekend's pickers are off with its window; Save waits for a change).
    EXPECT_EQ(TabCycle(ui),
              (std::vector<int>{kIdLockModeCombo, kIdExit, kIdHistory, kIdMinimize, kIdClose,
                                kIdWeekdaySlider, kIdWeekdaySwitch, kIdWeekdayStart,
                                kIdWeekdayEnd, kIdWeekSwitch, kIdWeekendSlider, kIdWeekendSwitch}));

    // The section titles' accelerators reach the sliders; one step less on weekdays.
    const wchar_t weekday = AcceleratorOf(page, kIdWeekdayTitle);
    const wchar_t weekend = AcceleratorOf(page, kIdWeekendTitle);
    ASSERT_NE(weekday, 0);
    ASSERT_NE(weekend, 0);
    EXPECT_EQ(AcceleratorOf(page, kIdWeekSwitchCaption), 0)
        << "in the Sunday week the title shows the caption's text and keeps its accelerator";
    Alt(ui, weekend);
    EXPECT_EQ(Focus(ui), GetDlgItem(page, kIdWeekendSlider));
    Alt(ui, weekday);
    EXPECT_EQ(Focus(ui), GetDlgItem(page, kIdWeekdaySlider));
    Press(ui, VK_LEFT);
    WaitForPostedMessages(main);
    EXPECT_EQ(Text(page, kIdWeekdayValue), L"1.5 hours a day");

    // The weekend window on, starting later: Tab to the switch, space, Tab to the picker, the
    // right arrow to a field (Wine's picker selects none when tabbed into; Windows' the first),
    // the up arrow.
    Alt(ui, weekend);
    Press(ui, VK_TAB);
    ASSERT_EQ(Focus(ui), GetDlgItem(page, kIdWeekendSwitch));
    Press(ui, VK_SPACE);
    Press(ui, VK_TAB);
    ASSERT_EQ(Focus(ui), GetDlgItem(page, kIdWeekendStart));
    SYSTEMTIME start = {};
    SendDlgItemMessageW(page, kIdWeekendStart, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&start));
    const int before = start.wHour * 60 + start.wMinute;
    Press(ui, VK_RIGHT);
    Press(ui, VK_UP);
    SendDlgItemMessageW(page, kIdWeekendStart, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&start));
    EXPECT_NE(start.wHour * 60 + start.wMinute, before) << "the arrow keys change the time";
    char window[32];
    std::snprintf(window, sizeof window, "window on %02d:%02d-", start.wHour, start.wMinute);

    // The lock mode by its label's accelerator and the arrow keys: Shutdown.
    Alt(ui, AcceleratorOf(main, kIdLockModeLabel));
    ASSERT_EQ(Focus(ui), GetDlgItem(main, kIdLockModeCombo));
    Press(ui, VK_UP);
    WaitForPostedMessages(main);
    EXPECT_EQ(SendDlgItemMessageW(main, kIdLockModeCombo, CB_GETCURSEL, 0, 0), 0);

    // Cues shown as after a key press, for the screenshot: underlined accelerators.
    SendMessageW(main, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEACCEL | UISF_HIDEFOCUS), 0);
    Shot(main, L"settings_main_keyboard");

    ASSERT_TRUE(Enabled(main, kIdSave));
    Alt(ui, AcceleratorOf(main, kIdSave));
    ASSERT_TRUE(WaitUntil([&] { return !dialog.Model().editing(); }, kRestartWaitMs));
    EXPECT_FALSE(MessageShows(ui)) << "the save failed";
    WaitForPostedMessages(main);
    EXPECT_EQ(Focus(ui), GetDlgItem(main, kIdPadlock)) << "back on the padlock after Save";
    const std::string shown = AdminShow();
    EXPECT_NE(shown.find("weekday limit: on, 90 min"), std::string::npos) << shown;
    EXPECT_NE(shown.find("lock mode: shutdown"), std::string::npos) << shown;
    EXPECT_NE(shown.find(std::string("weekend limit: on, 180 min; ") + window), std::string::npos)
        << shown;
    Press(ui, VK_ESCAPE);  // Esc acts as Exit
  });
}

// The policy service's state as the service manager reports it (0 when it cannot say).
DWORD ServiceState() {
  const vardel::win::UniqueService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  const vardel::win::UniqueService service(
      manager ? OpenServiceW(manager.get(), L"VardelPolicy", SERVICE_QUERY_STATUS) : nullptr);
  SERVICE_STATUS status{};
  return service && QueryServiceStatus(service.get(), &status) ? status.dwCurrentState : 0;
}

bool StartServiceAndWait() {
  const vardel::win::UniqueService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  const vardel::win::UniqueService service(
      manager ? OpenServiceW(manager.get(), L"VardelPolicy", SERVICE_START) : nullptr);
  if (!service) return false;
  StartServiceW(service.get(), 0, nullptr);  // "already running" is as good
  return WaitUntil([] { return ServiceState() == SERVICE_RUNNING; }, 10000);
}

// Unlocking and saving when something fails, over the stored account: a password dialog that
// cannot be created leaves the settings locked; Esc on the restart once the service was
// stopped still restarts it and completes the save; Exit, Yes and a save that fails (the
// service removed) keep the window open with the change on screen, and the next Exit asks again.
// Read as a screen reader reads it (MSAA, on the window's thread): every control that takes
// focus in the main window, the page and the password dialog has a name and a role; the sliders
// tell the text shown beside them, the switches their state as check boxes, the padlock what a
// click does, the password field nothing of what was typed.
TEST(BrenmoorDlg, ScreenReaderReadsEveryControl) {
  SeedAccount();
  const DWORD ui = GetCurrentThreadId();
  const testing::AccessibleTreeReader reader;
  const vardel::win::ComApartment apartment;  // as the program's entry makes it
  CBrenmoorDlg dialog(Real(), nullptr, QuietSetup());
  RunWindow(dialog, [&](HWND main, HWND page) {
    auto read = [](const std::vector<testing::AccessibleControl>& tree, HWND parent, int id) {
      const testing::AccessibleControl* c = testing::FindAccessible(tree, parent, id);
      return c ? *c : testing::AccessibleControl{};
    };
    auto checked = [](const testing::AccessibleControl& c) {
      return (c.state & STATE_SYSTEM_CHECKED) != 0;
    };
    std::vector<testing::AccessibleControl> tree = reader.Walk(main);
    EXPECT_EQ(testing::UnnamedOrRoleless(tree), L"");
    EXPECT_GE(tree.size(), 30u) << "the main window's and the page's controls";
    struct Expected {
      HWND parent;
      int id;
      long role;
      const wchar_t* name;
    };
    for (const Expected& e : {
             Expected{main, kIdPadlock, ROLE_SYSTEM_PUSHBUTTON, L"Unlock the settings"},
             Expected{main, kIdSave, ROLE_SYSTEM_PUSHBUTTON, L"Save"},
             Expected{main, kIdExit, ROLE_SYSTEM_PUSHBUTTON, L"Exit"},
             Expected{main, kIdClose, ROLE_SYSTEM_PUSHBUTTON, L"Close"},
             Expected{main, kIdMinimize, ROLE_SYSTEM_PUSHBUTTON, L"Minimize"},
             Expected{main, kIdLockModeCombo, ROLE_SYSTEM_COMBOBOX, L"Lock Mode"},
             Expected{page, kIdWeekdaySlider, ROLE_SYSTEM_SLIDER,
                      L"Weekday (Sunday~Thursday): Allowed Time"},
             Expected{page, kIdWeekdaySwitch, ROLE_SYSTEM_CHECKBUTTON,
                      L"Weekday (Sunday~Thursday): Non-Use Time"},
             Expected{page, kIdWeekdayStart, ROLE_SYSTEM_SPINBUTTON,
                      L"Weekday (Sunday~Thursday): Start of the non-use time"},
             Expected{page, kIdWeekendEnd, ROLE_SYSTEM_SPINBUTTON,
                      L"Weekend (Friday~Saturday): End of the non-use time"}}) {
      const testing::AccessibleControl c = read(tree, e.parent, e.id);
      EXPECT_EQ(c.role, e.role) << e.id;
      EXPECT_EQ(c.name, e.name) << e.id;
    }
    EXPECT_EQ(read(tree, page, kIdWeekdaySlider).value, L"2.0 hours a day");
    EXPECT_EQ(read(tree, page, kIdWeekendSlider).value, L"3.0 hours a day");
    EXPECT_EQ(read(tree, main, kIdLockModeCombo).value, L"Internet Off");
    EXPECT_TRUE(checked(read(tree, page, kIdWeekdaySwitch))) << "the weekday window is on";
    EXPECT_FALSE(checked(read(tree, page, kIdWeekendSwitch)));
    EXPECT_TRUE(checked(read(tree, page, kIdWeekSwitch))) << "the Sunday week";
    EXPECT_NE(read(tree, page, kIdWeekdayStart).value.find(L"30"), std::wstring::npos)
        << "21:30 in the user's time format";

    // The password dialog: named fields, the typed password never told.
    Press(main, kIdPadlock);
    HWND pw = WaitForDialogWith(ui, kIdPwHint);
    ASSERT_NE(pw, nullptr);
    SetDlgItemTextW(pw, kIdPwPassword, L"Abc12");
    const std::vector<testing::AccessibleControl> pwTree = reader.Walk(pw);
    EXPECT_EQ(testing::UnnamedOrRoleless(pwTree), L"");
    const testing::AccessibleControl field = read(pwTree, pw, kIdPwPassword);
    EXPECT_EQ(field.role, ROLE_SYSTEM_TEXT);
    EXPECT_EQ(field.name, L"Password");
    EXPECT_NE(field.state & STATE_SYSTEM_PROTECTED, 0);
    EXPECT_EQ(field.value, L"");
    EXPECT_EQ(read(pwTree, pw, kIdPwHint).role, ROLE_SYSTEM_PUSHBUTTON);
    Press(pw, kIdPwOk);
    ASSERT_TRUE(WaitUntil([pw] { return !IsWindow(pw); }));
    ASSERT_TRUE(WaitUntil([&] { return dialog.Model().editing(); }));
    WaitForPostedMessages(main);

    // Unlocked: the padlock locks; a switch clicked reads unchecked.
    Press(page, kIdWeekdaySwitch);
    WaitForPostedMessages(page);
    tree = reader.Walk(main);
    EXPECT_EQ(read(tree, main, kIdPadlock).name, L"Lock the settings");
    EXPECT_FALSE(checked(read(tree, page, kIdWeekdaySwitch)));
    EXPECT_EQ(read(tree, page, kIdWeekdaySlider).state & STATE_SYSTEM_UNAVAILABLE, 0);
  });
}

// Windows' high-contrast mode switched on and off while the window is open, with the black and
// the white high-contrast schemes of system colours: the window, its page and their controls
// drop the skins for the system colours and come back; the caption buttons' white glyphs show
// on a dark ground in either. Wine keeps no such mode (SPI_SETHIGHCONTRAST fails there), so the
// test then forces the programs' answer and sends the change as Windows would. Screenshots
// settings_high_contrast_black.png, _white.png and settings_high_contrast_off.png.
TEST(BrenmoorDlg, HighContrastDrawsWithSystemColours) {
  SeedAccount();
  const int indexes[] = {COLOR_WINDOW,    COLOR_WINDOWTEXT, COLOR_BTNFACE,      COLOR_BTNTEXT,
                         COLOR_GRAYTEXT,  COLOR_HIGHLIGHT,  COLOR_HIGHLIGHTTEXT};
  constexpr int kCount = sizeof indexes / sizeof indexes[0];
  // Windows' black and white high-contrast schemes, as far as the window uses them.
  const struct {
    const wchar_t* name;
    COLORREF colours[kCount];
  } schemes[] = {
      {L"black", {RGB(0, 0, 0), RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 255, 255),
                  RGB(63, 242, 63), RGB(26, 235, 255), RGB(0, 0, 0)}},
      {L"white", {RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 255, 255), RGB(0, 0, 0),
                  RGB(96, 0, 0), RGB(55, 0, 110), RGB(255, 255, 255)}},
  };
  COLORREF before[kCount];
  for (int i = 0; i < kCount; ++i) before[i] = GetSysColor(indexes[i]);
  auto highContrast = [](bool on) {
    HIGHCONTRASTW mode = {};
    mode.cbSize = sizeof mode;
    mode.dwFlags = on ? HCF_HIGHCONTRASTON : 0;
    if (!SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof mode, &mode, SPIF_SENDCHANGE)) {
      kit::ForceHighContrast(on ? 1 : 0);
      SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST,
                          reinterpret_cast<LPARAM>(L"HighContrast"), SMTO_ABORTIFHUNG, 2000, nullptr);
    }
  };
  const vardel::win::ComApartment apartment;  // as the program's entry makes it
  CBrenmoorDlg dialog(Real(), nullptr, QuietSetup());
  RunWindow(dialog, [&](HWND main, HWND page) {
    RECT mainRect, pageRect, titleRect, closeRect;
    GetWindowRect(main, &mainRect);
    GetWindowRect(page, &pageRect);
    GetWindowRect(GetDlgItem(page, kIdWeekdayTitle), &titleRect);
    GetWindowRect(GetDlgItem(main, kIdClose), &closeRect);
    // A point of the page's own background, and whether a rectangle (inset) shows a pixel of a
    // colour.
    auto pageBackground = [&](const testing::Capture& c) {
      return c.At(pageRect.left - mainRect.left + 3, pageRect.top - mainRect.top + 3);
    };
    auto showsWhere = [&](const testing::Capture& c, RECT r, int inset, auto&& is) {
      for (int y = r.top + inset; y < r.bottom - inset; ++y) {
        for (int x = r.left + inset; x < r.right - inset; ++x) {
          if (is(c.At(x - mainRect.left, y - mainRect.top))) return true;
        }
      }
      return false;
    };
    auto shows = [&](const testing::Capture& c, RECT r, int inset, uint32_t colour) {
      return showsWhere(c, r, inset, [colour](uint32_t px) { return px == colour; });
    };
    // Every channel at least (light) or at most (dark) a level: the glyph's grey (9A9A9A) is
    // 7.5:1 on black.
    auto light = [](uint32_t px) {
      return (px >> 16 & 0xFF) >= 140 && (px >> 8 & 0xFF) >= 140 && (px & 0xFF) >= 140;
    };
    auto dark = [](uint32_t px) {
      return (px >> 16 & 0xFF) <= 60 && (px >> 8 & 0xFF) <= 60 && (px & 0xFF) <= 60;
    };
    auto rgb = [](COLORREF c) {
      return uint32_t{GetRValue(c)} << 16 | uint32_t{GetGValue(c)} << 8 | GetBValue(c);
    };
    // What the screen shows once the window has painted (as Shot waits for it).
    RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    WaitForPostedMessages(main);
    Sleep(250);
    const testing::Capture skinned = testing::CaptureWindow(main);

    for (const auto& scheme : schemes) {
      const std::string name = ToUtf8(vardel::win::FromWide(scheme.name));
      SetSysColors(kCount, indexes, scheme.colours);
      highContrast(true);
      WaitForPostedMessages(main);
      Shot(main, std::wstring(L"settings_high_contrast_") + scheme.name);
      const testing::Capture contrast = testing::CaptureWindow(main);
      EXPECT_EQ(pageBackground(contrast), rgb(scheme.colours[0])) << name << ": the window colour";
      EXPECT_TRUE(shows(contrast, titleRect, 0, rgb(scheme.colours[1])))
          << name << ": the window text colour";
      // The close button's white glyph on a dark ground, inside its frame.
      EXPECT_TRUE(showsWhere(contrast, closeRect, 2, light)) << name << ": the glyph";
      EXPECT_TRUE(dark(contrast.At(closeRect.left - mainRect.left + 2,
                                   closeRect.top - mainRect.top + 2)))
          << name << ": its ground";
      highContrast(false);
      SetSysColors(kCount, indexes, before);
      WaitForPostedMessages(main);
    }
    Shot(main, L"settings_high_contrast_off");
    const testing::Capture back = testing::CaptureWindow(main);
    EXPECT_EQ(pageBackground(back), pageBackground(skinned)) << "the skin again";
    EXPECT_FALSE(shows(back, titleRect, 0, 0xFFFFFFu));
  });
  kit::ForceHighContrast(-1);
  SetSysColors(kCount, indexes, before);
}

TEST(BrenmoorDlg, FailedUnlockEscapedRestartAndAFailedSaveOnExit) {
  SeedAccount();
  ASSERT_TRUE(StartServiceAndWait());
  const DWORD ui = GetCurrentThreadId();
  const vardel::win::ComApartment apartment;  // as the program's entry makes it
  CBrenmoorDlg dialog(Real(), nullptr, QuietSetup());
  const INT_PTR end = RunWindow(dialog, [&](HWND main, HWND page) {
    {
      testing::DialogCreationHook refuse(ui, [](HWND) { return false; });
      ASSERT_TRUE(refuse.Installed());
      Press(main, kIdPadlock);
      WaitForPostedMessages(main);
    }
    EXPECT_FALSE(dialog.Model().editing()) << "unlocked without a password";
    EXPECT_FALSE(Enabled(main, kIdLockModeCombo));
    EXPECT_FALSE(Enabled(page, kIdWeekdaySlider));
    EXPECT_EQ(Text(main, kIdHint), L"Click the lock button to change setting.");

    // Esc on the restart after the stop request: the run finishes the restart.
    Unlock(ui, main, L"Abc12");
    ASSERT_TRUE(WaitUntil([&] { return dialog.Model().editing(); }));
    Key(GetDlgItem(page, kIdWeekdaySlider), VK_LEFT);
    WaitForPostedMessages(main);
    Press(main, kIdSave);
    HWND progress = WaitForDialogWith(ui, kIdProgressBar);
    ASSERT_NE(progress, nullptr);
    ASSERT_TRUE(WaitUntil([] { return ServiceState() != SERVICE_RUNNING; })) << "no stop request";
    Key(progress, VK_ESCAPE);
    ASSERT_TRUE(WaitUntil([progress] { return !IsWindow(progress); }, kRestartWaitMs));
    WaitForPostedMessages(main);  // an error box would be open by now
    EXPECT_FALSE(MessageShows(ui)) << "the restart was finished";
    EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
    ASSERT_TRUE(WaitUntil([&] { return !dialog.Model().editing(); }));
    EXPECT_FALSE(dialog.Model().modified());
    const std::string shown = AdminShow();
    EXPECT_NE(shown.find("weekday limit: on, 90 min"), std::string::npos) << shown;

    // Exit, Yes, and the save fails (the service removed: the settings cannot reach the
    // store): the window stays, editing, with the change pending.
    Unlock(ui, main, L"Abc12");
    ASSERT_TRUE(WaitUntil([&] { return dialog.Model().editing(); }));
    Key(GetDlgItem(page, kIdWeekdaySlider), VK_LEFT);
    WaitForPostedMessages(main);
    ASSERT_EQ(RunProgram(Service() + L"uninstall"), 0u);
    Press(main, kIdExit);
    EXPECT_EQ(Answer(ui), L"Do you want to save the changes?");
    const std::wstring error = Answer(ui);
    EXPECT_NE(error, L"(no message)");
    std::printf("failed save: %s\n", ToUtf8(vardel::win::FromWide(error.c_str())).c_str());
    WaitForPostedMessages(main);  // ends early when the window is gone
    ASSERT_TRUE(IsWindow(main)) << "the window closed with the changes";
    EXPECT_TRUE(dialog.Model().editing());
    EXPECT_TRUE(dialog.Model().modified());
    EXPECT_TRUE(Enabled(main, kIdSave));
    EXPECT_TRUE(Enabled(main, kIdLockModeCombo));
    EXPECT_EQ(Text(page, kIdWeekdayValue), L"1.0 hours a day");
    Press(main, kIdExit);
    EXPECT_EQ(Answer(ui, IDCANCEL), L"Do you want to save the changes?") << "asked again";
  });
  EXPECT_EQ(end, 1);
}

// The theme and backdrop changed in the registry while the window is open: each is repainted
// with everything on screen kept, locked and editing. Screenshots of all eight looks.
TEST(BrenmoorDlg, ThemeChangesRepaintTheOpenWindow) {
  SeedAccount();
  const DWORD ui = GetCurrentThreadId();
  const vardel::win::ComApartment apartment;  // as the program's entry makes it
  CBrenmoorDlg dialog(Real(), nullptr, QuietSetup());
  const INT_PTR end = RunWindow(dialog, [&](HWND main, HWND page) {
    const char* names[4] = {"blue", "orange", "green", "red"};
    const COLORREF accents[4] = {RGB(0, 110, 255), RGB(255, 100, 0), RGB(0, 200, 0), RGB(255, 0, 0)};
    auto cycle = [&](const char* state) {
      for (DWORD backdrop = 0; backdrop < 2; ++backdrop) {
        for (DWORD color = 0; color < 4; ++color) {
          SetTheme(color, backdrop);
          ASSERT_TRUE(WaitUntil([&] {
            return dialog.ThemeColor() == static_cast<int>(color) &&
                   dialog.ThemeBackdrop() == static_cast<int>(backdrop);
          })) << names[color];
          WaitForPostedMessages(main);
          const std::string name = std::string("settings_main_") + state + "_" + names[color] +
                                   (backdrop == 0 ? "_dark" : "_light");
          Shot(main, std::wstring(name.begin(), name.end()));
          // The header shows the theme's colour: its strongest channel is the accent's.
          const testing::Capture shot = testing::CaptureWindow(main);
          const uint32_t px = shot.At(shot.width / 3, 40);
          const int r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
          const COLORREF a = accents[color];
          const int ar = GetRValue(a), ag = GetGValue(a), ab = GetBValue(a);
          const int strongest = ar >= ag && ar >= ab ? r : ag >= ab ? g : b;
          EXPECT_GE(strongest, std::max(r, std::max(g, b))) << name;
          EXPECT_EQ(Text(page, kIdWeekdayValue), L"2.0 hours a day") << name;
        }
      }
    };
    cycle("locked");
    Unlock(ui, main, L"Abc12");
    ASSERT_TRUE(WaitUntil([&] { return dialog.Model().editing(); }));
    cycle("editing");
    EXPECT_TRUE(dialog.Model().editing()) << "the state stays";
    EXPECT_TRUE(Enabled(page, kIdWeekdaySlider));
    EXPECT_EQ(SendDlgItemMessageW(main, kIdLockModeCombo, CB_GETCURSEL, 0, 0), 1);
    SetTheme(0, 1);
    WaitUntil([&] { return dialog.ThemeColor() == 0 && dialog.ThemeBackdrop() == 1; });
    Press(main, kIdClose);
  });
  EXPECT_EQ(end, 1);
}

// Brenmoor.exe itself: a second start restores and focuses the first window, minimized or not,
// shows nothing and ends with 0; Exit ends the first with 0.
TEST(BrenmoorProgram, SecondStartFocusesTheFirstWindow) {
  const std::wstring program = L"\"" + HostPath(VARDEL_BRENMOOR_EXE) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring line = program;
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  vardel::win::UniqueHandle process(pi.hProcess), thread(pi.hThread);
  HWND first = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (first = testing::FindDialogWith(pi.dwThreadId, kIdPadlock)) != nullptr; },
                        20000));
  ShowWindow(first, SW_MINIMIZE);
  ASSERT_TRUE(WaitUntil([&] { return IsIconic(first) != FALSE; }));
  EXPECT_EQ(RunProgram(program), 0u);
  EXPECT_TRUE(WaitUntil([&] { return !IsIconic(first) && GetForegroundWindow() == first; }))
      << "restored and in front";
  PostMessageW(GetDlgItem(first, kIdExit), BM_CLICK, 0, 0);
  ASSERT_EQ(WaitForSingleObject(process.get(), 20000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(process.get(), &code);
  EXPECT_EQ(code, 0u);
}

// The single-instance name taken first by another program (this test, with a window of its
// own in it): Brenmoor.exe opens all the same and ends with 0 from its Exit.
TEST(BrenmoorProgram, AnInstanceNameTakenFirstDoesNotStopIt) {
  HWND own = CreateWindowExW(0, L"STATIC", L"not Brenmoor", WS_POPUP, 0, 0, 10, 10, nullptr,
                             nullptr, nullptr, nullptr);
  ASSERT_NE(own, nullptr);
  vardel::win::UniqueHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr,
                                                       PAGE_READWRITE, 0, 4, L"Brenmoor__akui__"));
  ASSERT_TRUE(mapping);
  {
    vardel::win::UniqueView view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 4));
    ASSERT_TRUE(view);
    *static_cast<uint32_t*>(view.get()) = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(own));
  }
  std::wstring line = L"\"" + HostPath(VARDEL_BRENMOOR_EXE) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  vardel::win::UniqueHandle process(pi.hProcess), thread(pi.hThread);
  HWND window = nullptr;
  EXPECT_TRUE(WaitUntil([&] { return (window = testing::FindDialogWith(pi.dwThreadId, kIdPadlock)) != nullptr; },
                        20000)) << "no window";
  if (window != nullptr) PostMessageW(GetDlgItem(window, kIdExit), BM_CLICK, 0, 0);
  if (WaitForSingleObject(process.get(), 20000) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 1);  // the process this test started
    WaitForSingleObject(process.get(), 5000);
  }
  DWORD code = 1;
  GetExitCodeProcess(process.get(), &code);
  EXPECT_EQ(code, 0u);
  DestroyWindow(own);
}

// Brenmoor.exe with its language files: Traditional Chinese texts (the value label built from
// A_DAY, the hours and HOURS), then the language changed in the registry while the window is
// open: every text follows, the values stay.
TEST(BrenmoorProgram, ChineseTextsAndALanguageChangeWhileOpen) {
  SeedAccount();
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, kThemeKey, L"Lang", REG_SZ, L"CHT", 8);
  vardel::win::ScopeExit english([] { RegSetKeyValueW(HKEY_LOCAL_MACHINE, kThemeKey, L"Lang", REG_SZ, L"ENG", 8); });
  std::wstring line = L"\"" + HostPath(VARDEL_BRENMOOR_EXE) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  vardel::win::UniqueHandle process(pi.hProcess), thread(pi.hThread);
  HWND main = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (main = testing::FindDialogWith(pi.dwThreadId, kIdPadlock)) != nullptr; },
                        20000));
  HWND page = FindWindowExW(main, nullptr, L"#32770", nullptr);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Text(main, kIdSave), L"\u5132\u5b58(&S)");  // 儲存(&S)
  EXPECT_EQ(Text(main, kIdHint), L"\u6309\u4e00\u4e0b\u9396\u982d\u6309\u9215\u4ee5\u8b8a\u66f4\u8a2d\u5b9a\u3002");
  EXPECT_EQ(Text(page, kIdWeekdayValue), L"\u6bcf\u5929" L"2.0" L"\u5c0f\u6642");  // 每天2.0小時
  EXPECT_EQ(Text(page, kIdWeekdayMinLabel), L"\u505c\u7528");                    // 停用
  Shot(main, L"settings_main_cht");
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, kThemeKey, L"Lang", REG_SZ, L"ENG", 8);
  EXPECT_TRUE(WaitUntil([&] { return Text(main, kIdSave) == L"&Save"; }));
  EXPECT_EQ(Text(page, kIdWeekdayValue), L"2.0 hours a day");
  EXPECT_EQ(Text(page, kIdWeekendValue), L"3.0 hours a day");
  EXPECT_EQ(Text(page, kIdWeekdayTitle), L"Weekday (Sunday~&Thursday)");
  PostMessageW(GetDlgItem(main, kIdExit), BM_CLICK, 0, 0);
  EXPECT_EQ(WaitForSingleObject(process.get(), 20000), WAIT_OBJECT_0);
}

// At 144 dots per inch the page takes the 106/504 and 394/504 proportions of the client height.
// Wine reads the density when a process starts, so Brenmoor.exe runs with it set.
TEST(BrenmoorProgram, PagePlacementAtAnotherDensity) {
  const wchar_t* desktop = L"Control Panel\\Desktop";
  const DWORD dpi = 144;
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, desktop, L"LogPixels", REG_DWORD, &dpi, sizeof dpi),
            ERROR_SUCCESS);
  vardel::win::ScopeExit restore([&] { RegDeleteKeyValueW(HKEY_CURRENT_USER, desktop, L"LogPixels"); });
  std::wstring line = L"\"" + HostPath(VARDEL_BRENMOOR_EXE) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  vardel::win::UniqueHandle process(pi.hProcess), thread(pi.hThread);
  HWND main = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (main = testing::FindDialogWith(pi.dwThreadId, kIdPadlock)) != nullptr; },
                        20000));
  HWND page = FindWindowExW(main, nullptr, L"#32770", nullptr);
  ASSERT_NE(page, nullptr);
  RECT client, placed;
  GetClientRect(main, &client);
  GetWindowRect(page, &placed);
  MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&placed), 2);
  const Rect expected = PagePlacement({client.left, client.top, client.right, client.bottom}, 144);
  EXPECT_EQ((Rect{placed.left, placed.top, placed.right, placed.bottom}), expected)
      << placed.left << "," << placed.top << "," << placed.right << "," << placed.bottom;
  Shot(main, L"settings_main_144dpi");
  // The usage history at that density: its controls inside its client area.
  PostMessageW(GetDlgItem(main, kIdHistory), BM_CLICK, 0, 0);
  HWND history = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    return (history = testing::FindDialogWith(pi.dwThreadId, kIdHistoryChart)) != nullptr;
  }));
  RECT area, close;
  GetClientRect(history, &area);
  GetWindowRect(GetDlgItem(history, IDCANCEL), &close);
  MapWindowPoints(nullptr, history, reinterpret_cast<POINT*>(&close), 2);
  EXPECT_GE(area.right - area.left, 900) << "360 dialog units at 144 dpi";
  EXPECT_LE(close.right, area.right);
  EXPECT_LE(close.bottom, area.bottom);
  Shot(history, L"history_144dpi");
  PostMessageW(history, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(history); }));
  PostMessageW(GetDlgItem(main, kIdExit), BM_CLICK, 0, 0);
  EXPECT_EQ(WaitForSingleObject(process.get(), 20000), WAIT_OBJECT_0);
}

}  // namespace
}  // namespace vardel::settings::win
