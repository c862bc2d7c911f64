#pragma once
// The shared theme and language settings under HKLM\SOFTWARE\NORVALE\Corvio, and the watcher
// that tells a window when anything under that key changes.
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "common/base/status.h"
#include "common/base/win32/raii.h"
#include "common/base/text.h"
#include "common/ui/skin.h"

namespace vardel::ui::win {

constexpr wchar_t kThemeSettingsKey[] = L"SOFTWARE\\NORVALE\\Corvio";

// Preset value to 4, then the stored "Color" number. 0 or the folded failure; kEInvalidArg for null.
HResult ReadThemeColor(uint32_t* value);
// Preset value to 4, then the stored "Bg" number.
HResult ReadThemeBackdrop(uint32_t* value);
// The "Lang" string (up to its first null); code unchanged on failure.
HResult ReadLanguageCode(WString* code);

// Theme values with their defaults applied (Color unreadable or 4 -> 0, Bg unreadable or 2 -> 1).
int CurrentThemeColor();
int CurrentThemeBackdrop();
// Both, as the skin the program's windows share.
Skin CurrentSkin();

// One watcher thread that posts kWmSettingsChanged to its window after each change under the key.
// The thread owns its key and change event and alone closes them; stopping signals a stop event
// the thread also waits on, then waits for the thread to end, so no handle is touched by two
// threads. Owned by the window; the destructor stops it.
class SettingsWatcher {
 public:
  SettingsWatcher() = default;
  SettingsWatcher(const SettingsWatcher&) = delete;
  SettingsWatcher& operator=(const SettingsWatcher&) = delete;
  ~SettingsWatcher() { StopSettingsWatcher(); }

  // Starts watching for window. A second start while the thread runs does nothing; after the
  // thread ended by a failure, it starts a new one.
  void StartSettingsWatcher(HWND window);
  // Ends the watcher after its current pass and waits for its thread.
  void StopSettingsWatcher();
  bool Running() const { return static_cast<bool>(thread_); }

 private:
  static DWORD WINAPI ThreadMain(void* self);
  DWORD Loop();

  HWND window_ = nullptr;
  vardel::win::UniqueHandle thread_;
  vardel::win::UniqueHandle stopEvent_;
  std::atomic<bool> run_{false};
};

}  // namespace vardel::ui::win
