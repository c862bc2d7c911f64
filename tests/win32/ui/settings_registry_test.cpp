// The settings readers and the watcher against the real key in the test's Wine prefix.
#include "common/ui/win32/settings_registry.h"

#include <gtest/gtest.h>

#include "common/ui/language_code.h"
#include "common/ui/theme.h"
#include "common/ui/win32/language_file_reader.h"

namespace vardel::ui::win {
namespace {

class SettingsKeyTest : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSettingsKey); }
  void TearDown() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSettingsKey); }

  static void SetNumber(const wchar_t* name, DWORD value) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kSettingsKey, name, REG_DWORD, &value, sizeof value),
              ERROR_SUCCESS);
  }
  static void SetBytes(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kSettingsKey, name, type, data, size), ERROR_SUCCESS);
  }
};

TEST_F(SettingsKeyTest, NoKeyGivesFailuresAndTheDefaults) {
  uint32_t color = 77;
  EXPECT_EQ(ReadThemeColor(&color), HResultFromWin32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(color, 4u);
  uint32_t bg = 77;
  EXPECT_EQ(ReadThemeBackdrop(&bg), HResultFromWin32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(bg, 4u);
  WString code = u"keep";
  EXPECT_EQ(ReadLanguageCode(&code), HResultFromWin32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(code, u"keep");
  EXPECT_EQ(CurrentThemeColor(), 0);
  EXPECT_EQ(CurrentThemeBackdrop(), 1);
  EXPECT_EQ(ReadThemeColor(nullptr), kEInvalidArg);
  EXPECT_EQ(ReadThemeBackdrop(nullptr), kEInvalidArg);
  // The runtime then reads Languages\ENG\data.xml beside the program.
  const WString path = LanguageFilePathFor(Program::kRuntime);
  EXPECT_EQ(path.substr(path.size() - 22), u"Languages\\ENG\\data.xml");
}

TEST_F(SettingsKeyTest, ValuesAndTheirDefaults) {
  const struct {
    DWORD color, bg;
    int theme, backdrop;
  } cases[] = {{4, 2, 0, 1}, {2, 0, 2, 0}, {9, 5, 9, 5}, {3, 1, 3, 1}};
  for (const auto& c : cases) {
    SetNumber(L"Color", c.color);
    SetNumber(L"Bg", c.bg);
    uint32_t value = 0;
    EXPECT_EQ(ReadThemeColor(&value), kSOk);
    EXPECT_EQ(value, c.color);
    EXPECT_EQ(CurrentThemeColor(), c.theme);
    EXPECT_EQ(CurrentThemeBackdrop(), c.backdrop);
  }
  // A value longer than 4 bytes is a failure (ERROR_MORE_DATA), so the default applies.
  const uint64_t wide = 2;
  SetBytes(L"Color", REG_QWORD, &wide, sizeof wide);
  uint32_t value = 0;
  EXPECT_EQ(ReadThemeColor(&value), HResultFromWin32(ERROR_MORE_DATA));
  EXPECT_EQ(CurrentThemeColor(), 0);
  // Any type of 4 bytes is taken.
  SetBytes(L"Bg", REG_BINARY, "\0\0\0\0", 4);
  EXPECT_EQ(CurrentThemeBackdrop(), 0);
}

TEST_F(SettingsKeyTest, LanguageCode) {
  SetBytes(L"Lang", REG_SZ, L"CHT", 8);
  WString code;
  EXPECT_EQ(ReadLanguageCode(&code), kSOk);
  EXPECT_EQ(code, u"CHT");
  SetBytes(L"Lang", REG_SZ, L"GERxx", 6);  // stored without its null
  EXPECT_EQ(ReadLanguageCode(&code), kSOk);
  EXPECT_EQ(code, u"GER");
  const WString path = LanguageFilePathFor(Program::kSettings);
  EXPECT_EQ(path.substr(path.size() - 22), u"Languages\\GER\\data.xml");
  SetBytes(L"Lang", REG_SZ, L"..\\..\\x", 16);
  const WString unsafe = LanguageFilePathFor(Program::kRuntime);
  EXPECT_EQ(unsafe.substr(unsafe.size() - 22), u"Languages\\ENG\\data.xml");
}

// Counts kWmSettingsChanged arriving at a message-only window within a time.
int PumpChanges(HWND window, DWORD millis) {
  int count = 0;
  const DWORD end = GetTickCount() + millis;
  while (static_cast<int>(end - GetTickCount()) > 0) {
    MSG msg;
    while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
      if (msg.message == kWmSettingsChanged) ++count;
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return count;
}

TEST_F(SettingsKeyTest, WatcherPostsOneMessagePerChangeAndStopsCleanly) {
  SetNumber(L"Color", 0);
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  {
    SettingsWatcher watcher;
    watcher.StartSettingsWatcher(window);
    EXPECT_TRUE(watcher.Running());
    EXPECT_EQ(PumpChanges(window, 500), 0);
    SetNumber(L"Color", 2);
    EXPECT_EQ(PumpChanges(window, 1500), 1);
    SetNumber(L"Bg", 0);  // re-armed: the next change is seen as well
    EXPECT_EQ(PumpChanges(window, 1500), 1);
    watcher.StopSettingsWatcher();
    EXPECT_FALSE(watcher.Running());
    watcher.StopSettingsWatcher();  // a second stop does nothing
    SetNumber(L"Color", 3);
    EXPECT_EQ(PumpChanges(window, 500), 0);
    watcher.StartSettingsWatcher(window);  // and it can be started again; the destructor stops it
    EXPECT_TRUE(watcher.Running());
  }
  DestroyWindow(window);
}

}  // namespace
}  // namespace vardel::ui::win
