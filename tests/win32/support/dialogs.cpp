#include "tests/win32/support/dialogs.h"

#include <string>

namespace vardel::testing {

HWND FindVisibleDialog(DWORD threadId) {
  HWND found = nullptr;
  EnumThreadWindows(
      threadId,
      [](HWND hwnd, LPARAM param) -> BOOL {
        wchar_t name[32] = {};
        GetClassNameW(hwnd, name, 32);
        if (std::wstring(name) == L"#32770" && IsWindowVisible(hwnd)) {
          *reinterpret_cast<HWND*>(param) = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

HWND FindDialogWith(DWORD threadId, int controlId) {
  struct Search {
    int id;
    HWND found;
  } search{controlId, nullptr};
  EnumThreadWindows(
      threadId,
      [](HWND hwnd, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        wchar_t name[32] = {};
        GetClassNameW(hwnd, name, 32);
        if (std::wstring(name) == L"#32770" && IsWindowVisible(hwnd) && GetDlgItem(hwnd, s->id)) {
          s->found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitForDialogWith(DWORD threadId, int controlId) {
  for (int i = 0; i < 200; ++i) {
    if (HWND hwnd = FindDialogWith(threadId, controlId)) return hwnd;
    Sleep(25);
  }
  return nullptr;
}

}  // namespace vardel::testing
