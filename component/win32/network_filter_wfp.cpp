#include <windows.h>

#include "component/win32/network_filter_choice.h"
#include "component/win32/wfp_network_filter.h"
#include "component/win32/windows_seams.h"
#include "component/win32/wts_session_notifier.h"

namespace vardel::component::win {

namespace {
// A shutdown no application can hold up: the force flags close every session's applications
// without asking them (unsaved work in them is lost), with no grace period, so no "apps are
// preventing shutdown" screen with its Cancel is shown. The service runs as LocalSystem, which
// holds the shutdown privilege.
class InitiatedShutdown : public ForcedShutdown {
 public:
  HResult Shutdown() override {
    EnableShutdownPrivilege();
    const DWORD rc = ::InitiateShutdownW(
        nullptr, nullptr, 0,
        SHUTDOWN_POWEROFF | SHUTDOWN_FORCE_OTHERS | SHUTDOWN_FORCE_SELF | SHUTDOWN_GRACE_OVERRIDE,
        SHTDN_REASON_MAJOR_OTHER | SHTDN_REASON_FLAG_PLANNED);
    return rc == ERROR_SUCCESS ? kSOk : HResultFromWin32(static_cast<Win32Error>(rc));
  }
};
}  // namespace

std::unique_ptr<NetworkFilter> MakeNetworkFilter(const std::wstring&) {
  return std::make_unique<WfpNetworkFilter>();
}
std::unique_ptr<ForcedShutdown> MakeForcedShutdown(const std::wstring&) {
  return std::make_unique<InitiatedShutdown>();
}
std::unique_ptr<SessionNotifier> MakeSessionNotifier(const std::wstring&) {
  return std::make_unique<WtsSessionNotifier>();
}
std::function<void(broker::Caller*)> MakeCallerFilter(const std::wstring&) { return {}; }
}  // namespace vardel::component::win
