#pragma once
// Finding the dialogs a test shows.
#include <windows.h>

namespace vardel::testing {

// The visible dialog (class #32770) of a thread, or null.
HWND FindVisibleDialog(DWORD threadId);
// The visible dialog of a thread that has a control with this id, or null.
HWND FindDialogWith(DWORD threadId, int controlId);
// FindDialogWith for up to 5 s.
HWND WaitForDialogWith(DWORD threadId, int controlId);

}  // namespace vardel::testing
