#pragma once
// The service's network filter of this build: WFP in VardelPolicyService.exe, a recorder that
// writes network-filter.txt beside the store in the test build.
#include <memory>
#include <string>

#include "component/seams.h"

namespace vardel::component::win {
std::unique_ptr<NetworkFilter> MakeNetworkFilter(const std::wstring& storeFolder);
}
