#pragma once
// Finding and driving the dialogs a test shows, from a thread of the test's own while the
// dialog runs its loop. Every wait is on a condition, with a time-out that only ends a test that
// would otherwise hang.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "common/base/win32/raii.h"

namespace vardel::testing {

constexpr DWORD kWaitMs = 5000;

// Polls condition until it holds; false when timeoutMs passed first.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = kWaitMs);

// Waits until the thread that owns window has handled every message posted to it before this
// call: a marker posted after them must come out of its message loop, and a loop takes a
// message only after it dispatched the one before. Also ends when window is destroyed. False
// when the thread did not get there.
bool WaitForPostedMessages(HWND window, DWORD timeoutMs = kWaitMs);
// Waits for the posted messages as above, then has window and its children paint what is
// invalid on their own thread (a sent WM_PAINT returns only once painted), so that a capture of
// the screen shows the window as it is now. A window of another process: waits until its loop
// answers a sent message instead.
bool WaitForPaint(HWND window, DWORD timeoutMs = kWaitMs);

// The visible dialog (class #32770) of a thread, or null.
HWND FindVisibleDialog(DWORD threadId);
// The visible dialog of a thread that has a control with controlId, or null.
HWND FindDialogWith(DWORD threadId, int controlId);
// Waits for such a dialog and for the messages its start posted; null when none came.
HWND WaitForDialogWith(DWORD threadId, int controlId, DWORD timeoutMs = kWaitMs);

std::wstring Text(HWND dialog, int id);
bool Enabled(HWND dialog, int id);
bool Visible(HWND dialog, int id);
void Click(HWND dialog, int id);
// Posts a key press to target (as the keyboard would) and waits until it was handled.
void Key(HWND target, WPARAM key);

// The keyboard alone, on the control that has the focus on a dialog's thread (the dialog's loop
// sees each key first: Tab, Enter, Esc, accelerators).
HWND FocusOf(DWORD threadId);
void PressKey(DWORD threadId, WPARAM key);
// Alt held with a letter, as the keyboard sends it (WM_SYSCHAR).
void AltKey(DWORD threadId, wchar_t letter);
void TypeChars(DWORD threadId, const wchar_t* text);
// The control ids Tab visits from the focus until it comes back to it (at most 30 steps).
std::vector<int> TabCycle(DWORD threadId);
// The letter after the single "&" of a control's text (0 without one).
wchar_t AcceleratorOf(HWND dialog, int id);

// While it lives, onCreate runs on thread for every dialog window (class #32770) the thread
// creates, before the dialog's WM_INITDIALOG: a message posted to it there comes before any
// timer of the dialog. onCreate returning false refuses the window, so DialogBox fails with -1
// as when the system cannot create it. One hook at a time.
class DialogCreationHook {
 public:
  DialogCreationHook(DWORD thread, std::function<bool(HWND)> onCreate);
  ~DialogCreationHook();
  DialogCreationHook(const DialogCreationHook&) = delete;
  DialogCreationHook& operator=(const DialogCreationHook&) = delete;
  bool Installed() const { return static_cast<bool>(hook_); }

 private:
  vardel::win::UniqueHHook hook_;
};

// A dialog (class #32770) of another process that has a control with controlId and is shown
// (controlId 0: one without any child window, such as a hidden main window, shown or not).
// Looked for first among the windows of the desktop named desktopName (windows of another
// desktop are listed only through it), then among the current desktop's; *onThatDesktop tells
// where it was found.
HWND FindProcessDialog(DWORD pid, int controlId, const wchar_t* desktopName,
                       bool* onThatDesktop = nullptr);
HWND WaitForProcessDialog(DWORD pid, int controlId, const wchar_t* desktopName, DWORD timeoutMs,
                          bool* onThatDesktop = nullptr);

// Selects entry index of a combo box as the user would: the selection and its change notice
// to the dialog (also for a dialog of another process).
void SelectComboEntry(HWND dialog, int comboId, int index);

}  // namespace vardel::testing
