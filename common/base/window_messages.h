#pragma once
// The programs' own window messages and timer ids, in one table so that no number is used twice
// and sender and receiver agree. Portable: the numbers are fixed (WM_USER is 0x0400, WM_APP
// 0x8000), so portable models and tests can name them too.

namespace vardel {

constexpr unsigned kWmUser = 0x0400;
constexpr unsigned kWmApp = 0x8000;

// The settings program: its main window and the time-limits page tell each other what changed in
// their settings session (the save itself is the session's; 1527 stays unused).
constexpr unsigned kWmPageModified = kWmUser + 500;     // 1524, page to main window: wParam 1
constexpr unsigned kWmPageSaved = kWmUser + 501;        // 1525, main window to page
constexpr unsigned kWmPageEditable = kWmUser + 502;     // 1526, main window to page: wParam 1/0
// Posted by the settings watcher to its window after a change under the theme settings key.
constexpr unsigned kWmSettingsChanged = kWmUser + 504;  // 1528

// The runtime: a lock-screen dialog's thread to the hidden main window.
constexpr unsigned kWmLockDialogClosed = kWmUser + 600;  // 1624: wParam choice, lParam minutes
constexpr unsigned kWmLockActionDone = kWmUser + 603;    // 1627: the runtime ends
// The runtime's notification-area icon to the hidden main window (the icon has no commands).
constexpr unsigned kWmTrayIcon = kWmUser + 601;          // 1625

// The kit: a control asks its parent to paint the background under it into a DC whose origin
// is the control's top-left corner (wParam HDC, lParam the control's HWND).
constexpr unsigned kWmPaintParentBackground = kWmApp + 0x3A0;

// Timer ids. The runtime's hidden window: the accounting tick and the clock check.
constexpr unsigned kTickTimer = 1000;
constexpr unsigned kClockCheckTimer = 1004;
// The lock-screen dialogs' countdowns: while warning, and in the lock phase.
constexpr unsigned kWarningTimer = 1002;
constexpr unsigned kLockTimer = 1003;
// The settings program's service-progress dialog.
constexpr unsigned kProgressTimer = 2001;

}  // namespace vardel
