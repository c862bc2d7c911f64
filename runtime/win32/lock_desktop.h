#pragma once
// The lock sequence: every warning, lock and clock-change lock runs its lock-screen dialog on a
// thread of its own, bound to the desktop "Vardel Desktop" that is created for it and switched
// to as the input desktop; the main thread waits for that thread without a time-out, switches
// back to the user's desktop and closes both desktop handles. When the lock desktop cannot be
// set up the caller runs the same dialog on the current desktop. While it waits, the caller
// beats (LockSequence::beat).
//
// Each thread gets its own copy of the request. It answers through the block the caller handed
// it: the thread writes how its dialog ended, and the caller reads that after the wait. Nothing
// is posted to the hidden window, so no other process can forge a result.
#include <windows.h>

#include <cstdint>

#include "common/ui/skin.h"
#include "common/ui/text_service.h"
#include "runtime/runtime_session.h"
#include "runtime/usage_tracker.h"
#include "runtime/wickmere_rules.h"

namespace vardel::runtime::win {

constexpr wchar_t kLockDesktopName[] = L"Vardel Desktop";

// Sets the system clock (SetLocalTime). The product's setter enables the system-time privilege
// where the process token holds it; the test flavour of the program records each time asked
// for instead. Failures are the caller's to ignore.
class LocalTimeSetter {
 public:
  virtual ~LocalTimeSetter() = default;
  virtual bool Set(const SYSTEMTIME& local) = 0;
};
// This build's setter (runtime/win32/local_time_setter_*.cpp, chosen when the program links).
LocalTimeSetter& BuildLocalTimeSetter();

// What a lock-screen dialog thread is given, copied whole into the thread.
struct LockRequest {
  HWND ownerWindow = nullptr;  // the hidden main window; null for clock and service checks
  HDESK desktop = nullptr;     // the lock desktop
  bool useDesktop = false;     // the thread binds itself to desktop before its dialog
  bool isWarning = false;      // minutes > 0
  int32_t minutes = 0;         // 0 for a lock, 15 or 1 for a warning
  int32_t clockKind = 0;       // clock-change lock: 0 or 2
  bool clockInfoValid = false;
  SYSTEMTIME recordedTime = {};  // the session's last recorded time (zero: not a valid date)
  SYSTEMTIME detectedTime = {};  // local time when the clock change was handled
};

// The environment of the lock sequence.
// What the program's entry made once (the component factory, the clock, the machine, the clock
// setter, the texts and the skin) and the lock dialogs use: they make none of their own. The
// hidden window reads the texts and the skin again before each dialog, so that a language or
// theme chosen meanwhile shows.
struct LockSequence {
  HINSTANCE module = nullptr;  // the dialogs' templates, images and strings
  LocalTimeSetter* setter = nullptr;
  // The component, the clock (local time and the C library's conversions), the machine and the
  // hidden window's tracker, whose session time the clock lock reads.
  RuntimeSession* session = nullptr;
  ui::TextService* texts = nullptr;
  ui::Skin* skin = nullptr;
  // Called every accounting period (30 s) while the caller waits for a dialog: the runtime's
  // beat to the policy service, which would otherwise take a runtime showing a lock for longer
  // than its silence limit for a frozen one. None in the service check.
  void (*beat)() = nullptr;
};

// The warning (minutes 15 or 1) or lock (0) dialog on the lock desktop. 0, or the Win32 error
// of the desktop set-up (the dialog did not run; outcome is untouched) or of the switch back
// (the dialog ran; outcome holds its result).
uint32_t ShowOnLockDesktop(const LockSequence& seq, HWND owner, int32_t minutes,
                           LockDialogOutcome* outcome);
void ShowOnCurrentDesktop(const LockSequence& seq, HWND owner, int32_t minutes,
                          LockDialogOutcome* outcome);

// The clock-change lock of kind 0 or 2: the clock put back to the session's last recorded time,
// the wrong-time dialog, and after the password the clock set to the detected time plus the
// seconds the dialog was open. 0, or the Win32 error of the desktop set-up or the switch back;
// a clock information that cannot be filled (the session time cannot be read) switches back,
// closes both desktops and answers ERROR_INVALID_DATA with end kNotShown, so that the caller
// tries the current desktop, which fills it again.
uint32_t ClockLockOnLockDesktop(const LockSequence& seq, int32_t kind, ClockLockEnd* end);
void ClockLockOnCurrentDesktop(const LockSequence& seq, int32_t kind, ClockLockEnd* end);

// The start-up service check's lock: the wrong-time dialog on the lock desktop that starts the
// policy service when its countdown ends. True when the dialog ran.
bool ServiceCheckLock(const LockSequence& seq);

}  // namespace vardel::runtime::win
