#pragma once
// The service's seams of this build. VardelPolicyService.exe: the WFP filter, a forced shutdown
// through InitiateShutdownW, notices through WTSSendMessageW and each broker caller as its
// token and pipe tell. VardelPolicyServiceTest.exe: recorders that append to
// network-filter.txt, service-shutdown.txt and session-notices.txt beside the store, and, when
// caller-kind.txt beside the store says "interactive", every broker caller taken for an
// interactive user (under Wine every process holds an administrator's token). Both take their
// clock sense from MakeClockSense (windows_seams.h).
#include <functional>
#include <memory>
#include <string>

#include "component/broker_server.h"
#include "component/seams.h"

namespace vardel::component::win {
std::unique_ptr<NetworkFilter> MakeNetworkFilter(const std::wstring& storeFolder);
std::unique_ptr<ForcedShutdown> MakeForcedShutdown(const std::wstring& storeFolder);
std::unique_ptr<SessionNotifier> MakeSessionNotifier(const std::wstring& storeFolder);
// Changes what the pipe told of a broker caller; empty: nothing.
std::function<void(broker::Caller*)> MakeCallerFilter(const std::wstring& storeFolder);
}
