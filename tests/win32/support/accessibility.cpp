/*
 * Flattens the MSAA object tree under a window into a list of AccessibleControl records and checks
 * or searches that list. Walk goes through the children an object lists, has ReadClient fill in
 * what each child window's own client object says, and recurses into child dialogs.
 * AccessibleTreeReader gets this done on the window's thread: from another thread it sends a
 * message carrying a pointer to a job, which WalkHook runs there while the sender is blocked.
 */
#include "tests/win32/support/accessibility.h"

#include <oleacc.h>

#include <functional>

#include "kit/win32/accessible.h"

namespace vardel::testing {
namespace {

using vardel::kit::kIidAccessible;

// CHILDID_SELF makes a property call answer for the object itself, not for one of its simple
// elements.
VARIANT Self() {
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  return self;
}

// A null BSTR counts as an empty string; the length comes from the BSTR's own prefix, so embedded
// nulls are kept.
std::wstring StringOf(const vardel::win::Bstr& s) {
  if (s.get() == nullptr) return {};
  return std::wstring(s.get(), SysStringLen(s.get()));
}

// Whatever can't be read stays at its default, so a window without a client object ends up with an
// empty name and role 0.
void ReadClient(HWND hwnd, AccessibleControl* c) {
  vardel::win::ComPtr<IAccessible> client;
  if (FAILED(AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), kIidAccessible,
                                        client.put_void())) ||
      !client) {
    return;
  }
  vardel::win::Bstr text;
  // S_FALSE means there is no such text yet passes SUCCEEDED, hence the comparison with S_OK.
  if (client->get_accName(Self(), text.put()) == S_OK) c->name = StringOf(text);
  if (client->get_accValue(Self(), text.put()) == S_OK) c->value = StringOf(text);
  vardel::win::Variant role;
  // MSAA also allows a role to be a string; only a numeric one is taken.
  if (SUCCEEDED(client->get_accRole(Self(), role.get())) && role->vt == VT_I4) c->role = role->lVal;
  vardel::win::Variant state;
  if (SUCCEEDED(client->get_accState(Self(), state.get())) && state->vt == VT_I4) {
    c->state = state->lVal;
  }
}

void Walk(IAccessible* parent, std::vector<AccessibleControl>* out, int depth) {
  LONG count = 0;
  // The top call has depth 0, so dialogs nested up to depth 4 are listed and anything deeper is
  // cut off.
  if (FAILED(parent->get_accChildCount(&count)) || count <= 0 || depth > 4) return;
  std::vector<VARIANT> children(static_cast<size_t>(count));
  LONG got = 0;
  if (FAILED(AccessibleChildren(parent, 0, count, children.data(), &got))) return;
  // AccessibleChildren may deliver fewer entries than asked for; only the first got are filled.
  for (LONG i = 0; i < got; ++i) {
    vardel::win::Variant child;
    *child.get() = children[static_cast<size_t>(i)];  // taken over: cleared after this pass
    // Simple elements come as VT_I4 and have no object or window of their own, so they are passed
    // over.
    if (child->vt == VT_DISPATCH && child->pdispVal != nullptr) {
      vardel::win::ComPtr<IAccessible> object;
      HWND hwnd = nullptr;
      // A window that is its own root is a top-level window rather than a control within one, and
      // is not recorded.
      if (SUCCEEDED(child->pdispVal->QueryInterface(kIidAccessible, object.put_void())) &&
          SUCCEEDED(WindowFromAccessibleObject(object.get(), &hwnd)) && hwnd != nullptr &&
          hwnd != GetAncestor(hwnd, GA_ROOT)) {
        AccessibleControl c;
        c.window = hwnd;
        c.parent = GetParent(hwnd);
        c.id = GetDlgCtrlID(hwnd);
        wchar_t className[64] = {};
        GetClassNameW(hwnd, className, 64);
        c.className = className;
        const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
        // IsWindowVisible also looks at the ancestors, so a tab stop on a hidden page is not
        // focusable here. A disabled one still counts.
        c.focusable = IsWindowVisible(hwnd) && (style & WS_TABSTOP) != 0;
        ReadClient(hwnd, &c);
        out->push_back(c);
        // A child dialog (a page) lists controls of its own.
        vardel::win::ComPtr<IAccessible> client;
        if (SUCCEEDED(AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT),
                                                 kIidAccessible, client.put_void())) &&
            client && lstrcmpW(className, L"#32770") == 0) {
          Walk(client.get(), out, depth + 1);
        }
      }
    }
  }
}

// Registering the same string yields the same number throughout the session, so sender and hook
// agree without clashing with a control's private messages.
UINT WalkMessage() {
  static const UINT message = RegisterWindowMessageW(L"VardelTestAccessibleWalk");
  return message;
}

// Runs on the receiving thread before the window procedure sees the message. lParam points at a
// function on the sender's stack, which stays alive because the sender waits in SendMessageW.
LRESULT CALLBACK WalkHook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && sent->message == WalkMessage()) {
    (*reinterpret_cast<const std::function<void()>*>(sent->lParam))();
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

std::vector<AccessibleControl> WalkAccessibleTree(HWND window) {
  std::vector<AccessibleControl> out;
  vardel::win::ComPtr<IAccessible> client;
  if (SUCCEEDED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT),
                                           kIidAccessible, client.put_void())) &&
      client) {
    Walk(client.get(), &out, 0);
  }
  return out;
}

std::wstring UnnamedOrRoleless(const std::vector<AccessibleControl>& controls) {
  std::wstring lines;
  for (const AccessibleControl& c : controls) {
    if (!c.focusable) continue;
    // Passing takes both a name and a specific role. A Button with id 7, no name and role 43 gives
    // the line: Button 7: name "", role 43.
    if (!c.name.empty() && c.role != 0 && c.role != ROLE_SYSTEM_CLIENT) continue;
    lines += c.className + L" " + std::to_wstring(c.id) + L": name \"" + c.name + L"\", role " +
             std::to_wstring(c.role) + L"\n";
  }
  return lines;
}

// Ids are unique only within one parent, so both are compared. The result points into controls and
// is valid only as long as that vector is unchanged.
const AccessibleControl* FindAccessible(const std::vector<AccessibleControl>& controls,
                                        HWND parent, int id) {
  for (const AccessibleControl& c : controls) {
    if (c.parent == parent && c.id == id) return &c;
  }
  return nullptr;
}

AccessibleTreeReader::AccessibleTreeReader() : thread_(GetCurrentThreadId()) {
  // No module handle is needed because the hook procedure and the hooked thread belong to this
  // process.
  hook_.reset(SetWindowsHookExW(WH_CALLWNDPROC, WalkHook, nullptr, thread_));
}

AccessibleTreeReader::~AccessibleTreeReader() = default;

std::vector<AccessibleControl> AccessibleTreeReader::Walk(HWND window) const {
  if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
    return WalkAccessibleTree(window);
  }
  std::vector<AccessibleControl> out;
  const std::function<void()> job = [&] { out = WalkAccessibleTree(window); };
  // SendMessageW returns only after the message was handled, which makes it sound to capture out
  // and window by reference. Without the hook nothing runs the job and the list stays empty.
  SendMessageW(window, WalkMessage(), 0, reinterpret_cast<LPARAM>(&job));
  return out;
}

}  // namespace vardel::testing
