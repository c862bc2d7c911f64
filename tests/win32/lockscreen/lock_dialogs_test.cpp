// CPasswordDlg and CPasswordDlgEx shown modally on this thread with the recording component
// (VardelPolicyTest.dll, registered for this program) while a driver thread reads the controls
// back, types, selects, clicks, sends the countdown's timer messages and takes screenshots.
// Lock actions only land in the recording build's os-requests.txt.
#include "runtime/win32/password_dlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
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
#include "kit/win32/high_contrast.h"
#include "tests/fakes/scripted_component.h"
#include "tests/win32/support/accessibility.h"
#include "tests/win32/support/dialogs.h"
#include "tests/win32/support/programs.h"
#include "tests/win32/support/screenshot.h"
#include "tests/win32/support/thai_font.h"

namespace vardel::runtime::win {
namespace {

using testing::Click;
using testing::Enabled;
using testing::HostPath;
using testing::Key;
using testing::RunProgram;
using testing::Text;
using testing::Visible;
using testing::WaitForDialogWith;

constexpr wchar_t kComponentSettingsKey[] = L"SOFTWARE\\Vardel\\PolicyComponent";
constexpr UINT kNoRealTicks = 3600000;  // the test sends the countdown's ticks itself



std::wstring gStoreFolder;
std::wstring gComputerName;

// A fresh store for this program, the recording DLL registered, and this computer's account
// (id 1) with the password "Secret".
class ComponentEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    gStoreFolder = std::wstring(temp) + L"vardel-lock-" + std::to_wstring(GetCurrentProcessId()) +
                   L"-" + std::to_wstring(counter.QuadPart);
    CreateDirectoryW(gStoreFolder.c_str(), nullptr);
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, kComponentSettingsKey, L"StoreFolder", REG_SZ,
                    gStoreFolder.c_str(), static_cast<DWORD>((gStoreFolder.size() + 1) * sizeof(wchar_t)));
    ASSERT_EQ(RunProgram(L"regsvr32 /s \"" + HostPath(VARDEL_TEST_DLL) + L"\""), 0u);
    ASSERT_TRUE(testing::InstallAndStartPolicyService(HostPath(VARDEL_SERVICE_EXE)));
    wchar_t name[MAX_PATH + 1];
    DWORD size = MAX_PATH + 1;
    ASSERT_TRUE(GetComputerNameW(name, &size));
    gComputerName = name;
    apartment_.emplace(COINIT_MULTITHREADED);
    ASSERT_TRUE(apartment_->Initialised());
  }
  void TearDown() override {
    apartment_.reset();
    testing::UninstallPolicyService(HostPath(VARDEL_SERVICE_EXE));
    RunProgram(L"regsvr32 /u /s \"" + HostPath(VARDEL_TEST_DLL) + L"\"");
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kComponentSettingsKey, L"StoreFolder");
    for (const wchar_t* file : {L"policy.db", L"policy.db-wal", L"policy.db-shm", L"os-requests.txt"}) {
      DeleteFileW((gStoreFolder + L"\\" + file).c_str());
    }
    RemoveDirectoryW(gStoreFolder.c_str());
  }

 private:
  std::optional<vardel::win::ComApartment> apartment_;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ComponentEnvironment);

// ---- Reading and driving a dialog of this process ----

std::vector<std::wstring> ListEntries(HWND dialog) {
  std::vector<std::wstring> out;
  const LRESULT count = SendDlgItemMessageW(dialog, kIdExtraTimeList, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    wchar_t text[128] = {};
    SendDlgItemMessageW(dialog, kIdExtraTimeList, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    out.push_back(text);
  }
  return out;
}

// The texts of the unlock dialog's buttons, captions and extra-time list.
struct UnlockTexts {
  std::wstring first, second, passwordCaption, extraCaption, countdownCaption;
  std::vector<std::wstring> entries;
};

UnlockTexts ReadUnlockTexts(HWND dialog) {
  return {Text(dialog, kIdFirstButton),      Text(dialog, kIdSecondButton),     Text(dialog, kIdPasswordCaption),
          Text(dialog, kIdExtraTimeCaption), Text(dialog, kIdCountdownCaption), ListEntries(dialog)};
}

void Type(HWND dialog, const wchar_t* text) { SetDlgItemTextW(dialog, kIdPassword, text); }

void Select(HWND dialog, int index) { testing::SelectComboEntry(dialog, kIdExtraTimeList, index); }

// Timer messages as the countdown's window timer sends them; stops when the dialog is gone.
void Ticks(HWND dialog, UINT_PTR id, int n) {
  for (int i = 0; i < n && IsWindow(dialog); ++i) SendMessageW(dialog, WM_TIMER, id, 0);
}

testing::Capture Shot(HWND dialog, const std::wstring& name) {
  RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  testing::WaitForPostedMessages(dialog);
  testing::Capture capture = testing::CaptureWindow(dialog);
  testing::WritePng(capture, testing::ScreenshotFolder() + L"\\" + name + L".png");
  return capture;
}

// The largest colour step between the first columns of a transparent label and the row just
// above it: the label paints the dialog's background under itself, which must run on without a
// seam (only the background's own gentle vertical shading may differ).
int SeamAtLeftEdge(const testing::Capture& c, HWND dialog, int id) {
  RECT d, r;
  GetWindowRect(dialog, &d);
  GetWindowRect(GetDlgItem(dialog, id), &r);
  const int top = r.top - d.top;
  int worst = 0;
  for (int x = r.left - d.left; x < r.left - d.left + 4; ++x) {
    for (int y = top; y < top + 6; ++y) {
      const uint32_t a = c.At(x, top - 1), b = c.At(x, y);
      for (int shift : {0, 8, 16}) {
        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                         static_cast<int>((b >> shift) & 0xFF)));
      }
    }
  }
  return worst;
}

// Runs the dialog on this thread while drive works on it from another; a dialog the script
// left open is ended by its countdown (a lock action into the recording file).
INT_PTR RunDialog(CLockDialog& dialog, const std::function<void(HWND)>& drive) {
  const DWORD uiThread = GetCurrentThreadId();
  std::thread driver([&] {
    HWND hwnd = WaitForDialogWith(uiThread, kIdCountdown);
    if (hwnd == nullptr) return;
    drive(hwnd);
    // Ended by a key, Wine's dialog loop takes up to about 2 s to notice.
    testing::WaitUntil([hwnd] { return !IsWindow(hwnd); });
    if (IsWindow(hwnd)) {
      ADD_FAILURE() << "the script left the dialog open";
      Click(hwnd, kIdSecondButton);
      Ticks(hwnd, kLockTimer, 200);
    }
  });
  const INT_PTR result = dialog.DoModal();
  driver.join();
  return result;
}

// ---- The fixture: theme, language file, the account's lock mode, the recorded requests ----

class LockDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, ui::win::kThemeSettingsKey);
    CopyLanguageFile();
    ASSERT_EQ(system_.factory.Create(&component_), kSOk);
    int32_t id = 0;
    ASSERT_EQ(component_->FindAccount(FromWideName(), &id), kSOk);
    if (id == 0) {
      ASSERT_EQ(component_->AddAccount(policy::DefaultAccountRecord(LocalNow(), FromWideName()), &id), kSOk);
    }
    ASSERT_EQ(id, 1);
    ASSERT_EQ(component_->SetPassword(1, u"Secret"), kSOk);
    SetLockMode(policy::kLockShutdown);
    requestsBefore_ = Requests();
  }
  void TearDown() override {
    component_.reset();
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, ui::win::kThemeSettingsKey);
    RemoveLanguageFile();
  }
  static WString FromWideName() { return vardel::win::FromWide(gComputerName.c_str()); }
  static SysTime LocalNow() { return vardel::win::SystemClock().LocalNow(); }
  void SetLockMode(int32_t mode) {
    policy::AccountRecord record;
    ASSERT_EQ(component_->GetAccount(1, &record), kSOk);
    record.lockMode = mode;
    ASSERT_EQ(component_->UpdateAccount(1, record), kSOk);
  }
  void RenameAccount(const WString& name) {
    policy::AccountRecord record;
    ASSERT_EQ(component_->GetAccount(1, &record), kSOk);
    record.computerName = name;
    ASSERT_EQ(component_->UpdateAccount(1, record), kSOk);
  }
  static void SetTheme(int color, int backdrop) {
    if (color >= 0) {
      DWORD v = static_cast<DWORD>(color);
      RegSetKeyValueW(HKEY_LOCAL_MACHINE, ui::win::kThemeSettingsKey, L"Color", REG_DWORD, &v, sizeof v);
    }
    if (backdrop >= 0) {
      DWORD v = static_cast<DWORD>(backdrop);
      RegSetKeyValueW(HKEY_LOCAL_MACHINE, ui::win::kThemeSettingsKey, L"Bg", REG_DWORD, &v, sizeof v);
    }
  }
  static std::wstring LanguageFile(const std::wstring& code = L"ENG") {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.rfind(L'\\') + 1) + L"Languages\\" + code + L"\\data.xml";
  }
  static void CopyLanguageFile(const std::wstring& code = L"ENG") {
    const std::wstring file = LanguageFile(code);
    const std::wstring folder = file.substr(0, file.rfind(L'\\'));
    CreateDirectoryW(folder.substr(0, folder.rfind(L'\\')).c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    CopyFileW((HostPath(VARDEL_LANGUAGES_DIR) + L"\\" + code + L"\\data.xml").c_str(), file.c_str(), FALSE);
  }
  static void RemoveLanguageFile(const std::wstring& code = L"ENG") {
    DeleteFileW(LanguageFile(code).c_str());
    if (code != L"ENG") RemoveDirectoryW(LanguageFile(code).substr(0, LanguageFile(code).rfind(L'\\')).c_str());
  }

  // The unlock dialog (lock phase, shutdown) with "Lang" naming code: every text is the file's,
  // texts that read from the right have that reading order, the entered password and chosen
  // time unlock it, and a screenshot lock_<code> is kept.
  void UnlockDialogIn(const std::string& code);

  // Lines of the recording build's requests since the test began.
  std::string NewRequests() const { return Requests().substr(requestsBefore_.size()); }
  static std::string Requests() {
    std::ifstream in(ToUtf8(vardel::win::FromWide((gStoreFolder + L"\\os-requests.txt").c_str())));
    std::string all, line;
    while (std::getline(in, line)) all += line + ";";
    return all;
  }

  // The texts and the skin as the registry and the language file give them now, as the program's
  // entry and hidden window read them before a dialog.
  LockDialogSeams Seams(UINT tick = kNoRealTicks) {
    texts_ = ui::win::LoadTexts(ui::Program::kRuntime);
    skin_ = ui::win::CurrentSkin();
    LockDialogSeams seams;
    seams.session = &session_;
    seams.texts = &texts_;
    seams.skin = &skin_;
    seams.tickMilliseconds = tick;
    seams.exitProcess = [this](int code) { exitCodes_.push_back(code); };
    return seams;
  }

  vardel::win::SystemServices system_;  // the real clock, machine and component factory
  RuntimeSession session_{system_.factory, system_.clock, system_.machine};
  ui::TextService texts_;
  ui::Skin skin_;
  std::unique_ptr<policy::PolicyComponent> component_;
  std::string requestsBefore_;
  std::vector<int> exitCodes_;
};

const std::vector<std::wstring> kEnglishEntries = {L"15 minutes", L"30 minutes", L"1 hour",
                                                   L"1.5 hours",  L"2 hours",    L"2.5 hours",
                                                   L"3 hours",    L"Rest of the day"};

TEST_F(LockDialogsTest, UnlockDialogInEveryThemeGrantsTheChosenExtraTime) {
  const struct {
    int color, backdrop;  // -1: no value
    const wchar_t* shot;
  } cases[] = {{-1, -1, L"lock_shutdown_blue"}, {1, -1, L"lock_shutdown_orange"},
               {2, 0, L"lock_shutdown_green_dark"}, {3, -1, L"lock_shutdown_red"},
               {4, 2, L"lock_shutdown_color4"}, {9, -1, L"lock_shutdown_no_theme"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.shot, c.shot + wcslen(c.shot)));
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, ui::win::kThemeSettingsKey);
    SetTheme(c.color, c.backdrop);
    CPasswordDlg dialog(Seams());
    dialog.SetMinutes(0);
    UnlockTexts texts;
    std::wstring shown;
    bool firstEnabledAtStart = true, firstEnabledTyped = false, versionVisible = true;
    int selection = -1;
    int seam = 255;
    const INT_PTR result = RunDialog(dialog, [&](HWND d) {
      shown = Text(d, kIdCountdown);
      texts = ReadUnlockTexts(d);
      selection = static_cast<int>(SendDlgItemMessageW(d, kIdExtraTimeList, CB_GETCURSEL, 0, 0));
      firstEnabledAtStart = Enabled(d, kIdFirstButton);
      versionVisible = Visible(d, kIdVersionLabel);
      Ticks(d, kLockTimer, 5);
      const testing::Capture capture = Shot(d, c.shot);
      seam = SeamAtLeftEdge(capture, d, kIdExtraTimeCaption);
      if (c.color == 1) {  // the theme's button image under the pointer
        RECT r;
        GetWindowRect(GetDlgItem(d, kIdSecondButton), &r);
        SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        testing::WaitForPostedMessages(d);
        Shot(d, std::wstring(c.shot) + L"_hover");
        SetCursorPos(0, 0);
      }
      Type(d, L"Secret");
      Select(d, 4);
      firstEnabledTyped = Enabled(d, kIdFirstButton);
      Click(d, kIdFirstButton);
    });
    EXPECT_EQ(result, kEndUnlocked);
    EXPECT_EQ(dialog.State().extraTimeChoice, 5);
    EXPECT_EQ(dialog.State().remainingSeconds, 115);
    EXPECT_EQ(shown, L" 2: 0");
    EXPECT_EQ(texts.second, L"S&hutdown");  // the language file's text
    EXPECT_EQ(texts.first, L"&Save");
    EXPECT_EQ(texts.passwordCaption, L"&Password:");
    EXPECT_EQ(texts.extraCaption, L"&Extra time:");
    EXPECT_EQ(texts.countdownCaption, L"Time remaining");
    EXPECT_EQ(texts.entries, kEnglishEntries);
    EXPECT_EQ(selection, 0);
    EXPECT_FALSE(firstEnabledAtStart);
    EXPECT_TRUE(firstEnabledTyped);
    EXPECT_FALSE(versionVisible);
    EXPECT_LE(seam, 6);
    EXPECT_EQ(dialog.ThemeColor(), c.color < 0 || c.color == 4 ? 0 : c.color);
    EXPECT_EQ(dialog.ThemeBackdrop(), c.backdrop < 0 || c.backdrop == 2 ? 1 : c.backdrop);
    EXPECT_EQ(NewRequests(), "");
    EXPECT_TRUE(exitCodes_.empty());
  }
}

// By the keyboard alone: the focus starts on the password field, Tab goes in reading order,
// the captions' accelerators reach their fields, Enter unlocks with the chosen time.
TEST_F(LockDialogsTest, KeyboardAloneUnlocks) {
  CPasswordDlg dialog(Seams());
  dialog.SetMinutes(0);
  HWND focusAtStart = nullptr, password = nullptr, list = nullptr, afterExtra = nullptr,
       afterPassword = nullptr;
  std::vector<int> cycle;
  const INT_PTR result = RunDialog(dialog, [&](HWND d) {
    const DWORD ui = GetWindowThreadProcessId(d, nullptr);
    focusAtStart = testing::FocusOf(ui);
    password = GetDlgItem(d, kIdPassword);
    list = GetDlgItem(d, kIdExtraTimeList);
    testing::TypeChars(ui, L"Secret");
    cycle = testing::TabCycle(ui);
    testing::AltKey(ui, testing::AcceleratorOf(d, kIdExtraTimeCaption));
    afterExtra = testing::FocusOf(ui);
    testing::PressKey(ui, VK_DOWN);
    testing::AltKey(ui, testing::AcceleratorOf(d, kIdPasswordCaption));
    afterPassword = testing::FocusOf(ui);
    SendMessageW(d, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEACCEL | UISF_HIDEFOCUS), 0);
    Shot(d, L"lock_keyboard");
    testing::PressKey(ui, VK_RETURN);
  });
  EXPECT_EQ(focusAtStart, password);
  EXPECT_EQ(cycle, (std::vector<int>{kIdExtraTimeList, kIdFirstButton, kIdSecondButton}));
  EXPECT_EQ(afterExtra, list);
  EXPECT_EQ(afterPassword, password);
  EXPECT_EQ(result, kEndUnlocked);
  EXPECT_EQ(dialog.State().extraTimeChoice, 2) << "the entry below the first";
}

// Read as a screen reader reads it (MSAA, on the dialog's thread), in the lock and in the warning
// phase: every control that takes focus has a name and a role, the password field tells nothing
// of what was typed, and the countdown reads as its caption with the time left as its value.
TEST_F(LockDialogsTest, ScreenReaderReadsEveryControl) {
  for (const int32_t minutes : {0, 15}) {
    SCOPED_TRACE(minutes);
    const testing::AccessibleTreeReader reader;
    CPasswordDlg dialog(Seams());
    dialog.SetMinutes(minutes);
    std::vector<testing::AccessibleControl> tree;
    std::wstring countdown;
    HWND window = nullptr;
    RunDialog(dialog, [&](HWND d) {
      window = d;
      Type(d, L"Secret");
      tree = reader.Walk(d);
      countdown = Text(d, kIdCountdown);
      Click(d, minutes == 0 ? kIdFirstButton : kIdSecondButton);  // unlock, or dismiss
    });
    EXPECT_EQ(testing::UnnamedOrRoleless(tree), L"");
    auto read = [&](int id) {
      const testing::AccessibleControl* c = testing::FindAccessible(tree, window, id);
      return c ? *c : testing::AccessibleControl{};
    };
    const testing::AccessibleControl field = read(kIdPassword);
    EXPECT_EQ(field.role, ROLE_SYSTEM_TEXT);
    EXPECT_EQ(field.name, L"Password");
    EXPECT_NE(field.state & STATE_SYSTEM_PROTECTED, 0);
    EXPECT_EQ(field.value, L"");
    EXPECT_EQ(read(kIdFirstButton).role, ROLE_SYSTEM_PUSHBUTTON);
    EXPECT_EQ(read(kIdSecondButton).name, minutes == 0 ? L"Shutdown" : L"Cancel");
    const testing::AccessibleControl clock = read(kIdCountdown);
    EXPECT_EQ(clock.role, ROLE_SYSTEM_STATICTEXT);
    EXPECT_EQ(clock.name, L"Time remaining");
    EXPECT_FALSE(countdown.empty());
    EXPECT_EQ(clock.value, countdown);
    if (minutes == 0) {
      const testing::AccessibleControl list = read(kIdExtraTimeList);
      EXPECT_EQ(list.role, ROLE_SYSTEM_COMBOBOX);
      EXPECT_EQ(list.name, L"Extra time");
      EXPECT_FALSE(list.value.empty());
    }
  }
}

void LockDialogsTest::UnlockDialogIn(const std::string& code) {
  SCOPED_TRACE(code);
  const std::wstring wideCode(code.begin(), code.end());
  CopyLanguageFile(wideCode);
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, ui::win::kThemeSettingsKey, L"Lang", REG_SZ, wideCode.c_str(),
                  static_cast<DWORD>((wideCode.size() + 1) * sizeof(wchar_t)));
  ui::CLanguageFile file;
  ASSERT_EQ(ui::win::LoadLanguageFile(&file, vardel::win::FromWide(LanguageFile(wideCode).c_str())), kSOk);
  auto text = [&](const char16_t* key, const wchar_t* suffix = L"") {
    bool found = false;
    WString value;
    file.Find(key, &found, &value);
    return std::wstring(vardel::win::Wide(value)) + suffix;
  };
  std::vector<std::wstring> expectedEntries;
  for (const char16_t* key : {u"TIME_15_MINUTES", u"TIME_30_MINUTES", u"TIME_1_HOUR", u"TIME_1_5_HOURS",
                              u"TIME_2_HOURS", u"TIME_2_5_HOURS", u"TIME_3_HOURS", u"REST_OF_THE_DAY"}) {
    expectedEntries.push_back(text(key));
  }
  CPasswordDlg dialog(Seams());
  dialog.SetMinutes(0);
  UnlockTexts texts;
  std::vector<bool> rightToLeft;  // the reading order of the captions and buttons
  const INT_PTR result = RunDialog(dialog, [&](HWND d) {
    for (int id : {kIdPasswordCaption, kIdExtraTimeCaption, kIdCountdownCaption, kIdFirstButton, kIdSecondButton}) {
      rightToLeft.push_back((GetWindowLongPtrW(GetDlgItem(d, id), GWL_EXSTYLE) & WS_EX_RTLREADING) != 0);
    }
    texts = ReadUnlockTexts(d);
    Type(d, L"Secret");
    Select(d, 7);
    Shot(d, L"lock_" + wideCode);
    Click(d, kIdFirstButton);
  });
  EXPECT_EQ(result, kEndUnlocked);
  EXPECT_EQ(texts.first, text(u"SAVE"));
  EXPECT_EQ(texts.second, text(u"SHUTDOWN"));
  EXPECT_EQ(texts.passwordCaption, text(u"PASSWORD", L":"));
  EXPECT_EQ(texts.extraCaption, text(u"EXTRA_TIME", L":"));
  EXPECT_EQ(texts.countdownCaption, text(u"TIME_REMAINING"));
  EXPECT_EQ(texts.entries, expectedEntries);
  EXPECT_EQ(rightToLeft, std::vector<bool>(5, code == "ARA" || code == "PER"));
  EXPECT_EQ(NewRequests(), "");
  RemoveLanguageFile(wideCode);
}

// Thai runs on its own (below): its letters need another dialog font under Wine.
TEST_F(LockDialogsTest, UnlockDialogInEveryLanguage) {
  for (const char* code : {"ARA", "CHS", "CHT", "ENG", "FRA", "GER", "IND", "ITA", "JAP", "KOR", "PER",
                           "POL", "POR", "RUS", "SPA", "SWE", "TUR", "VIE"}) {
    UnlockDialogIn(code);
  }
}

TEST_F(LockDialogsTest, UnlockDialogInThai) {
  if (testing::DialogFontHasThai()) {
    UnlockDialogIn("THA");
  } else {
    ASSERT_FALSE(testing::IsThaiFontChild()) << "the replaced Tahoma has no Thai letters";
    EXPECT_EQ(testing::RunWithThaiDialogFont(L"LockDialogsTest.UnlockDialogInThai"), 0u);
  }
}

TEST_F(LockDialogsTest, WarningPhaseIgnoresEscapeAndCloseAndItsSecondButtonDismisses) {
  CPasswordDlg dialog(Seams());
  dialog.SetMinutes(15);
  std::wstring shown, ticked, second, afterEscape;
  bool openAfterEscape = false;
  const INT_PTR result = RunDialog(dialog, [&](HWND d) {
    shown = Text(d, kIdCountdown);
    second = Text(d, kIdSecondButton);
    Ticks(d, kWarningTimer, 1);
    ticked = Text(d, kIdCountdown);
    Shot(d, L"warning_phase");
    Key(GetDlgItem(d, kIdPassword), VK_ESCAPE);
    SendMessageW(d, WM_CLOSE, 0, 0);
    SendMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0);
    testing::WaitForPostedMessages(d);
    openAfterEscape = IsWindowVisible(d) != FALSE;
    Ticks(d, kWarningTimer, 1);
    afterEscape = Text(d, kIdCountdown);
    Click(d, kIdSecondButton);
  });
  EXPECT_EQ(result, kEndDismissed);
  EXPECT_EQ(shown, L"15:00");
  EXPECT_EQ(ticked, L"14:59");
  EXPECT_EQ(second, L"&Cancel");
  EXPECT_TRUE(openAfterEscape);
  EXPECT_EQ(afterEscape, L"14:58");
  EXPECT_EQ(dialog.State().remainingSeconds, 898);
  EXPECT_EQ(NewRequests(), "");
}

TEST_F(LockDialogsTest, InternetOffCountdownRunsOutIntoTheLockAction) {
  SetLockMode(1);
  CPasswordDlg dialog(Seams());
  dialog.SetMinutes(0);
  std::wstring second, before, last;
  const INT_PTR result = RunDialog(dialog, [&](HWND d) {
    second = Text(d, kIdSecondButton);
    Ticks(d, kLockTimer, 61);
    Shot(d, L"lock_internet_off");
    Ticks(d, kLockTimer, 58);
    before = Text(d, kIdCountdown);
    Ticks(d, kLockTimer, 1);
  });
  EXPECT_EQ(result, kEndLockPerformed);
  EXPECT_EQ(second, L"&Internet Off");
  EXPECT_EQ(before, L"00:01");
  EXPECT_EQ(NewRequests(), "DisableInternet;");
}

// In high contrast (Windows' black scheme; forced here, as Wine keeps no such mode) the lock
// dialog drops its skin: its background is the window colour and its captions the window text
// colour. Screenshot lock_high_contrast.png.
TEST_F(LockDialogsTest, HighContrastDrawsWithSystemColours) {
  const int indexes[] = {COLOR_WINDOW, COLOR_WINDOWTEXT, COLOR_BTNFACE, COLOR_BTNTEXT,
                         COLOR_HIGHLIGHT};
  const COLORREF scheme[] = {RGB(0, 0, 0), RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 255, 255),
                             RGB(26, 235, 255)};
  constexpr int kCount = sizeof indexes / sizeof indexes[0];
  COLORREF before[kCount];
  for (int i = 0; i < kCount; ++i) before[i] = GetSysColor(indexes[i]);
  SetSysColors(kCount, indexes, scheme);
  kit::ForceHighContrast(1);
  CPasswordDlg dialog(Seams());
  dialog.SetMinutes(0);
  uint32_t corner = 0;
  bool whiteCaption = false;
  RunDialog(dialog, [&](HWND d) {
    const testing::Capture c = Shot(d, L"lock_high_contrast");
    corner = c.At(4, 4);
    RECT dr, cr;
    GetWindowRect(d, &dr);
    GetWindowRect(GetDlgItem(d, kIdCountdownCaption), &cr);
    for (int y = cr.top; y < cr.bottom && !whiteCaption; ++y) {
      for (int x = cr.left; x < cr.right && !whiteCaption; ++x) {
        whiteCaption = c.At(x - dr.left, y - dr.top) == 0xFFFFFFu;
      }
    }
    SendMessageW(d, WM_COMMAND, kIdSecondButton, 0);
  });
  kit::ForceHighContrast(-1);
  SetSysColors(kCount, indexes, before);
  EXPECT_EQ(corner, 0x000000u) << "the window colour";
  EXPECT_TRUE(whiteCaption) << "the window text colour";
}

TEST_F(LockDialogsTest, SecondButtonInTheLockPhaseShutsDown) {
  CPasswordDlg dialog(Seams());
  dialog.SetMinutes(0);
  EXPECT_EQ(RunDialog(dialog, [&](HWND d) { Click(d, kIdSecondButton); }), kEndLockPerformed);
  EXPECT_EQ(NewRequests(), "Shutdown;");
}

TEST_F(LockDialogsTest, WithoutALanguageFileTextsComeFromTheResources) {
  RemoveLanguageFile();
  SetLockMode(1);
  CPasswordDlg dialog(Seams());
  dialog.SetMinutes(0);
  std::wstring second, first, caption;
  std::vector<std::wstring> entries;
  EXPECT_EQ(RunDialog(dialog, [&](HWND d) {
              second = Text(d, kIdSecondButton);
              first = Text(d, kIdFirstButton);
              caption = Text(d, kIdPasswordCaption);
              entries = ListEntries(d);
              Shot(d, L"lock_no_language_file");
              Type(d, L"Secret");
              Select(d, 7);
              Key(d, VK_RETURN);  // Enter presses the first button
            }),
            kEndUnlocked);
  EXPECT_EQ(second, L"&ShutDown");  // MSG_INTERNET_OFF has no fallback: the template text stays
  EXPECT_EQ(first, L"&Save");
  EXPECT_EQ(caption, L"&Password:");
  EXPECT_EQ(entries, kEnglishEntries);
  EXPECT_EQ(dialog.State().extraTimeChoice, 8);
}

// The countdown goes on under the wrong-password message; when it runs out there, the lock
// action is carried out at once and the dialog ends with 8 once the message is dismissed.
TEST_F(LockDialogsTest, CountdownRunsOutUnderTheWrongPasswordMessage) {
  CPasswordDlg dialog(Seams(20));  // real timer ticks, 20 ms each
  dialog.SetMinutes(0);
  std::wstring message, countdownUnder;
  std::string requestsUnder;
  bool lockOpenUnder = false;
  const DWORD uiThread = GetCurrentThreadId();
  const INT_PTR result = RunDialog(dialog, [&](HWND d) {
    Type(d, L"secret");
    Select(d, 0);
    PostMessageW(GetDlgItem(d, kIdFirstButton), BM_CLICK, 0, 0);
    HWND box = WaitForDialogWith(uiThread, ui::kMessageLabelId);
    if (box == nullptr) return;
    message = Text(box, ui::kMessageLabelId);
    // The 120 ticks run out under the message; the lock action follows in the same tick.
    testing::WaitUntil([d] { return Text(d, kIdCountdown) == L"00:00"; });
    testing::WaitForPostedMessages(d);
    countdownUnder = Text(d, kIdCountdown);
    requestsUnder = NewRequests();
    lockOpenUnder = IsWindow(d) != FALSE;  // ended (and hidden), but its loop waits for the box
    Shot(box, L"lock_wrong_password");
    Click(box, IDOK);
  });
  EXPECT_EQ(result, kEndLockPerformed);
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(countdownUnder, L"00:00");
  EXPECT_EQ(requestsUnder, "Shutdown;");
  EXPECT_TRUE(lockOpenUnder);
  EXPECT_EQ(NewRequests(), "Shutdown;");
}

TEST_F(LockDialogsTest, WrongTimeDialogWithWarningAcceptsTheClockAfter30Seconds) {
  RenameAccount(u"OLD-NAME");  // the computer was renamed since: account 1 is taken over
  SetTheme(2, 0);
  CPasswordDlgEx dialog(Seams());
  dialog.State().showWarning = true;
  std::wstring title, message, first, second, shown;
  bool hasList = true, firstEnabled = false;
  const INT_PTR result = RunDialog(dialog, [&](HWND d) {
    title = Text(d, kIdWarningTitle);
    message = Text(d, kIdWarningMessage);
    first = Text(d, kIdFirstButton);
    second = Text(d, kIdSecondButton);
    shown = Text(d, kIdCountdown);
    hasList = GetDlgItem(d, kIdExtraTimeList) != nullptr;
    Ticks(d, kLockTimer, 30);
    Shot(d, L"wrong_time_warning_green_dark");
    Type(d, L"Secre");
    PostMessageW(GetDlgItem(d, kIdFirstButton), BM_CLICK, 0, 0);  // wrong: a message, dismissed by Enter
    if (HWND box = WaitForDialogWith(GetWindowThreadProcessId(d, nullptr), ui::kMessageLabelId)) {
      Key(GetDlgItem(box, IDOK), VK_RETURN);
    }
    Type(d, L"Secret");
    firstEnabled = Enabled(d, kIdFirstButton);
    Key(GetDlgItem(d, kIdPassword), VK_RETURN);
  });
  EXPECT_EQ(result, kEndUnlocked);
  EXPECT_EQ(dialog.State().remainingSeconds, 90);
  EXPECT_EQ(dialog.State().accountId, 1);
  EXPECT_EQ(title, L"Warning:");
  EXPECT_EQ(message.substr(0, 25), L"System time is incorrect.");
  EXPECT_EQ(first, L"&Save");
  EXPECT_EQ(second, L"S&hutdown");
  EXPECT_EQ(shown, L" 2: 0");
  EXPECT_FALSE(hasList);
  EXPECT_TRUE(firstEnabled);
  policy::AccountRecord record;
  ASSERT_EQ(component_->GetAccount(1, &record), kSOk);
  EXPECT_EQ(record.computerName, FromWideName());
  EXPECT_EQ(NewRequests(), "");
}

TEST_F(LockDialogsTest, ServiceCheckShowsNoWarningAndEndsWithTwo) {
  CPasswordDlgEx dialog(Seams());
  dialog.State().startServiceOnTimeout = true;
  std::wstring title, message;
  EXPECT_EQ(RunDialog(dialog, [&](HWND d) {
              title = Text(d, kIdWarningTitle);
              message = Text(d, kIdWarningMessage);
              Shot(d, L"service_check");
              Ticks(d, kLockTimer, 120);
            }),
            kEndDismissed);
  EXPECT_EQ(title, L"");
  EXPECT_EQ(message, L"");
  EXPECT_EQ(NewRequests(), "");  // no lock action; the service start is not a machine action
}

// With the scripted component: the service start goes through an instance of its own, and a
// failing opening shows its status and ends the process with 3.
TEST_F(LockDialogsTest, ScriptedServiceStartAndFatalOpening) {
  policy::ScriptedState state;
  policy::AccountRecord record;
  record.accountId = 1;
  record.computerName = FromWideName();
  state.accounts[1] = record;
  state.passwords[1] = WString(u"Secret");
  policy::ScriptedFactory factory(state);
  RuntimeSession scripted(factory, system_.clock, system_.machine);
  {
    LockDialogSeams seams = Seams();
    seams.session = &scripted;
    CPasswordDlgEx dialog(seams);
    dialog.State().startServiceOnTimeout = true;
    EXPECT_EQ(RunDialog(dialog, [&](HWND d) { Ticks(d, kLockTimer, 120); }), kEndDismissed);
    EXPECT_EQ(state.CallsStartingWith("StartPolicyService"),
              std::vector<std::string>{"StartPolicyService()"});
    EXPECT_EQ(state.instancesCreated, 2);
  }
  for (const char* method : {"Create", "FindAccount", "HasPassword"}) {
    SCOPED_TRACE(method);
    exitCodes_.clear();
    state.failures.clear();
    state.failures[method] = kEAccessDenied;
    LockDialogSeams seams = Seams();
    seams.session = &scripted;
    CPasswordDlg dialog(seams);
    dialog.SetMinutes(0);
    const DWORD uiThread = GetCurrentThreadId();
    std::wstring message;
    std::thread driver([&] {
      HWND box = WaitForDialogWith(uiThread, ui::kMessageLabelId);
      if (box == nullptr) return;
      message = Text(box, ui::kMessageLabelId);
      Click(box, IDOK);
    });
    dialog.DoModal();
    driver.join();
    EXPECT_EQ(exitCodes_, std::vector<int>{kFatalExitCode});
    EXPECT_FALSE(message.empty());
  }
}

}  // namespace
}  // namespace vardel::runtime::win
