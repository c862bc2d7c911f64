/*
 * Builds seams that write to text files in the store folder instead of acting on the machine, and
 * a caller filter steered by a file there. Each factory only picks the file's name.
 */
#include <fstream>
#include <string>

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
std::function<void(broker::Caller*)> MakeCallerFilter(const std::wstring& storeFolder) {
  const std::wstring path = storeFolder + L"\\caller-kind.txt";
  return [path](broker::Caller* caller) {
    std::string kind;
    // Read anew for each caller, so an edit counts from the next one. A missing file leaves kind
    // empty and the caller unchanged.
    std::ifstream(ToUtf8(path)) >> kind;
    if (kind == "interactive") caller->kind = broker::CallerKind::kInteractiveUser;
  };
}

}  // namespace vardel::component::win
