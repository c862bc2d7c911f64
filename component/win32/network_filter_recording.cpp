#include "component/recording_seams.h"
#include "component/win32/network_filter_choice.h"
#include "component/win32/windows_seams.h"

namespace vardel::component::win {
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
}  // namespace vardel::component::win
