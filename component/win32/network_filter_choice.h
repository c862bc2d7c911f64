#pragma once
// The service's machine actions of this build. VardelPolicyService.exe: the WFP filter, a
// forced shutdown through InitiateShutdownW and notices through WTSSendMessageW.
// VardelPolicyServiceTest.exe: recorders that append to network-filter.txt,
// service-shutdown.txt and session-notices.txt beside the store.
#include <memory>
#include <string>

#include "component/seams.h"

namespace vardel::component::win {
std::unique_ptr<NetworkFilter> MakeNetworkFilter(const std::wstring& storeFolder);
std::unique_ptr<ForcedShutdown> MakeForcedShutdown(const std::wstring& storeFolder);
std::unique_ptr<SessionNotifier> MakeSessionNotifier(const std::wstring& storeFolder);
}
