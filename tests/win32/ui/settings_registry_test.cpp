// The settings readers and the watcher against the real key in the test's Wine prefix.
#include "common/ui/win32/settings_registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>

#include "common/ui/language_code.h"
#include "common/ui/theme.h"
#include "common/ui/win32/language_file_reader.h"

namespace vardel::ui::win {
namespace {

// Each test starts and ends without the key, so no value written by one test reaches the next. The
// deletes ignore their result because the key is often absent. An ASSERT_EQ that fails inside a
// helper ends only that helper, and the calling test goes on.
class SettingsKeyTest : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kThemeSettingsKey); }
  void TearDown() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kThemeSettingsKey); }

  static void SetNumber(const wchar_t* name, DWORD value) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kThemeSettingsKey, name, REG_DWORD, &value, sizeof value),
              ERROR_SUCCESS);
  }
  static void SetBytes(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kThemeSettingsKey, name, type, data, size), ERROR_SUCCESS);
  }
};

TEST_F(SettingsKeyTest, NoKeyGivesFailuresAndTheDefaults) {
  // 77 is neither default, so the 4 found afterwards proves that a failed read still writes its
  // output.
  uint32_t color = 77;
  EXPECT_EQ(ReadThemeColor(&color),
            HResultFromWin32(static_cast<vardel::Win32Error>(ERROR_FILE_NOT_FOUND)));
  EXPECT_EQ(color, 4u);
  uint32_t bg = 77;
  EXPECT_EQ(ReadThemeBackdrop(&bg),
            HResultFromWin32(static_cast<vardel::Win32Error>(ERROR_FILE_NOT_FOUND)));
  EXPECT_EQ(bg, 4u);
  // Unlike the two number readers, a failed language read must leave the caller's string as it
  // was.
  WString code = u"keep";
  EXPECT_EQ(ReadLanguageCode(&code),
            HResultFromWin32(static_cast<vardel::Win32Error>(ERROR_FILE_NOT_FOUND)));
  EXPECT_EQ(code, u"keep");
  EXPECT_EQ(CurrentThemeColor(), 0);
  EXPECT_EQ(CurrentThemeBackdrop(), 1);
  EXPECT_EQ(ReadThemeColor(nullptr), kEInvalidArg);
  EXPECT_EQ(ReadThemeBackdrop(nullptr), kEInvalidArg);
  // The runtime then reads Languages\ENG\data.xml beside the program.
  const WString path = LanguageFilePathFor(Program::kRuntime);
  // The expected tail is 22 characters long. Comparing only the tail keeps the test independent of
  // the folder the program runs from.
  EXPECT_EQ(path.substr(path.size() - 22), u"Languages\\ENG\\data.xml");
}

TEST_F(SettingsKeyTest, ValuesAndTheirDefaults) {
  const struct {
    DWORD color, bg;
    // Color 4 gives theme 0 and Bg 2 gives backdrop 1; the other numbers come through unchanged,
    // even 9 and 5.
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
  EXPECT_EQ(ReadThemeColor(&value),
            HResultFromWin32(static_cast<vardel::Win32Error>(ERROR_MORE_DATA)));
  // A result of 0 and not 2 shows that the low half of the overlong value was not used.
  EXPECT_EQ(CurrentThemeColor(), 0);
  // Any type of 4 bytes is taken.
  SetBytes(L"Bg", REG_BINARY, "\0\0\0\0", 4);
  // The last case left Bg at 1, which is also the default, so 0 can only come from these four
  // bytes.
  EXPECT_EQ(CurrentThemeBackdrop(), 0);
}

TEST_F(SettingsKeyTest, LanguageCode) {
  SetBytes(L"Lang", REG_SZ, L"CHT", 8);
  WString code;
  EXPECT_EQ(ReadLanguageCode(&code), kSOk);
  EXPECT_EQ(code, u"CHT");
  // Six bytes are three UTF-16 units, so the two x of the literal are never stored and must not
  // turn up in the result.
  SetBytes(L"Lang", REG_SZ, L"GERxx", 6);  // stored without its null
  EXPECT_EQ(ReadLanguageCode(&code), kSOk);
  EXPECT_EQ(code, u"GER");
  const WString path = LanguageFilePathFor(Program::kSettings);
  EXPECT_EQ(path.substr(path.size() - 22), u"Languages\\GER\\data.xml");
  // Seven characters and the null make 16 bytes. The code becomes a folder name in the path, so
  // this text must give way to ENG and not lead out of Languages.
  SetBytes(L"Lang", REG_SZ, L"..\\..\\x", 16);
  const WString unsafe = LanguageFilePathFor(Program::kRuntime);
  EXPECT_EQ(unsafe.substr(unsafe.size() - 22), u"Languages\\ENG\\data.xml");
}

// Values whose byte length is odd, or that lack their null: the text ends inside the buffer.
TEST_F(SettingsKeyTest, LanguageCodeOfAnOddByteLength) {
  // The bytes are little-endian UTF-16, and a lone last byte counts as a low half with a zero high
  // half. So 1023 bytes of 'A' give 511 units of 0x4141 and then a plain A. Texts with inner nulls
  // need their length spelled out, or std::string would stop at the first null.
  const struct {
    DWORD type;
    std::string bytes;
    WString code;
  } cases[] = {
      {REG_BINARY, "G", u"G"},
      {REG_SZ, std::string("G\0E\0R", 5), u"GER"},
      {REG_SZ, std::string("C\0H\0T\0\0", 7), u"CHT"},
      {REG_BINARY, std::string("E\0N\0G\0", 6), u"ENG"},
      {REG_SZ, std::string(1023, 'A'), WString(511, u'\x4141') + u"A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    SetBytes(L"Lang", c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size()));
    WString code = u"keep";
    EXPECT_EQ(ReadLanguageCode(&code), kSOk);
    EXPECT_EQ(code, c.code);
  }
}

// Counts kWmSettingsChanged arriving at a message-only window within a time.
int PumpChanges(HWND window, DWORD millis) {
  int count = 0;
  const DWORD end = GetTickCount() + millis;
  // The unsigned difference read as signed stays right when the tick count wraps: with end at 5
  // and now at 0xFFFFFFFB, 10 ms are left. The loop runs its full time even after a hit, so a
  // surplus message is counted too.
  while (static_cast<int>(end - GetTickCount()) > 0) {
    MSG msg;
    while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
      if (msg.message == kWmSettingsChanged) ++count;
      DispatchMessageW(&msg);
    }
    // Wakes for a new message or after 20 ms, so the deadline is checked again without spinning.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return count;
}

TEST_F(SettingsKeyTest, WatcherPostsOneMessagePerChangeAndStopsCleanly) {
  // The key must exist before the watcher starts, since without it the watcher ends at once.
  SetNumber(L"Color", 0);
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  {
    // The inner block ends the watcher before its target window is destroyed.
    SettingsWatcher watcher;
    watcher.StartSettingsWatcher(window);
    EXPECT_TRUE(watcher.Running());
    // Shows that starting posts nothing, and gives the watcher time to be waiting before the value
    // changes.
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

// Sends this process's standard output to a file while alive; Text() reads what was written.
class CapturedStdout {
 public:
  CapturedStdout() {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    path_ = std::wstring(folder) + L"vardel_watcher_out.txt";
    // Text still buffered from before would otherwise end up in the file.
    fflush(stdout);
    saved_ = _dup(1);
    const int fd = _wopen(path_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC, _S_IREAD | _S_IWRITE);
    _dup2(fd, 1);
    // Descriptor 1 now keeps the file open by itself.
    _close(fd);
  }
  ~CapturedStdout() { Restore(); }
  // The flush must come before descriptor 1 points back, or buffered text would miss the file.
  // Setting saved_ to -1 makes a later call, such as the destructor's, do nothing.
  void Restore() {
    if (saved_ < 0) return;
    fflush(stdout);
    _dup2(saved_, 1);
    _close(saved_);
    saved_ = -1;
  }
  // Ends the capture first, so that everything written has reached the file before it is read.
  std::string Text() {
    Restore();
    std::string text;
    if (FILE* in = _wfopen(path_.c_str(), L"rb")) {
      char buffer[512];
      size_t n = 0;
      while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
      fclose(in);
    }
    std::string clean;
    for (char c : text) {
      if (c != '\r') clean += c;
    }
    return clean;
  }

 private:
  std::wstring path_;
  int saved_ = -1;
};

TEST_F(SettingsKeyTest, WatcherLines) {
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  {
    CapturedStdout out;
    // Declared after the capture and so destroyed before it: standard output is still redirected
    // while the watcher stops.
    SettingsWatcher watcher;
    watcher.StartSettingsWatcher(window);  // no key: the watcher ends at once
    Sleep(300);
    watcher.StartSettingsWatcher(window);  // ended by itself: started afresh, and fails again
    Sleep(300);
    watcher.StopSettingsWatcher();
    EXPECT_EQ(out.Text(), "Error in RegOpenKeyEx (2).\nError in RegOpenKeyEx (2).\n");
  }
  // Neither failed start may have posted a message.
  EXPECT_EQ(PumpChanges(window, 100), 0);
  SetNumber(L"Color", 1);
  {
    CapturedStdout out;
    SettingsWatcher watcher;
    watcher.StartSettingsWatcher(window);
    Sleep(500);
    SetNumber(L"Color", 2);
    EXPECT_EQ(PumpChanges(window, 1500), 1);
    watcher.StopSettingsWatcher();
    // The second waiting line comes from re-arming after the change; the stop adds no line of its
    // own.
    EXPECT_EQ(out.Text(),
              "Waiting for a change in the specified key...\n\nChange has occurred.\n"
              "Waiting for a change in the specified key...\n");
  }
  DestroyWindow(window);
}

}  // namespace
}  // namespace vardel::ui::win
