/*
 * Finds dialogs, waits for them and feeds them input, mostly from a driver thread while the
 * dialog's own thread runs its loop. WaitUntil polls a condition; WaitForPostedMessages queues a
 * marker behind earlier posted input and waits for a hook to see it taken, and the key helpers end
 * with it so that their effect can be checked at once. The marker flag and the creation callback
 * are globals shared by the whole process, so only one marker wait and one DialogCreationHook may
 * be active at a time.
 */
#include "tests/win32/support/dialogs.h"

#include <atomic>

namespace vardel::testing {

namespace {

const UINT kMarker = RegisterWindowMessageW(L"VardelTestPostedMessagesHandled");
std::atomic<bool> g_markerTaken{false};

LRESULT CALLBACK MarkerHook(int code, WPARAM removed, LPARAM param) {
  const MSG* msg = reinterpret_cast<const MSG*>(param);
  // The hook also fires for peeks that leave the message in the queue; only its removal shows that
  // the loop has got that far.
  if (code == HC_ACTION && removed == PM_REMOVE && msg->message == kMarker) g_markerTaken = true;
  return CallNextHookEx(nullptr, code, removed, param);
}

std::function<bool(HWND)> g_onDialogCreate;

bool IsDialogClass(HWND hwnd) {
  wchar_t name[32] = {};
  GetClassNameW(hwnd, name, 32);
  return std::wstring(name) == L"#32770";
}

// Runs on the creating thread. wParam is a window handle for HCBT_CREATEWND but can be something
// else for other codes, so the code is tested first.
LRESULT CALLBACK DialogCreationProc(int code, WPARAM wParam, LPARAM lParam) {
  HWND created = reinterpret_cast<HWND>(wParam);
  if (code == HCBT_CREATEWND && IsDialogClass(created) && g_onDialogCreate &&
      !g_onDialogCreate(created)) {
    return 1;  // refused: the window is not created
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

bool IsDialog(HWND hwnd) { return IsDialogClass(hwnd) && IsWindowVisible(hwnd); }

}  // namespace

// The condition is tested before the clock, so it gets one try even with a timeout of 0 and a last
// one after the final sleep.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  for (;;) {
    if (condition()) return true;
    if (GetTickCount64() >= end) return false;
    Sleep(5);
  }
}

bool WaitForPostedMessages(HWND window, DWORD timeoutMs) {
  const DWORD thread = GetWindowThreadProcessId(window, nullptr);
  if (thread == 0) return false;
  // The calling thread can't wait for itself to take a marker, so it empties its own queue
  // instead; timeoutMs plays no part here.
  if (thread == GetCurrentThreadId()) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    return true;
  }
  const vardel::win::UniqueHHook hook(
      SetWindowsHookExW(WH_GETMESSAGE, MarkerHook, nullptr, thread));
  if (!hook) return false;
  g_markerTaken = false;
  // A thread message: one posted to the window would be dropped with it if what came before
  // destroys it. A window destroyed meanwhile also ends the wait (its thread may stop taking
  // messages once its dialog ended).
  const bool taken =
      PostThreadMessageW(thread, kMarker, 0, 0) != FALSE &&
      WaitUntil([window] { return g_markerTaken.load() || !IsWindow(window); }, timeoutMs);
  return taken;
}

bool WaitForPaint(HWND window, DWORD timeoutMs) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId()) {
    // No hook reaches another process's thread: a sent message that came back shows its loop
    // running, and the sent WM_PAINT below returns once painted all the same.
    DWORD_PTR ignored = 0;
    const bool answered = SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs,
                                              &ignored) != 0;
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    return answered;
  }
  // Messages already queued may still change what is shown, so they are handled before painting;
  // the second wait covers what the painting itself posted.
  if (!WaitForPostedMessages(window, timeoutMs)) return false;
  RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  return WaitForPostedMessages(window, timeoutMs);
}

HWND FindVisibleDialog(DWORD threadId) {
  HWND found = nullptr;
  EnumThreadWindows(
      threadId,
      [](HWND hwnd, LPARAM param) -> BOOL {
        if (!IsDialog(hwnd)) return TRUE;
        *reinterpret_cast<HWND*>(param) = hwnd;
        // FALSE stops the enumeration at the first match.
        return FALSE;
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
        // GetDlgItem looks at direct children only, so a control on a nested page has to be
        // searched for through that page.
        if (!IsDialog(hwnd) || GetDlgItem(hwnd, s->id) == nullptr) return TRUE;
        s->found = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitForDialogWith(DWORD threadId, int controlId, DWORD timeoutMs) {
  HWND found = nullptr;
  WaitUntil([&] { return (found = FindDialogWith(threadId, controlId)) != nullptr; }, timeoutMs);
  // Lets the dialog finish what it posted to itself while opening. The dialog is returned even if
  // this wait times out.
  if (found != nullptr) WaitForPostedMessages(found, timeoutMs);
  return found;
}

// Text beyond 511 characters is cut off, and a missing control gives an empty string.
std::wstring Text(HWND dialog, int id) {
  wchar_t text[512] = {};
  GetDlgItemTextW(dialog, id, text, 512);
  return text;
}

bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
bool Visible(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }

// Sent, not posted: it returns once the click has been handled. If the click opens a modal dialog,
// the caller is held until that one closes.
void Click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

void Key(HWND target, WPARAM key) {
  PostMessageW(target, WM_KEYDOWN, key, 0);
  // The two top bits of lParam say that the key was down and is now being released.
  PostMessageW(target, WM_KEYUP, key, 0xC0000000);
  WaitForPostedMessages(target);
}

HWND FocusOf(DWORD threadId) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(threadId, &info) ? info.hwndFocus : nullptr;
}

void PressKey(DWORD threadId, WPARAM key) {
  if (HWND target = FocusOf(threadId)) Key(target, key);
}

// Bit 29 of lParam marks Alt as held. WM_SYSCHAR, which the dialog matches against its mnemonics,
// is posted directly. The target is looked up once because the mnemonic may move the focus before
// the release arrives.
void AltKey(DWORD threadId, wchar_t letter) {
  HWND target = FocusOf(threadId);
  if (target == nullptr) return;
  PostMessageW(target, WM_SYSKEYDOWN, VK_MENU, 0x20000000);
  PostMessageW(target, WM_SYSCHAR, letter, 0x20000000);
  PostMessageW(target, WM_KEYUP, VK_MENU, 0xC0000000);
  WaitForPostedMessages(target);
}

void TypeChars(DWORD threadId, const wchar_t* text) {
  HWND target = FocusOf(threadId);
  if (target == nullptr) return;
  for (const wchar_t* c = text; *c; ++c) PostMessageW(target, WM_CHAR, *c, 0);
  WaitForPostedMessages(target);
}

// Collects the ids Tab reaches until the focus is back at the start, which is itself left out:
// starting on 1 with the order 1, 2, 3 gives 2, 3. The limit of 30 ends a cycle that never returns
// to the start.
std::vector<int> TabCycle(DWORD threadId) {
  std::vector<int> ids;
  HWND start = FocusOf(threadId);
  for (int i = 0; i < 30; ++i) {
    PressKey(threadId, VK_TAB);
    HWND now = FocusOf(threadId);
    if (now == start || now == nullptr) break;
    ids.push_back(GetDlgCtrlID(now));
  }
  return ids;
}

// A doubled ampersand is a literal one and is skipped as a pair. In "A&&B&x" the pair at 1 and 2
// is passed over and the one at 4 yields x. The result is 0 without a mnemonic, and a lone
// ampersand at the end is ignored.
wchar_t AcceleratorOf(HWND dialog, int id) {
  const std::wstring text = Text(dialog, id);
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != L'&') continue;
    if (text[i + 1] != L'&') return text[i + 1];
    ++i;
  }
  return 0;
}

DialogCreationHook::DialogCreationHook(DWORD thread, std::function<bool(HWND)> onCreate) {
  // The callback is set before the hook goes in, so the hook can't meet an old or empty one; the
  // destructor undoes the two in reverse order.
  g_onDialogCreate = std::move(onCreate);
  hook_.reset(SetWindowsHookExW(WH_CBT, DialogCreationProc, nullptr, thread));
}

DialogCreationHook::~DialogCreationHook() {
  hook_.reset();
  g_onDialogCreate = nullptr;
}

void SelectComboEntry(HWND dialog, int comboId, int index) {
  HWND combo = GetDlgItem(dialog, comboId);
  SendMessageW(combo, CB_SETCURSEL, index, 0);
  // CB_SETCURSEL sends no CBN_SELCHANGE, so without this the dialog would not learn of the new
  // choice.
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(comboId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

namespace {

struct ProcessSearch {
  DWORD pid;
  int controlId;
  HWND found = nullptr;
};

BOOL CALLBACK VisitProcessWindow(HWND hwnd, LPARAM param) {
  ProcessSearch& s = *reinterpret_cast<ProcessSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != s.pid) return TRUE;
  wchar_t cls[16] = {};
  GetClassNameW(hwnd, cls, 16);
  if (std::wstring(cls) != L"#32770") return TRUE;
  // The style, not IsWindowVisible: Wine answers false for a window of another desktop.
  const bool shown = (GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
  // With a control id, the dialog must be shown and have that control. With id 0, the match is a
  // dialog without any child windows, shown or not.
  if (s.controlId != 0 ? GetDlgItem(hwnd, s.controlId) != nullptr && shown
                       : GetWindow(hwnd, GW_CHILD) == nullptr) {
    s.found = hwnd;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

// Searches the named desktop first and falls back to the calling thread's desktop if the named one
// can't be opened or has no match. onThatDesktop, which may be null, becomes true only for a match
// on the named one.
HWND FindProcessDialog(DWORD pid, int controlId, const wchar_t* desktopName, bool* onThatDesktop) {
  ProcessSearch s{pid, controlId};
  if (onThatDesktop) *onThatDesktop = false;
  if (vardel::win::UniqueHDesk desk{
          OpenDesktopW(desktopName, 0, FALSE, DESKTOP_READOBJECTS | DESKTOP_ENUMERATE)}) {
    EnumDesktopWindows(desk.get(), VisitProcessWindow, reinterpret_cast<LPARAM>(&s));
    desk.reset();
    if (s.found) {
      if (onThatDesktop) *onThatDesktop = true;
      return s.found;
    }
  }
  EnumWindows(VisitProcessWindow, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

HWND WaitForProcessDialog(DWORD pid, int controlId, const wchar_t* desktopName, DWORD timeoutMs,
                          bool* onThatDesktop) {
  HWND found = nullptr;
  // Each round opens the desktop anew, so one created during the wait is found as well.
  WaitUntil([&] {
    return (found = FindProcessDialog(pid, controlId, desktopName, onThatDesktop)) != nullptr;
  }, timeoutMs);
  return found;
}

}  // namespace vardel::testing
