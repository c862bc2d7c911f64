#pragma once
// The service's machine actions of this build. VardelPolicyService.exe: the WFP filter and a
// forced shutdown through InitiateShutdownW. VardelPolicyServiceTest.exe: recorders that append
// to network-filter.txt and service-shutdown.txt beside the store.
#include <memory>
#include <string>

#include "component/seams.h"

namespace vardel::component::win {
std::unique_ptr<NetworkFilter> MakeNetworkFilter(const std::wstring& storeFolder);
std::unique_ptr<ForcedShutdown> MakeForcedShutdown(const std::wstring& storeFolder);
}
