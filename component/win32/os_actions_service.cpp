// The real machine actions: shutdown through ExitWindowsEx, the Internet through the policy
// service, which runs as LocalSystem and owns the network filters (a standard user's runtime
// may not change them itself).
#include <memory>

#include "common/base/win32/raii.h"
#include "component/policy_service_core.h"
#include "component/win32/windows_seams.h"

namespace vardel::component::win {

namespace {

class ServiceOsActions : public OsActions {
 public:
  HResult Shutdown() override {
    HANDLE rawToken = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                           &rawToken)) {
      vardel::win::UniqueHandle token(rawToken);
      TOKEN_PRIVILEGES tp{};
      tp.PrivilegeCount = 1;
      tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
      if (::LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &tp.Privileges[0].Luid)) {
        ::AdjustTokenPrivileges(token.get(), FALSE, &tp, 0, nullptr, nullptr);
      }
    }
    if (!::ExitWindowsEx(EWX_SHUTDOWN | EWX_FORCEIFHUNG,
                         SHTDN_REASON_MAJOR_OTHER | SHTDN_REASON_FLAG_PLANNED)) {
      return LastErrorResult();
    }
    return kSOk;
  }

  // Sends the control; a service that does not run is started first (interactive users may
  // start it), waiting up to five seconds for it to run. A refused control fails with the
  // handler's Win32 error (ControlResultToWin32), which comes back as HRESULT_FROM_WIN32: a
  // failure of the service's own filter shows as 0x8007054F (ERROR_INTERNAL_ERROR).
  HResult SetInternetEnabled(bool enabled) override {
    UniqueService service;
    HResult hr = OpenPolicyService(
        SERVICE_USER_DEFINED_CONTROL | SERVICE_START | SERVICE_QUERY_STATUS, &service);
    if (Failed(hr)) return hr;
    const DWORD control = enabled ? kControlEnableInternet : kControlDisableInternet;
    SERVICE_STATUS status{};
    if (::ControlService(service.get(), control, &status)) return kSOk;
    hr = LastErrorResult();
    if (::GetLastError() == ERROR_SERVICE_NOT_ACTIVE &&
        (::StartServiceW(service.get(), 0, nullptr) ||
         ::GetLastError() == ERROR_SERVICE_ALREADY_RUNNING)) {
      for (int i = 0; i < 50; ++i) {
        if (::QueryServiceStatus(service.get(), &status) &&
            status.dwCurrentState == SERVICE_RUNNING) {
          break;
        }
        ::Sleep(100);
      }
      hr = ::ControlService(service.get(), control, &status) ? kSOk : LastErrorResult();
    }
    return hr;
  }

  // The service keeps the state it applied in "InternetOff" under the settings key.
  HResult IsInternetEnabled(bool* enabled) override {
    DWORD off = 0;
    DWORD size = sizeof off;
    const LSTATUS rc = ::RegGetValueW(HKEY_LOCAL_MACHINE, kSettingsKey, kInternetOffValue,
                                      RRF_RT_REG_DWORD, nullptr, &off, &size);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
      return HResultFromWin32(static_cast<int32_t>(rc));
    }
    *enabled = rc != ERROR_SUCCESS || off == 0;
    return kSOk;
  }
};

}  // namespace

std::unique_ptr<OsActions> MakeOsActions(const std::wstring&) {
  return std::make_unique<ServiceOsActions>();
}

}  // namespace vardel::component::win
