#include <cstdlib>

#include "common/base/win32/raii.h"
#include "component/recording_seams.h"
#include "component/win32/network_filter_choice.h"
#include "component/win32/windows_seams.h"

namespace vardel::component::win {

namespace {

// The first bytes of a file beside the store; empty when it is missing (one attribute query).
std::string ReadSmallFile(const std::wstring& path) {
  if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return {};
  vardel::win::UniqueFileHandle file(::CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, 0, nullptr));
  if (!file) return {};
  char text[32] = {};
  DWORD read = 0;
  if (!::ReadFile(file.get(), text, sizeof text - 1, &read, nullptr)) return {};
  return std::string(text, read);
}

// WinClockSense with the monotonic clock moved back by the seconds in clock-shift.txt, looked
// for on every reading.
class ShiftedClockSense : public WinClockSense {
 public:
  explicit ShiftedClockSense(std::wstring path) : path_(std::move(path)) {}
  int64_t MonotonicMilliseconds() override {
    return WinClockSense::MonotonicMilliseconds() -
           std::strtoll(ReadSmallFile(path_).c_str(), nullptr, 10) * 1000;
  }

 private:
  std::wstring path_;
};

}  // namespace

std::unique_ptr<NetworkFilter> MakeNetworkFilter(const std::wstring& storeFolder) {
  return std::make_unique<RecordingNetworkFilter>(ToUtf8(storeFolder + L"\\network-filter.txt"));
}
std::unique_ptr<ForcedShutdown> MakeForcedShutdown(const std::wstring& storeFolder) {
  return std::make_unique<RecordingForcedShutdown>(
      ToUtf8(storeFolder + L"\\service-shutdown.txt"));
}
std::unique_ptr<SessionNotifier> MakeSessionNotifier(const std::wstring& storeFolder) {
  return std::make_unique<RecordingSessionNotifier>(
      ToUtf8(storeFolder + L"\\session-notices.txt"));
}
std::unique_ptr<ClockSense> MakeClockSense(const std::wstring& storeFolder) {
  return std::make_unique<ShiftedClockSense>(storeFolder + L"\\clock-shift.txt");
}
std::function<void(broker::Caller*)> MakeCallerFilter(const std::wstring& storeFolder) {
  const std::wstring path = storeFolder + L"\\caller-kind.txt";
  return [path](broker::Caller* caller) {
    if (ReadSmallFile(path).rfind("interactive", 0) == 0) {
      caller->kind = broker::CallerKind::kInteractiveUser;
    }
  };
}

}  // namespace vardel::component::win
