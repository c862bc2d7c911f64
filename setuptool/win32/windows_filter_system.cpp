/*
 * Reads and changes the service control manager's entry for OrvNdisMcs and hands the provider,
 * sublayer and filter work to the FilterNetwork it was given. Query gathers what is present, and
 * RegisterService writes the same command line, group, start type and service type that Query
 * compares, so the two must change together. Calls open their own handles and keep nothing between
 * them; the network pointer is borrowed and must outlive the object.
 */
#include "setuptool/win32/windows_filter_system.h"

#include "common/base/win32/raii.h"

#include <windows.h>

#include <vector>

namespace vardel::setuptool::win {

namespace {

constexpr wchar_t kService[] = L"OrvNdisMcs";
constexpr wchar_t kGroup[] = L"NDIS";
constexpr wchar_t kServiceKey[] = L"SYSTEM\\CurrentControlSet\\services\\OrvNdisMcs";

// A zero error code would convert to a success result, so ERROR_INTERNAL_ERROR replaces it. Call
// this before another API call can overwrite the thread's error.
HResult LastError() {
  const DWORD error = ::GetLastError();
  return HResultFromWin32(static_cast<Win32Error>(error ? error : ERROR_INTERNAL_ERROR));
}

}  // namespace

std::wstring ReadServiceGroup() {
  vardel::win::UniqueHKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServiceKey, 0, KEY_QUERY_VALUE, key.put()) !=
      ERROR_SUCCESS) {
    return std::wstring();
  }
  wchar_t buffer[261] = {};
  DWORD type = 0;
  // Offers 520 of the 522 bytes; a longer value makes the query fail and reads as empty.
  DWORD size = sizeof buffer - sizeof(wchar_t);
  const LSTATUS rc = ::RegQueryValueExW(key.get(), L"Group", nullptr, &type,
                                        reinterpret_cast<BYTE*>(buffer), &size);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::wstring();
  return std::wstring(buffer, size / sizeof(wchar_t)).c_str();  // up to the first null
}

HResult WindowsFilterSystem::Query(FilterState* state) {
  // Filled locally, so a failed query leaves the caller's state untouched.
  FilterState s;
  vardel::win::UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return LastError();
  vardel::win::UniqueService service(::OpenServiceW(manager.get(), kService, SERVICE_QUERY_CONFIG));
  if (service) {
    s.serviceRegistered = true;
    // The first call only asks for the size, so its failure is expected; the second call's result
    // counts.
    DWORD needed = 0;
    ::QueryServiceConfigW(service.get(), nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed ? needed : 1);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (!::QueryServiceConfigW(service.get(), config, needed, &needed)) return LastError();
    // The command line must match exactly, quotes included, so a service registered from another
    // folder counts as registered but not configured.
    s.serviceConfigured = ReadServiceGroup() == kGroup && config->lpBinaryPathName &&
                          serviceCommand_ == config->lpBinaryPathName &&
                          config->dwStartType == SERVICE_DEMAND_START &&
                          config->dwServiceType == SERVICE_WIN32_OWN_PROCESS;
  } else if (::GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) {
    // Only a missing service is an ordinary answer; other errors end the query.
    return LastError();
  }
  HResult hr = network_->IsProviderInstalled(&s.providerInstalled);
  if (Failed(hr)) return hr;
  hr = network_->IsBlocked(&s.filtersPresent);
  if (Failed(hr)) return hr;
  *state = s;
  return kSOk;
}

HResult WindowsFilterSystem::RegisterService() {
  vardel::win::UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  if (!manager) return LastError();
  vardel::win::UniqueService created(
      ::CreateServiceW(manager.get(), kService, L"Vardel network filter", SERVICE_QUERY_CONFIG,
                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                       serviceCommand_.c_str(), kGroup, nullptr, nullptr, nullptr, nullptr));
  if (created) return kSOk;
  // A taken name is no failure: the existing entry is rewritten, which also repairs a
  // misconfigured one.
  if (::GetLastError() != ERROR_SERVICE_EXISTS) return LastError();
  vardel::win::UniqueService existing(
      ::OpenServiceW(manager.get(), kService, SERVICE_CHANGE_CONFIG));
  if (!existing) return LastError();
  if (!::ChangeServiceConfigW(existing.get(), SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                              SERVICE_ERROR_NORMAL, serviceCommand_.c_str(), kGroup, nullptr,
                              nullptr, nullptr, nullptr, L"Vardel network filter")) {
    return LastError();
  }
  return kSOk;
}

HResult WindowsFilterSystem::DeleteService() {
  vardel::win::UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return LastError();
  vardel::win::UniqueService service(
      ::OpenServiceW(manager.get(), kService, SERVICE_STOP | DELETE));
  if (!service) {
    // Nothing to delete counts as done, so a removal can be repeated.
    return ::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? kSOk : LastError();
  }
  SERVICE_STATUS status{};
  ::ControlService(service.get(), SERVICE_CONTROL_STOP, &status);  // it runs only briefly
  // The stop's result is ignored, since stopping a service that is not running fails.
  if (!::DeleteService(service.get()) && ::GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) {
    return LastError();
  }
  return kSOk;
}

HResult WindowsFilterSystem::InstallProvider() { return network_->InstallProvider(kService); }

HResult WindowsFilterSystem::RemoveAll() { return network_->RemoveAll(); }

}  // namespace vardel::setuptool::win
