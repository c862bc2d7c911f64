// The test builds' clock sense (VardelPolicyTest.dll, VardelPolicyServiceTest.exe): see
// MakeClockSense.
#include <cstdlib>

#include "common/base/win32/raii.h"
#include "component/win32/windows_seams.h"

namespace vardel::component::win {
namespace {

// WinClockSense with the monotonic clock moved back by the seconds in clock-shift.txt. The
// file is looked for on every reading (one attribute query while it is missing).
class ShiftedClockSense : public WinClockSense {
 public:
  explicit ShiftedClockSense(std::wstring path) : path_(std::move(path)) {}
  int64_t MonotonicMilliseconds() override {
    return WinClockSense::MonotonicMilliseconds() - ShiftSeconds() * 1000;
  }

 private:
  int64_t ShiftSeconds() const {
    if (::GetFileAttributesW(path_.c_str()) == INVALID_FILE_ATTRIBUTES) return 0;
    vardel::win::UniqueFileHandle file(::CreateFileW(path_.c_str(), GENERIC_READ,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE |
                                                         FILE_SHARE_DELETE,
                                                     nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return 0;
    char text[32] = {};
    DWORD read = 0;
    if (!::ReadFile(file.get(), text, sizeof text - 1, &read, nullptr)) return 0;
    return std::strtoll(text, nullptr, 10);
  }
  std::wstring path_;
};

}  // namespace

std::unique_ptr<ClockSense> MakeClockSense(const std::wstring& storeFolder) {
  return std::make_unique<ShiftedClockSense>(storeFolder + L"\\clock-shift.txt");
}

}  // namespace vardel::component::win
