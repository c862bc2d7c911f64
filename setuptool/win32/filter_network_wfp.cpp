/*
 * Answers the set-up tool's network requests by passing them to the component's WFP code: provider
 * calls go to free functions, block state and removal to one filter object.
 */
#include "component/win32/wfp_network_filter.h"
#include "setuptool/win32/filter_network.h"

namespace vardel::setuptool::win {
namespace {
class WfpNetwork : public FilterNetwork {
 public:
  HResult InstallProvider(const wchar_t* serviceName) override {
    return component::win::InstallWfpProvider(serviceName);
  }
  HResult IsProviderInstalled(bool* installed) override {
    return component::win::IsWfpProviderInstalled(installed);
  }
  HResult IsBlocked(bool* blocked) override { return filter_.IsBlocked(blocked); }
  HResult RemoveAll() override { return filter_.Remove(); }

 private:
  component::win::WfpNetworkFilter filter_;
};
}  // namespace

// The folder is not used: this side writes no file there.
std::unique_ptr<FilterNetwork> MakeFilterNetwork(const std::wstring&) {
  return std::make_unique<WfpNetwork>();
}
}  // namespace vardel::setuptool::win
