// CMessageDlg of one program (VARDEL_SETTINGS_PROGRAM picks the settings program's resources and
// profile), shown modally on this thread while a driver thread reads it back, takes screenshots
// and closes it with a key or a click.
#include "common/ui/win32/message_dlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <thread>
#include <set>
#include <vector>

#include "common/base/win32/raii.h"
#include "common/base/win32/wide.h"
#include "common/ui/language_code.h"
#include "common/ui/text_keys.h"
#include "common/ui/win32/language_file_reader.h"
#include "common/ui/win32/settings_registry.h"
#include "tests/win32/support/dialogs.h"
#include "tests/win32/support/screenshot.h"
#include "tests/win32/support/thai_font.h"

namespace vardel::ui::win {
namespace {

using vardel::testing::Capture;
using vardel::testing::FindVisibleDialog;

#ifdef VARDEL_SETTINGS_PROGRAM
const MessageDlgProgram kProgram = SettingsMessageDlg();
const wchar_t kProgramName[] = L"settings";
#else
const MessageDlgProgram kProgram = RuntimeMessageDlg();
const wchar_t kProgramName[] = L"runtime";
#endif

// The texts and the skin as the program's entry makes them, read from the language file and the
// registry as they are now.
struct ProgramLook {
  TextService texts = LoadTexts(kProgram.program, GetModuleHandleW(nullptr));
  Skin skin = CurrentSkin();
};

// What the driver saw of the dialog.
struct Seen {
  std::wstring message, ok, cancel;
  bool cancelVisible = false;
  bool okVisible = false;
  RECT okRect = {}, dialogRect = {};
  Capture capture;
  Capture hoverCapture;
};

std::wstring ItemText(HWND dialog, int id) {
  wchar_t text[512] = {};
  GetDlgItemTextW(dialog, id, text, 512);
  return text;
}

// Runs the dialog modally; the driver reads it and then ends it with how (a key to post or a
// button to click).
INT_PTR RunAndDrive(CMessageDlg& dialog, Seen* seen, const std::wstring& shotName,
                    std::function<void(HWND)> end, bool hover = false) {
  const DWORD uiThread = GetCurrentThreadId();
  std::thread driver([&] {
    HWND hwnd = nullptr;
    vardel::testing::WaitUntil([&] { return (hwnd = FindVisibleDialog(uiThread)) != nullptr; });
    if (hwnd == nullptr) return;
    vardel::testing::WaitForPaint(hwnd);
    seen->message = ItemText(hwnd, kMessageLabelId);
    seen->ok = ItemText(hwnd, IDOK);
    seen->cancel = ItemText(hwnd, IDCANCEL);
    seen->okVisible = IsWindowVisible(GetDlgItem(hwnd, IDOK)) != FALSE;
    seen->cancelVisible = IsWindowVisible(GetDlgItem(hwnd, IDCANCEL)) != FALSE;
    GetWindowRect(GetDlgItem(hwnd, IDOK), &seen->okRect);
    GetWindowRect(hwnd, &seen->dialogRect);
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    vardel::testing::WaitForPaint(hwnd);
    seen->capture = vardel::testing::CaptureWindow(hwnd);
    const std::wstring folder = vardel::testing::ScreenshotFolder();
    vardel::testing::WritePng(seen->capture, folder + L"\\" + shotName + L".png");
    if (hover) {
      SetCursorPos((seen->okRect.left + seen->okRect.right) / 2, (seen->okRect.top + seen->okRect.bottom) / 2);
      // The button draws its hover image once the mouse move reached the dialog's thread.
      vardel::testing::WaitUntil([&] {
        vardel::testing::WaitForPaint(hwnd);
        seen->hoverCapture = vardel::testing::CaptureWindow(hwnd);
        return seen->hoverCapture.pixels != seen->capture.pixels;
      }, 2000);
      vardel::testing::WritePng(seen->hoverCapture, folder + L"\\" + shotName + L"_hover.png");
      SetCursorPos(0, 0);
    }
    end(hwnd);
  });
  const INT_PTR result = dialog.DoModal();
  driver.join();
  return result;
}

class StringTableNone : public StringTable {
 public:
  WString Load(int) override { return WString(); }
};

void PressKey(HWND dialog, WPARAM key) {
  HWND target = GetDlgItem(dialog, IDOK);
  PostMessageW(target, WM_KEYDOWN, key, 0);
  PostMessageW(target, WM_KEYUP, key, 0xC0000000);
}

void Click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

class MessageDlgTest : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kThemeSettingsKey); }
  void TearDown() override {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kThemeSettingsKey);
    RemoveLanguageFile();
  }
  static void SetColor(DWORD color) {
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, kThemeSettingsKey, L"Color", REG_DWORD, &color, sizeof color);
  }
  static std::wstring LanguageFolder() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.rfind(L'\\') + 1) + L"Languages\\ENG";
  }
  static void WriteLanguageFile(const std::string& xml) {
    CreateDirectoryW((LanguageFolder().substr(0, LanguageFolder().size() - 4)).c_str(), nullptr);
    CreateDirectoryW(LanguageFolder().c_str(), nullptr);
    const vardel::win::UniqueFileHandle h(CreateFileW((LanguageFolder() + L"\\data.xml").c_str(),
                                                      GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                                      nullptr));
    DWORD written = 0;
    WriteFile(h.get(), xml.data(), static_cast<DWORD>(xml.size()), &written, nullptr);
  }
  static void RemoveLanguageFile() { DeleteFileW((LanguageFolder() + L"\\data.xml").c_str()); }
  // The settings program's question with "Lang" naming code (below).
  void QuestionIn(const std::string& code);
};

// Colour channels of a pixel.
int R(uint32_t p) { return (p >> 16) & 0xFF; }
int G(uint32_t p) { return (p >> 8) & 0xFF; }
int B(uint32_t p) { return p & 0xFF; }

TEST_F(MessageDlgTest, ErrorInEveryThemeAndWithout) {
  struct Case {
    int color;  // -1: no key at all
    const wchar_t* shot;
    int expectedTheme;  // -1: no images
  };
  const Case cases[] = {{-1, L"nokey_blue", 0}, {0, L"blue", 0},     {1, L"orange", 1},
                        {2, L"green", 2},       {3, L"red", 3},      {4, L"color4_blue", 0},
                        {9, L"no_theme", -1}};
  int okTemplateWidth = 0;
  int okTemplateHeight = 0;
  {
    // The OK button's size from the template alone, in this display's pixels.
    HWND plain = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kMessageDlgTemplate),
                                    nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    ASSERT_NE(plain, nullptr);
    RECT r;
    GetWindowRect(GetDlgItem(plain, IDOK), &r);
    okTemplateWidth = r.right - r.left;
    okTemplateHeight = r.bottom - r.top;
    DestroyWindow(plain);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.color);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kThemeSettingsKey);
    if (c.color >= 0) SetColor(static_cast<DWORD>(c.color));
    const ProgramLook look;
    CMessageDlg dialog(kProgram, look.texts, look.skin);
    dialog.SetErrorCode(1, static_cast<HResult>(0x8007052E));
    Seen seen;
    const std::wstring shot = std::wstring(kProgramName) + L"_error_" + c.shot;
    const INT_PTR result = RunAndDrive(dialog, &seen, shot, [](HWND d) { Click(d, IDOK); },
                                       c.color == 2);
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(seen.message.empty());
    EXPECT_NE(seen.message.back(), L'\n');
    EXPECT_EQ(seen.message, vardel::win::Wide(dialog.Model().Message()));
    EXPECT_EQ(seen.ok, L"&Ok");
    EXPECT_TRUE(seen.okVisible);
    EXPECT_FALSE(seen.cancelVisible);
    ASSERT_GT(seen.capture.width, 100);
    // A point of the background left of the buttons: the theme's deep tone, or the plain face.
    const uint32_t p = seen.capture.At(40, seen.capture.height - 20);
    switch (c.expectedTheme) {
      case 0: EXPECT_GT(B(p), R(p) + 30) << std::hex << p; break;
      case 1: EXPECT_GT(R(p), B(p) + 30) << std::hex << p; break;
      case 2: EXPECT_GT(G(p), R(p) + 30) << std::hex << p; break;
      case 3: EXPECT_GT(R(p), G(p) + 30) << std::hex << p; break;
      default: EXPECT_LT(std::abs(R(p) - B(p)), 20) << std::hex << p; break;
    }
    // Images are loaded at the button's size, so sizing to the image keeps the template's size.
    EXPECT_EQ(seen.okRect.right - seen.okRect.left, okTemplateWidth);
    EXPECT_EQ(seen.okRect.bottom - seen.okRect.top, okTemplateHeight);
  }
}

TEST_F(MessageDlgTest, EscapeEndsWithTwoEvenWithoutCancel) {
  const ProgramLook look;
  CMessageDlg dialog(kProgram, look.texts, look.skin);
  dialog.SetErrorCode(1, static_cast<HResult>(0x80040201));
  Seen seen;
  EXPECT_EQ(RunAndDrive(dialog, &seen, std::wstring(kProgramName) + L"_idispatch",
                        [](HWND d) { PressKey(d, VK_ESCAPE); }),
            2);
  EXPECT_FALSE(seen.cancelVisible);
  EXPECT_FALSE(seen.message.empty());  // the system's text, or "IDispatch error #1" without one
}

TEST_F(MessageDlgTest, EmptyOkElementFallsBackAndOthersComeFromTheFile) {
  WriteLanguageFile("<Strings><OK></OK><CANCEL>Abbrechen</CANCEL></Strings>");
  const ProgramLook look;
  CMessageDlg dialog(kProgram, look.texts, look.skin);
  dialog.SetErrorCode(1, kEAccessDenied);
  Seen seen;
  EXPECT_EQ(RunAndDrive(dialog, &seen, std::wstring(kProgramName) + L"_language_file",
                        [](HWND d) { PressKey(d, VK_RETURN); }),
            1);
  EXPECT_EQ(seen.ok, L"&Ok");
  EXPECT_EQ(seen.cancel, L"Abbrechen");
}

#ifdef VARDEL_SETTINGS_PROGRAM
TEST_F(MessageDlgTest, QuestionShowsBothButtons) {
  SetColor(1);
  const ProgramLook look;
  CMessageDlg dialog(kProgram, look.texts, look.skin);
  ASSERT_EQ(dialog.SetMessageText(u"Do you want to save the changes?", 36), kSOk);
  Seen seen;
  EXPECT_EQ(RunAndDrive(dialog, &seen, L"settings_question_orange",
                        [](HWND d) { Click(d, IDCANCEL); }),
            2);
  EXPECT_EQ(seen.message, L"Do you want to save the changes?");
  EXPECT_TRUE(seen.okVisible);
  EXPECT_TRUE(seen.cancelVisible);
  EXPECT_EQ(seen.ok, L"&Ok");
  EXPECT_EQ(seen.cancel, L"&Cancel");
  for (int style : {0, 2, 48}) {
    const ProgramLook look;
    CMessageDlg other(kProgram, look.texts, look.skin);
    other.SetMessageText(u"Style " + vardel::FromUtf8(std::to_string(style)), style);
    Seen s;
    EXPECT_EQ(RunAndDrive(other, &s, L"settings_style_" + std::to_wstring(style),
                          [](HWND d) { PressKey(d, VK_ESCAPE); }),
              2);
    EXPECT_FALSE(s.cancelVisible) << style;
  }
}
#else
TEST_F(MessageDlgTest, RuntimeHasNoQuestions) {
  const ProgramLook look;
  CMessageDlg dialog(kProgram, look.texts, look.skin);
  EXPECT_EQ(dialog.SetMessageText(u"Question?", 36), kENotImpl);
}
#endif

TEST(ProgramResourcesTest, EveryFallbackStringInEveryLanguage) {
  ResourceStrings strings;
#ifdef VARDEL_SETTINGS_PROGRAM
  const bool settings = true;
  const LANGID languages[] = {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                              MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL)};
#else
  const bool settings = false;
  const LANGID languages[] = {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                              MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL),
                              MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED)};
#endif
  int checked = 0;
  for (const TextKey& key : kTextKeys) {
    const int id = settings ? key.settingsFallback : key.runtimeFallback;
    if (id <= 0) continue;
    ++checked;
    EXPECT_FALSE(strings.Load(id).empty()) << ToUtf8(key.key);
    // The string's block of 16 exists in each language.
    for (LANGID language : languages) {
      EXPECT_NE(FindResourceExW(nullptr, reinterpret_cast<LPCWSTR>(RT_STRING),
                                MAKEINTRESOURCEW(id / 16 + 1), language),
                nullptr)
          << id << " " << std::hex << language;
    }
  }
  EXPECT_EQ(checked, settings ? 30 : 19);
  EXPECT_EQ(strings.Load(settings ? 1116 : 1106), u"&Ok");
}

TEST(ProgramResourcesTest, EveryImageOfTheTableAtItsSize) {
  std::ifstream table(VARDEL_BITMAP_TABLE);
  ASSERT_TRUE(table.good());
  std::string line;
  int images = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line.substr(0, line.find('#')));
    std::string program, look;
    int number = 0, width = 0, height = 0;
    if (!(fields >> program >> number >> width >> height >> look)) continue;
    if (program != (kProgram.program == Program::kSettings ? "settings" : "runtime")) continue;
    ++images;
    if (look == "icon") {
      const vardel::win::UniqueHIcon icon(static_cast<HICON>(
          LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(number), IMAGE_ICON, 32, 32, 0)));
      EXPECT_NE(icon.get(), nullptr) << number;
      continue;
    }
    const vardel::win::UniqueHBitmap bitmap(static_cast<HBITMAP>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(number), IMAGE_BITMAP, 0, 0,
                   LR_CREATEDIBSECTION)));
    ASSERT_NE(bitmap.get(), nullptr) << number;
    BITMAP info = {};
    GetObjectW(bitmap.get(), sizeof info, &info);
    EXPECT_EQ(info.bmWidth, width) << number;
    EXPECT_EQ(info.bmHeight, height) << number;
  }
  EXPECT_GT(images, 10);
}

// Every code the language table can give, from every 16-bit language identifier.
std::vector<std::string> CodesOfTheTable() {
  std::set<std::string> codes;
  for (unsigned id = 0; id <= 0xFFFF; ++id) codes.insert(ToUtf8(LanguageCodeForLangId(static_cast<uint16_t>(id))));
  return {codes.begin(), codes.end()};
}

std::string LanguageFilePathOf(const std::string& code) {
  return std::string(VARDEL_LANGUAGES_DIR) + "/" + code + "/data.xml";
}

// The files read with XmlLite, as the programs read them.
TEST(ProgramResourcesTest, LanguageFilesHoldEveryKey) {
  const std::vector<std::string> codes = CodesOfTheTable();
  EXPECT_EQ(codes.size(), 19u);
  for (const std::string& code : codes) {
    CLanguageFile file;
    EXPECT_EQ(LoadLanguageFile(&file, vardel::FromUtf8(LanguageFilePathOf(code))), kSOk) << code;
    for (const TextKey& key : kTextKeys) {
      bool found = false;
      WString text;
      file.Find(key.key, &found, &text);
      EXPECT_TRUE(found && !text.empty()) << code << " " << ToUtf8(key.key);
    }
    EXPECT_EQ(file.Pairs().size(), std::size(kTextKeys)) << code;
  }
}

#ifdef VARDEL_SETTINGS_PROGRAM
// Where each text is shown and how much room it has there: the control's width (dialog units of
// the templates' font, or pixels at 96 dpi for the password dialog's controls placed at run
// time), its font size, weight and format, and how many lines the control's height holds.
struct Room {
  const char16_t* key;
  const char* where;
  int width;
  bool pixels;
  int points;  // 0: the dialog's own font
  bool bold;
  bool colon;  // shown as "%s:"
  int lines;
  bool button;
};

constexpr int kComboArrowDlu = 12;  // the drop-down arrow of a combo box

const Room kRooms[] = {
    // Unlock and wrong-time dialogs (labels 1003, 1004, 1012, 1053 at 12 points).
    {u"PASSWORD", "lock: password caption", 93, false, 12, false, true, 1, false},
    {u"EXTRA_TIME", "lock: extra-time caption", 93, false, 12, false, true, 1, false},
    {u"TIME_REMAINING", "lock: countdown caption", 122, false, 12, false, false, 1, false},
    {u"MSG_WARNING_TITLE", "wrong time: warning title", 177, false, 12, false, true, 1, false},
    {u"MSG_SYSTEM_TIME_ERROR", "wrong time: warning message", 266, false, 12, false, false, 3, false},
    {u"SAVE", "lock: first button", 171, false, 0, false, false, 1, true},
    {u"SHUTDOWN", "lock: second button", 171, false, 0, false, false, 1, true},
    {u"MSG_INTERNET_OFF", "lock: second button", 171, false, 0, false, false, 1, true},
    {u"TIME_15_MINUTES", "lock: extra-time list", 165 - kComboArrowDlu, false, 0, false, false, 1, false},
    {u"TIME_30_MINUTES", "lock: extra-time list", 165 - kComboArrowDlu, false, 0, false, false, 1, false},
    {u"TIME_1_HOUR", "lock: extra-time list", 165 - kComboArrowDlu, false, 0, false, false, 1, false},
    {u"TIME_1_5_HOURS", "lock: extra-time list", 165 - kComboArrowDlu, false, 0, false, false, 1, false},
    {u"TIME_2_HOURS", "lock: extra-time list", 165 - kComboArrowDlu, false, 0, false, false, 1, false},
    {u"TIME_2_5_HOURS", "lock: extra-time list", 165 - kComboArrowDlu, false, 0, false, false, 1, false},
    {u"TIME_3_HOURS", "lock: extra-time list", 165 - kComboArrowDlu, false, 0, false, false, 1, false},
    {u"REST_OF_THE_DAY", "lock: extra-time list", 165 - kComboArrowDlu, false, 0, false, false, 1, false},
    // Message dialog: buttons 50 units wide; the message at 16 points in 295 x 54 units.
    {u"OK", "message: OK", 50, false, 0, false, false, 1, true},
    {u"CANCEL", "message: Cancel", 50, false, 0, false, false, 1, true},
    {u"MSG_SAVE_CHANGE", "message text", 295, false, 16, false, false, 2, false},
    {u"MSG_NOT_MATCH", "message text", 295, false, 16, false, false, 2, false},
    {u"MSG_PASSWORD_WARNING", "message text", 295, false, 16, false, false, 2, false},
    {u"MSG_PASSWORD_INCORRECT", "message text", 295, false, 16, false, false, 2, false},
    // Settings main window.
    {u"SAVE", "settings: Save", 171, false, 0, false, false, 1, true},
    {u"EXIT", "settings: Exit", 171, false, 0, false, false, 1, true},
    {u"LOCK_WARNING", "settings: hint label", 142, false, 0, false, false, 3, false},
    {u"UNLOCK_WARNING", "settings: hint label", 142, false, 0, false, false, 3, false},
    {u"MSG_LOCK_MODE", "settings: lock-mode label", 82, false, 0, true, true, 1, false},
    {u"SHUTDOWN", "settings: lock-mode list", 85 - kComboArrowDlu, false, 0, false, false, 1, false},
    {u"MSG_INTERNET_OFF", "settings: lock-mode list", 85 - kComboArrowDlu, false, 0, false, false, 1, false},
    // Time-limits page (titles bold at 12 points, captions bold).
    {u"WEEKDAY_TITLE", "page: title", 250, false, 12, true, false, 1, false},
    {u"WEEKEND_TITLE", "page: title", 250, false, 12, true, false, 1, false},
    {u"WEEKDAY1_TITLE", "page: title", 250, false, 12, true, false, 1, false},
    {u"WEEKEND1_TITLE", "page: title", 250, false, 12, true, false, 1, false},
    {u"WEEKDAY1_TITLE", "page: week switch caption", 125, false, 0, false, false, 1, false},
    {u"ALLOWED_TIME", "page: allowed-time caption", 154, false, 0, true, true, 1, false},
    {u"NON_USE_TIME", "page: non-use caption", 175, false, 0, true, true, 1, false},
    {u"WEEKDAY_SLIDER_TIP", "page: value label", 151, false, 0, false, false, 1, false},
    {u"WEEKEND_SLIDER_TIP", "page: value label", 151, false, 0, false, false, 1, false},
    {u"HOURS_A_DAY", "page: value label", 151, false, 0, false, false, 1, false},
    {u"MINUTES_A_DAY", "page: value label", 151, false, 0, false, false, 1, false},
    {u"DISABLE", "page: slider minimum", 66, false, 0, false, false, 1, false},
    {u"RANGE_MAX", "page: slider maximum", 66, false, 0, false, false, 1, false},
    // Password dialog (pixels at 96 dpi).
    {u"PASSWORD", "password: enter-mode label", 84, true, 0, false, true, 1, false},
    {u"PASSWORD_HINT", "password: hint-view label", 84, true, 0, false, true, 1, false},
    {u"CURRENT_PASSWORD", "password: label", 192, true, 0, false, true, 1, false},
    {u"NEW_PASSWORD", "password: label", 192, true, 0, false, true, 1, false},
    {u"CONFIRM_NEW_PASSWORD", "password: label", 192, true, 0, false, true, 1, false},
    {u"HINT", "password: Hint button", 56, true, 0, false, false, 1, true},
    {u"CHANGE", "password: Change button", 72, true, 0, false, false, 1, true},
    {u"OK", "password: OK button", 72, true, 0, false, false, 1, true},
    {u"CANCEL", "password: Cancel button", 72, true, 0, false, false, 1, true},
};

// Every text of the language files of codes measured in the font of its control against the
// room the control gives it; the single-line widths go to screenshots/<reportName>. The
// fixed-pixel controls were laid out for a dialog font whose average character is 6 pixels wide;
// here their room is scaled by this font's average, so a wider stand-in font does not fail texts
// that fit on Windows.
void ExpectTextsFit(const std::vector<std::string>& codes, const wchar_t* reportName) {
  HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kMessageDlgTemplate), nullptr,
                                   [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  ASSERT_NE(dialog, nullptr);
  LOGFONTW base = {};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)), sizeof base, &base);
  RECT unit = {0, 0, 4, 8};
  MapDialogRect(dialog, &unit);
  const double baseUnitX = unit.right;  // pixels of the average character
  DestroyWindow(dialog);
  const vardel::win::WindowDc screen(nullptr);
  const HDC dc = screen.get();
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  std::ostringstream report;
  for (const std::string& code : codes) {
    CLanguageFile file;
    ASSERT_EQ(LoadLanguageFile(&file, vardel::FromUtf8(LanguageFilePathOf(code))), kSOk) << code;
    for (const Room& room : kRooms) {
      bool found = false;
      WString text;
      file.Find(room.key, &found, &text);
      if (room.colon) text += u":";
      LOGFONTW logFont = base;
      if (room.points > 0) logFont.lfHeight = -MulDiv(room.points, dpi, 72);
      if (room.bold) logFont.lfWeight = FW_BOLD;
      const vardel::win::UniqueHFont font(CreateFontIndirectW(&logFont));
      const vardel::win::SelectedObject selected(dc, font.get());
      int width = room.pixels ? static_cast<int>(room.width * baseUnitX / 6.0) : room.width * unit.right / 4;
      if (room.button) width -= 6;  // frame and margins
      // As drawn: an accelerator's "&" takes no room ("&&" shows one "&").
      std::wstring wide;
      for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        wide += static_cast<wchar_t>(text[i]);
      }
      RECT box = {0, 0, width, 0};
      DrawTextW(dc, wide.c_str(), -1, &box, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
      TEXTMETRICW metrics = {};
      GetTextMetricsW(dc, &metrics);
      SIZE extent = {};
      GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &extent);
      const int lines = (box.bottom + metrics.tmHeight - 1) / metrics.tmHeight;
      const bool fits = room.lines == 1 ? extent.cx <= width : lines <= room.lines && box.right <= width;
      EXPECT_TRUE(fits) << code << " " << ToUtf8(room.key) << " in " << room.where << ": \""
                        << ToUtf8(text) << "\" is " << extent.cx << " px (" << lines << " lines), room "
                        << width << " px x " << room.lines;
      if (room.lines == 1) report << code << " " << ToUtf8(room.key) << " " << extent.cx << "/" << width << "\n";
    }
  }
  std::ofstream(std::filesystem::path(vardel::testing::ScreenshotFolder() + L"\\" + reportName)) << report.str();
}

// Thai is measured on its own (below), in a dialog font that has its letters.
TEST(LanguageTextsTest, EveryTextFitsItsControl) {
  std::vector<std::string> codes = CodesOfTheTable();
  codes.erase(std::find(codes.begin(), codes.end(), "THA"));
  ExpectTextsFit(codes, L"text_widths.txt");
}

TEST(LanguageTextsTest, EveryThaiTextFitsItsControl) {
  if (vardel::testing::DialogFontHasThai()) {
    ExpectTextsFit({"THA"}, L"text_widths_THA.txt");
  } else {
    ASSERT_FALSE(vardel::testing::IsThaiFontChild()) << "the replaced Tahoma has no Thai letters";
    EXPECT_EQ(vardel::testing::RunWithThaiDialogFont(L"LanguageTextsTest.EveryThaiTextFitsItsControl"), 0u);
  }
}

// The settings program's question with the language chosen by "Lang": the texts come from the
// file, the buttons and the message fit, and a screenshot of each is kept.
void MessageDlgTest::QuestionIn(const std::string& code) {
  SCOPED_TRACE(code);
  const std::wstring wideCode = vardel::win::Wide(vardel::FromUtf8(code));
  const std::wstring folder = LanguageFolder().substr(0, LanguageFolder().size() - 3) + wideCode;
  CreateDirectoryW(folder.substr(0, folder.rfind(L'\\')).c_str(), nullptr);
  CreateDirectoryW(folder.c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(std::wstring(vardel::win::Wide(vardel::FromUtf8(LanguageFilePathOf(code)))).c_str(),
                        (folder + L"\\data.xml").c_str(), FALSE));
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, kThemeSettingsKey, L"Lang", REG_SZ, wideCode.c_str(),
                  static_cast<DWORD>((wideCode.size() + 1) * sizeof(wchar_t)));
  CLanguageFile file;
  ASSERT_EQ(LoadLanguageFile(&file, vardel::FromUtf8(LanguageFilePathOf(code))), kSOk);
  StringTableNone none;
  const ProgramLook look;
  CMessageDlg dialog(kProgram, look.texts, look.skin);
  ASSERT_EQ(dialog.SetMessageText(file.GetText(u"MSG_SAVE_CHANGE", 0, &none), 36), kSOk);
  Seen seen;
  bool rtlMessage = false;
  RECT label = {};  // the message label in the dialog's window coordinates
  EXPECT_EQ(RunAndDrive(dialog, &seen, L"settings_question_" + wideCode,
                        [&](HWND d) {
                          HWND message = GetDlgItem(d, kMessageLabelId);
                          rtlMessage = (GetWindowLongPtrW(message, GWL_EXSTYLE) & WS_EX_RTLREADING) != 0;
                          GetWindowRect(message, &label);
                          OffsetRect(&label, -seen.dialogRect.left, -seen.dialogRect.top);
                          Click(d, IDCANCEL);
                        }),
            2);
  // Where the white message starts: at the label's left edge, or for a text that reads from
  // the right, well inside it (the text ends at the right).
  int firstColumn = label.right;
  for (int y = label.top; y < label.bottom && y < seen.capture.height; ++y) {
    for (int x = label.left; x < firstColumn && x < seen.capture.width; ++x) {
      const uint32_t p = seen.capture.At(x, y);
      if (R(p) > 200 && G(p) > 200 && B(p) > 200) firstColumn = x;
    }
  }
  if (code == "ARA" || code == "PER") {
    EXPECT_GT(firstColumn, label.left + (label.right - label.left) / 4);
  } else {
    EXPECT_LT(firstColumn, label.left + 20);
  }
  EXPECT_EQ(seen.message, vardel::win::Wide(file.GetText(u"MSG_SAVE_CHANGE", 0, &none)));
  EXPECT_EQ(seen.ok, vardel::win::Wide(file.GetText(u"OK", 0, &none)));
  EXPECT_EQ(seen.cancel, vardel::win::Wide(file.GetText(u"CANCEL", 0, &none)));
  EXPECT_EQ(rtlMessage, code == "ARA" || code == "PER");
  DeleteFileW((folder + L"\\data.xml").c_str());
  RemoveDirectoryW(folder.c_str());
}

// Thai runs on its own (below): its letters need another dialog font under Wine.
TEST_F(MessageDlgTest, QuestionInEveryLanguage) {
  for (const std::string& code : CodesOfTheTable()) {
    if (code != "THA") QuestionIn(code);
  }
}

TEST_F(MessageDlgTest, QuestionInThai) {
  if (vardel::testing::DialogFontHasThai()) {
    QuestionIn("THA");
  } else {
    ASSERT_FALSE(vardel::testing::IsThaiFontChild()) << "the replaced Tahoma has no Thai letters";
    EXPECT_EQ(vardel::testing::RunWithThaiDialogFont(L"MessageDlgTest.QuestionInThai"), 0u);
  }
}
#endif

}  // namespace
}  // namespace vardel::ui::win
