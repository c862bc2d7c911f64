#pragma once
// Finding the dialogs a test shows.
#include <windows.h>

namespace vardel::testing {

// The visible dialog (class #32770) of a thread, or null.
HWND FindVisibleDialog(DWORD threadId);

}  // namespace vardel::testing
