#pragma once
// The service's seams of this build. VardelPolicyService.exe: the WFP filter, a forced shutdown
// through InitiateShutdownW, notices through WTSSendMessageW, the system's clocks and each
// broker caller as its token and pipe tell. VardelPolicyServiceTest.exe: recorders that append
// to network-filter.txt, service-shutdown.txt and session-notices.txt beside the store; a clock
// sense that reads a number of seconds from clock-shift.txt beside the store, when that file
// exists, and takes them off the monotonic clock, so that the wall clock looks moved forward by
// that much (back for a negative number) -- the Windows tests make the service see a clock
// change that way, without touching the machine's clock; and, when caller-kind.txt beside the
// store says "interactive", every broker caller taken for an interactive user (under Wine every
// process holds an administrator's token).
#include <functional>
#include <memory>
#include <string>

#include "component/broker_server.h"
#include "component/seams.h"

namespace vardel::component::win {
std::unique_ptr<NetworkFilter> MakeNetworkFilter(const std::wstring& storeFolder);
std::unique_ptr<ForcedShutdown> MakeForcedShutdown(const std::wstring& storeFolder);
std::unique_ptr<SessionNotifier> MakeSessionNotifier(const std::wstring& storeFolder);
std::unique_ptr<ClockSense> MakeClockSense(const std::wstring& storeFolder);
// Changes what the pipe told of a broker caller; empty: nothing.
std::function<void(broker::Caller*)> MakeCallerFilter(const std::wstring& storeFolder);
}
