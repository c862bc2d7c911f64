// The real machine actions: shutdown and the Internet through the policy service, which runs
// as LocalSystem, forces the shutdown and owns the network filters (a standard user's runtime
// may not change them itself).
#include <memory>

#include "component/policy_service_core.h"
#include "component/win32/windows_seams.h"

namespace vardel::component::win {

namespace {

// Sends one of the service's custom controls; a service that does not run is started first
// (interactive users may start it), waiting up to five seconds for it to run. A refused control
// fails with the handler's Win32 error (ControlResultToWin32), which comes back as
// HRESULT_FROM_WIN32: a failure of the service's own action shows as 0x8007054F
// (ERROR_INTERNAL_ERROR).
HResult SendServiceControl(DWORD control) {
  UniqueService service;
  HResult hr = OpenPolicyService(
      SERVICE_USER_DEFINED_CONTROL | SERVICE_START | SERVICE_QUERY_STATUS, &service);
  if (Failed(hr)) return hr;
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

class ServiceOsActions : public OsActions {
 public:
  // The service forces the shutdown (kControlShutdown). Without a service that answers, the
  // runtime's own process forces it (EWX_FORCE; interactive users hold the privilege): either
  // way no application can cancel it, and unsaved work in open programs is lost.
  HResult Shutdown() override {
    const HResult hr = SendServiceControl(kControlShutdown);
    if (Succeeded(hr)) return hr;
    EnableShutdownPrivilege();
    if (!::ExitWindowsEx(EWX_SHUTDOWN | EWX_FORCE,
                         SHTDN_REASON_MAJOR_OTHER | SHTDN_REASON_FLAG_PLANNED)) {
      return LastErrorResult();
    }
    return kSOk;
  }

  HResult SetInternetEnabled(bool enabled) override {
    return SendServiceControl(enabled ? kControlEnableInternet : kControlDisableInternet);
  }

  // The service keeps the state it applied in "InternetOff" under the settings key.
  HResult IsInternetEnabled(bool* enabled) override {
    DWORD off = 0;
    DWORD size = sizeof off;
    vardel::win::UniqueHKey key;
    LSTATUS rc = OpenSettingsKey(KEY_QUERY_VALUE, false, &key);
    if (rc == ERROR_SUCCESS) {
      rc = ::RegGetValueW(key.get(), nullptr, kInternetOffValue, RRF_RT_REG_DWORD, nullptr, &off,
                          &size);
    }
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
      return HResultFromWin32(static_cast<Win32Error>(rc));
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
