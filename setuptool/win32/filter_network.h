#pragma once
// The network side of the set-up tool in this build. Quorvane / Quorvanex64: our WFP provider
// and sublayer (component/win32/wfp_network_filter). QuorvaneTest: a recorder that appends to
// quorvane-network.txt beside the program and never touches the network.
#include <memory>
#include <string>

#include "common/base/status.h"

namespace vardel::setuptool::win {

class FilterNetwork {
 public:
  virtual ~FilterNetwork() = default;
  virtual HResult InstallProvider(const wchar_t* serviceName) = 0;
  virtual HResult IsProviderInstalled(bool* installed) = 0;
  virtual HResult IsBlocked(bool* blocked) = 0;
  // Our filters, then the sublayer and the provider.
  virtual HResult RemoveAll() = 0;
};

std::unique_ptr<FilterNetwork> MakeFilterNetwork(const std::wstring& programFolder);

}  // namespace vardel::setuptool::win
