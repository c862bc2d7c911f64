// The products' clock sense (VardelPolicy.dll, VardelPolicyService.exe): the system's.
#include "component/win32/windows_seams.h"

namespace vardel::component::win {
std::unique_ptr<ClockSense> MakeClockSense(const std::wstring&) {
  return std::make_unique<WinClockSense>();
}
}  // namespace vardel::component::win
