#pragma once
// CWickmereDlg: the runtime's hidden main window (template 102). It is never shown; it runs the
// tick loop on its two timers (1000 every 30 s: accounting; 1004 every second: the clock
// check), shows the lock-screen dialogs through the lock sequence and keeps the notification
// area's icon, whose tooltip tells the time left today. The window's end is the runtime's, and
// only the runtime decides it: nothing that ends a dialog (WM_CLOSE, IDOK, IDCANCEL, SC_CLOSE,
// Esc, WM_QUIT) ends this one.
#include <windows.h>

#include <optional>

#include "common/base/win32/raii.h"
#include "common/base/win32/single_instance.h"
#include "kit/win32/dialog_sk.h"
#include "runtime/tick_loop.h"
#include "runtime/win32/lock_desktop.h"

namespace vardel::runtime::win {

// The notification-area icon of the normal mode: the theme's icon and the time left today. It
// has no commands: nothing in it ends or pauses enforcement.
class TrayIcon {
 public:
  ~TrayIcon() { Remove(); }
  // Adds the icon, or updates it when it is there and differs (added again when the shell
  // lost it).
  void Show(HWND window, HICON icon, const WString& tip);
  void Remove();
  // After the shell (re)starts, its icons are gone: the next Show adds it again.
  void Forget() { added_ = false; }

 private:
  HWND window_ = nullptr;
  bool added_ = false;
  HICON icon_ = nullptr;
  WString tip_;
};

class CWickmereDlg : public kit::CDialogSK {
 public:
  // instance: the single-instance guard (or null), which receives this window's handle.
  // sequence: what the entry made for the program (module, clock setter, the runtime session
  // whose tick loop the window runs, texts, skin); it outlives the window. The beat is the
  // window's.
  CWickmereDlg(const LockSequence& sequence, vardel::win::SingleInstance* instance);
  ~CWickmereDlg() override;

  // Runs the window until the runtime itself ends it (after the lock action, or a clock change
  // refused), or the session ends. It is a modeless window with a message loop of its own: the
  // modal loop ends at a WM_QUIT that any process of the session can post, and nothing from
  // outside may end enforcement.
  void Run();

 protected:
  BOOL OnInitDialog() override;
  void OnTimer(UINT_PTR timerId) override;
  INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) override;

 private:
  void Setup();
  // SetTimers kind: 0 the accounting timer, 2 the clock timer, 3 both; a running timer restarts.
  void SetTimers(int kind);
  void KillTimers();
  // Carries out what the tick loop decided, in order: timers, connect error, dialog, end.
  void Apply(const WindowActions& actions);
  void RunUnlockDialog(int32_t minutes);
  void RunClockLock(int32_t kind);
  void UpdateTrayIcon();
  void LoadTipTexts();
  // The program's texts and skin read again before a lock dialog, which shows them.
  void ReadLookAgain();

  TickLoop& loop_;  // the session's
  vardel::win::SingleInstance* instance_;
  LockSequence sequence_;
  vardel::win::UniqueHIcon bigIcon_;
  vardel::win::UniqueHIcon smallIcon_;
  vardel::win::UniqueHIcon trayIcon_;
  int trayIconId_ = 0;
  // The tooltip's texts: the language file's, else the string table's (read at the start).
  WString tipTimeLeft_;
  WString tipNoLimit_;
  UINT taskbarCreated_ = 0;
  TrayIcon tray_;
  UINT_PTR tickTimer_ = 0;
  UINT_PTR clockTimer_ = 0;
  bool ended_ = false;  // the runtime decided to end: Run leaves its loop
};

}  // namespace vardel::runtime::win
