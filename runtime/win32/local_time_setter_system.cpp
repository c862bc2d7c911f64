// The product's clock setter: SetLocalTime, with the system-time privilege enabled first where
// the process token holds it. A standard user's token does not: the call then fails and the
// lock sequence goes on without the clock change.
#include "common/base/win32/raii.h"
#include "runtime/win32/lock_desktop.h"

namespace vardel::runtime::win {
namespace {

void EnableSystemTimePrivilege() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) return;
  vardel::win::UniqueHandle token(raw);
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueW(nullptr, SE_SYSTEMTIME_NAME, &privileges.Privileges[0].Luid)) return;
  // Succeeds with ERROR_NOT_ALL_ASSIGNED when the token does not hold it: nothing to do then.
  AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
}

class SystemLocalTimeSetter : public LocalTimeSetter {
 public:
  bool Set(const SYSTEMTIME& local) override {
    EnableSystemTimePrivilege();
    return SetLocalTime(&local) != FALSE;
  }
};

}  // namespace

LocalTimeSetter& BuildLocalTimeSetter() {
  static SystemLocalTimeSetter setter;
  return setter;
}

}  // namespace vardel::runtime::win
