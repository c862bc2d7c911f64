/*
 * Answers the clock and machine questions straight from Win32, keeping no state between calls.
 */
#include "common/base/win32/system.h"

#include <windows.h>

#include <cstring>

#include "common/base/win32/wide.h"

namespace vardel::win {

SysTime SystemClock::LocalNow() {
  SYSTEMTIME st;
  ::GetLocalTime(&st);
  SysTime out;
  static_assert(sizeof(out) == sizeof(st), "SysTime must match SYSTEMTIME");
  std::memcpy(static_cast<void*>(&out), &st, sizeof(st));
  return out;
}

bool SystemMachine::ComputerName(WString* name) {
  wchar_t buffer[260];
  DWORD size = 260;
  // On success size comes back as the name's length without its terminating null, the count
  // FromWide needs.
  if (!::GetComputerNameW(buffer, &size)) return false;
  *name = FromWide(buffer, size);
  return true;
}

Win32Error SystemMachine::LastError() { return static_cast<Win32Error>(::GetLastError()); }

}  // namespace vardel::win
