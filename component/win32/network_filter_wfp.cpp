#include "component/win32/network_filter_choice.h"
#include "component/win32/wfp_network_filter.h"

namespace vardel::component::win {
std::unique_ptr<NetworkFilter> MakeNetworkFilter(const std::wstring&) {
  return std::make_unique<WfpNetworkFilter>();
}
}  // namespace vardel::component::win
