// CMessageDlg of one program (VARDEL_SETTINGS_PROGRAM picks the settings program's resources and
// profile), shown modally on this thread while a driver thread reads it back, takes screenshots
// and closes it with a key or a click.
#include "common/ui/win32/message_dlg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <thread>

#include "common/base/win32/wide.h"
#include "common/ui/text_keys.h"
#include "common/ui/win32/language_file_reader.h"
#include "common/ui/win32/settings_registry.h"
#include "tests/win32/support/dialogs.h"
#include "tests/win32/support/screenshot.h"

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
    for (int i = 0; i < 200 && hwnd == nullptr; ++i) {
      Sleep(25);
      hwnd = FindVisibleDialog(uiThread);
    }
    if (hwnd == nullptr) return;
    Sleep(400);  // let it paint
    seen->message = ItemText(hwnd, kMessageLabelId);
    seen->ok = ItemText(hwnd, IDOK);
    seen->cancel = ItemText(hwnd, IDCANCEL);
    seen->okVisible = IsWindowVisible(GetDlgItem(hwnd, IDOK)) != FALSE;
    seen->cancelVisible = IsWindowVisible(GetDlgItem(hwnd, IDCANCEL)) != FALSE;
    GetWindowRect(GetDlgItem(hwnd, IDOK), &seen->okRect);
    GetWindowRect(hwnd, &seen->dialogRect);
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(200);
    seen->capture = vardel::testing::CaptureWindow(hwnd);
    const std::wstring folder = vardel::testing::ScreenshotFolder();
    vardel::testing::WritePng(seen->capture, folder + L"\\" + shotName + L".png");
    if (hover) {
      SetCursorPos((seen->okRect.left + seen->okRect.right) / 2, (seen->okRect.top + seen->okRect.bottom) / 2);
      Sleep(400);
      seen->hoverCapture = vardel::testing::CaptureWindow(hwnd);
      vardel::testing::WritePng(seen->hoverCapture, folder + L"\\" + shotName + L"_hover.png");
      SetCursorPos(0, 0);
    }
    end(hwnd);
  });
  const INT_PTR result = dialog.DoModal();
  driver.join();
  return result;
}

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
    HANDLE h = CreateFileW((LanguageFolder() + L"\\data.xml").c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(h, xml.data(), static_cast<DWORD>(xml.size()), &written, nullptr);
    CloseHandle(h);
  }
  static void RemoveLanguageFile() { DeleteFileW((LanguageFolder() + L"\\data.xml").c_str()); }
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
    CMessageDlg dialog(kProgram);
    dialog.SetErrorCode(1, static_cast<HResult>(0x8007052E));
    Seen seen;
    const std::wstring shot = std::wstring(kProgramName) + L"_error_" + c.shot;
    const INT_PTR result = RunAndDrive(dialog, &seen, shot, [](HWND d) { Click(d, IDOK); },
                                       c.color == 2);
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(seen.message.empty());
    EXPECT_NE(seen.message.back(), L'\n');
    EXPECT_EQ(seen.message, vardel::win::Wide(dialog.Model().Message()));
    EXPECT_EQ(seen.ok, L"Ok");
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
  CMessageDlg dialog(kProgram);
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
  CMessageDlg dialog(kProgram);
  dialog.SetErrorCode(1, kEAccessDenied);
  Seen seen;
  EXPECT_EQ(RunAndDrive(dialog, &seen, std::wstring(kProgramName) + L"_language_file",
                        [](HWND d) { PressKey(d, VK_RETURN); }),
            1);
  EXPECT_EQ(seen.ok, L"Ok");
  EXPECT_EQ(seen.cancel, L"Abbrechen");
}

#ifdef VARDEL_SETTINGS_PROGRAM
TEST_F(MessageDlgTest, QuestionShowsBothButtons) {
  SetColor(1);
  CMessageDlg dialog(kProgram);
  ASSERT_EQ(dialog.SetMessageText(u"Do you want to save the changes?", 36), kSOk);
  Seen seen;
  EXPECT_EQ(RunAndDrive(dialog, &seen, L"settings_question_orange",
                        [](HWND d) { Click(d, IDCANCEL); }),
            2);
  EXPECT_EQ(seen.message, L"Do you want to save the changes?");
  EXPECT_TRUE(seen.okVisible);
  EXPECT_TRUE(seen.cancelVisible);
  EXPECT_EQ(seen.ok, L"Ok");
  EXPECT_EQ(seen.cancel, L"Cancel");
  for (int style : {0, 2, 48}) {
    CMessageDlg other(kProgram);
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
  CMessageDlg dialog(kProgram);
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
  EXPECT_EQ(checked, settings ? 31 : 17);
  EXPECT_EQ(strings.Load(settings ? 1116 : 1106), u"Ok");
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
      HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(number),
                                                 IMAGE_ICON, 32, 32, 0));
      EXPECT_NE(icon, nullptr) << number;
      if (icon) DestroyIcon(icon);
      continue;
    }
    HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(number),
                                                     IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(bitmap, nullptr) << number;
    BITMAP info = {};
    GetObjectW(bitmap, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, width) << number;
    EXPECT_EQ(info.bmHeight, height) << number;
    DeleteObject(bitmap);
  }
  EXPECT_GT(images, 10);
}

TEST(ProgramResourcesTest, LanguageFilesHoldEveryKey) {
  for (const char* code : {"ENG", "CHT", "CHS", "GER"}) {
    const std::string path = std::string(VARDEL_LANGUAGES_DIR) + "/" + code + "/data.xml";
    CLanguageFile file;
    EXPECT_EQ(LoadLanguageFile(&file, vardel::FromUtf8(path)), kSOk) << code;
    for (const TextKey& key : kTextKeys) {
      bool found = false;
      WString text;
      file.Find(key.key, &found, &text);
      EXPECT_TRUE(found && !text.empty()) << code << " " << ToUtf8(key.key);
    }
    EXPECT_EQ(file.Pairs().size(), std::size(kTextKeys)) << code;
  }
}

}  // namespace
}  // namespace vardel::ui::win
