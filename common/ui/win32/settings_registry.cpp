#include "common/ui/win32/settings_registry.h"

#include <cstdio>
#include <vector>

#include "common/base/win32/raii.h"
#include "common/base/win32/wide.h"
#include "common/ui/theme.h"

namespace vardel::ui::win {
namespace {

using vardel::win::UniqueHKey;
using vardel::win::UniqueHandle;

HResult ReadNumber(const wchar_t* name, uint32_t* value) {
  if (value == nullptr) return kEInvalidArg;
  *value = kUnreadThemeValue;
  UniqueHKey key;
  LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kThemeSettingsKey, 0, KEY_QUERY_VALUE, key.put());
  if (error != ERROR_SUCCESS) return HResultFromWin32(static_cast<Win32Error>(error));
  DWORD number = 0;
  DWORD size = sizeof number;
  error = RegQueryValueExW(key.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size);
  if (error != ERROR_SUCCESS) return HResultFromWin32(static_cast<Win32Error>(error));
  *value = number;
  return kSOk;
}

void Say(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

void Say(const char* format, int number) {
  std::printf(format, number);
  std::fflush(stdout);
}

}  // namespace

HResult ReadThemeColor(uint32_t* value) { return ReadNumber(L"Color", value); }
HResult ReadThemeBackdrop(uint32_t* value) { return ReadNumber(L"Bg", value); }

HResult ReadLanguageCode(WString* code) {
  if (code == nullptr) return kEInvalidArg;
  UniqueHKey key;
  LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kThemeSettingsKey, 0, KEY_QUERY_VALUE, key.put());
  if (error != ERROR_SUCCESS) return HResultFromWin32(static_cast<Win32Error>(error));
  DWORD size = 0;
  error = RegQueryValueExW(key.get(), L"Lang", nullptr, nullptr, nullptr, &size);
  if (error != ERROR_SUCCESS) return HResultFromWin32(static_cast<Win32Error>(error));
  // A code is a few letters; a value far larger than that is not one.
  if (size > 1024) return HResultFromWin32(static_cast<Win32Error>(ERROR_INVALID_DATA));
  // Sized in bytes, rounded up to whole units, and one unit more that stays zero: a value of an
  // odd byte length (or without its null) still ends inside the buffer.
  std::vector<wchar_t> buffer((size + sizeof(wchar_t) - 1) / sizeof(wchar_t) + 1, L'\0');
  error = RegQueryValueExW(key.get(), L"Lang", nullptr, nullptr,
                           reinterpret_cast<BYTE*>(buffer.data()), &size);
  if (error != ERROR_SUCCESS) return HResultFromWin32(static_cast<Win32Error>(error));
  *code = vardel::win::FromWide(buffer.data());  // up to the first null; the last unit ends it
  return kSOk;
}

int CurrentThemeColor() {
  uint32_t value = 0;
  const HResult hr = ReadThemeColor(&value);
  return ThemeColorOrDefault(hr, value);
}

int CurrentThemeBackdrop() {
  uint32_t value = 0;
  const HResult hr = ReadThemeBackdrop(&value);
  return ThemeBackdropOrDefault(hr, value);
}

Skin CurrentSkin() { return Skin(CurrentThemeColor(), CurrentThemeBackdrop()); }

void SettingsWatcher::StartSettingsWatcher(HWND window) {
  // A watcher whose thread ended by itself (a failed step) is cleaned up and started afresh.
  if (thread_ && WaitForSingleObject(thread_.get(), 0) == WAIT_OBJECT_0) StopSettingsWatcher();
  if (thread_) return;
  stopEvent_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stopEvent_) {
    Say("Error in CreateEvent (%d).\n", static_cast<int>(GetLastError()));
    return;
  }
  window_ = window;
  run_ = true;
  thread_.reset(CreateThread(nullptr, 0, &SettingsWatcher::ThreadMain, this, 0, nullptr));
  if (!thread_) {
    run_ = false;
    stopEvent_.reset();
  }
}

void SettingsWatcher::StopSettingsWatcher() {
  if (!thread_) return;
  run_ = false;
  SetEvent(stopEvent_.get());
  WaitForSingleObject(thread_.get(), INFINITE);  // the loop only posts, so it cannot wait on us
  thread_.reset();
  if (!vardel::win::CloseNow(stopEvent_)) Say("Error in CloseHandle.\n");
}

DWORD WINAPI SettingsWatcher::ThreadMain(void* self) {
  return static_cast<SettingsWatcher*>(self)->Loop();
}

DWORD SettingsWatcher::Loop() {
  UniqueHKey key;
  LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kThemeSettingsKey, 0, KEY_NOTIFY, key.put());
  if (error != ERROR_SUCCESS) {
    Say("Error in RegOpenKeyEx (%d).\n", static_cast<int>(error));
    return static_cast<DWORD>(error);
  }
  UniqueHandle changed(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!changed) {
    Say("Error in CreateEvent (%d).\n", static_cast<int>(GetLastError()));
    return 0;
  }
  const DWORD filter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES |
                       REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_SECURITY;
  // Armed again before the window is told, so that a value written while the window reads the
  // others (a theme's colour and backdrop are two writes) is reported once more, not lost.
  auto arm = [&]() -> LONG {
    ResetEvent(changed.get());
    const LONG armed = RegNotifyChangeKeyValue(key.get(), TRUE, filter, changed.get(), TRUE);
    if (armed != ERROR_SUCCESS) {
      Say("Error in RegNotifyChangeKeyValue (%d).\n", static_cast<int>(armed));
    }
    return armed;
  };
  if ((error = arm()) != ERROR_SUCCESS) return static_cast<DWORD>(error);
  while (run_) {
    Say("Waiting for a change in the specified key...\n");
    const HANDLE events[2] = {changed.get(), stopEvent_.get()};
    const DWORD wait = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    if (wait == WAIT_OBJECT_0 + 1) break;  // stopped: no change to report
    if (wait != WAIT_OBJECT_0) {
      Say("Error in WaitForSingleObject (%d).\n", static_cast<int>(GetLastError()));
      return 0;
    }
    Say("\nChange has occurred.\n");
    error = arm();
    PostMessageW(window_, kWmSettingsChanged, 0, 0);
    if (error != ERROR_SUCCESS) return static_cast<DWORD>(error);
  }
  return 0;
}

}  // namespace vardel::ui::win
