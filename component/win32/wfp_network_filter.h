#pragma once
// Internet off through the Windows Filtering Platform: hard block filters at the ALE connect
// (outbound) and receive/accept (inbound) layers for IPv4 and IPv6, in a sublayer of our own
// with the highest weight, so that no allow rule of the firewall lets traffic through; loopback
// traffic is permitted by filters of higher weight in the same sublayer. Provider, sublayer
// and filters are persistent (they survive reboots) and have fixed keys, so that Unblock
// deletes exactly our filters and nothing else. Needs administrator rights: the policy service
// (LocalSystem) owns it. Never used by tests.
#include "component/seams.h"

namespace vardel::component::win {

class WfpNetworkFilter : public NetworkFilter {
 public:
  HResult Block() override;
  HResult Unblock() override;
  HResult IsBlocked(bool* blocked) override;
  // The filters, then our sublayer and provider: nothing of ours stays after an uninstall.
  HResult Remove() override;
};

// For the set-up tool: our provider, naming the service that hosts it, and our sublayer,
// without any filter (what is there already stays); and whether both are there.
HResult InstallWfpProvider(const wchar_t* serviceName);
HResult IsWfpProviderInstalled(bool* installed);

}  // namespace vardel::component::win
