#pragma once
// Reading a window as a screen reader does, through MSAA: from the window's client object down
// the children it lists (AccessibleChildren), and for each child window its own client object's
// name, role, state and value. Wine marshals these objects to no other thread, so the reading
// runs on the window's own thread: directly there, or from a driver thread through a hook that
// the window's thread runs while its dialog loop waits.
#include <windows.h>
#include <oleacc.h>  // the roles and states the tests compare

#include <string>
#include <vector>

#include "common/base/win32/raii.h"

namespace vardel::testing {

struct AccessibleControl {
  HWND window = nullptr;
  HWND parent = nullptr;
  int id = 0;  // the control id in its parent
  std::wstring className;
  bool focusable = false;  // visible and a tab stop
  std::wstring name;
  long role = 0;  // 0: none could be read
  long state = 0;
  std::wstring value;
};

// Every child window the tree reaches from window's client object, in the order listed. Runs on
// window's thread.
std::vector<AccessibleControl> WalkAccessibleTree(HWND window);

// One line per focusable control without a name or without a role of its own (the client role
// is what the platform says of a window it knows nothing about); empty when there is none.
std::wstring UnnamedOrRoleless(const std::vector<AccessibleControl>& controls);

// The control of a walk with parent's control id, or null.
const AccessibleControl* FindAccessible(const std::vector<AccessibleControl>& controls,
                                        HWND parent, int id);

// Installed on a window's thread (before its dialog loop starts); Walk may then be called from
// any thread.
class AccessibleTreeReader {
 public:
  AccessibleTreeReader();
  ~AccessibleTreeReader();
  AccessibleTreeReader(const AccessibleTreeReader&) = delete;
  AccessibleTreeReader& operator=(const AccessibleTreeReader&) = delete;
  std::vector<AccessibleControl> Walk(HWND window) const;

 private:
  DWORD thread_;
  vardel::win::UniqueHHook hook_;
};

}  // namespace vardel::testing
