/*
 * Connects the policy engine to Windows: the registry settings, the store folder and its access
 * list, the clock and time zone, DPAPI and the service control manager. The settings key feeds two
 * paths: the location of the store, and the Internet state that is written and later read back.
 * The store path is built in steps, with the folder found first, then checked and secured, then
 * turned into the UTF-8 file path. The service methods share one opener and ask it for just the
 * right they need. Win32 failures mostly come back as HResult values.
 */
#include "component/win32/windows_seams.h"

#include <aclapi.h>
#include <dpapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <vector>

#include "common/base/text.h"
#include "common/base/win32/raii.h"
#include "common/base/win32/wide.h"
#include "component/win32/service_security.h"

namespace vardel::component::win {

using vardel::win::UniqueHKey;

namespace {
// Extra input mixed into the sealing by DPAPI. Protect and Unprotect must pass the same bytes, so
// a changed text makes passwords that are already stored impossible to unseal.
const char kEntropy[] = "Vardel policy component password";
}  // namespace

// Returns nothing, and each failing step just leaves the privilege as it was, so a caller learns
// of it when the shutdown itself is refused.
void EnableShutdownPrivilege() {
  HANDLE rawToken = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                          &rawToken)) {
    return;
  }
  vardel::win::UniqueHandle token(rawToken);
  TOKEN_PRIVILEGES tp{};
  tp.PrivilegeCount = 1;
  tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // The privilege is known by a LUID that is local to the running system, so it is looked up by
  // name rather than written as a constant.
  if (::LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &tp.Privileges[0].Luid)) {
    ::AdjustTokenPrivileges(token.get(), FALSE, &tp, 0, nullptr, nullptr);
  }
}

// The manager handle is needed just for the lookup; the service handle stays valid after it
// closes. The service is left unset on failure, and the error of the failing call is returned.
HResult OpenPolicyService(DWORD access, UniqueService* service) {
  UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return LastErrorResult();
  service->reset(::OpenServiceW(manager.get(), kServiceName, access));
  if (!*service) return LastErrorResult();
  return kSOk;
}

std::string ToUtf8(const std::wstring& text) {
  return vardel::ToUtf8(vardel::win::FromWide(text.data(), text.size()));
}

// The key receives the handle on success alone, so a failed call leaves it as it was. With create,
// a key that exists already is opened and keeps its values.
LSTATUS OpenSettingsKey(REGSAM access, bool create, UniqueHKey* key) {
  HKEY raw = nullptr;
  const REGSAM sam = access | KEY_WOW64_64KEY;
  const LSTATUS rc =
      create ? ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kComponentSettingsKey, 0, nullptr, 0, sam, nullptr,
                                 &raw, nullptr)
             : ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kComponentSettingsKey, 0, sam, &raw);
  if (rc == ERROR_SUCCESS) key->reset(raw);
  return rc;
}

std::wstring StoreFolder() {
  UniqueHKey key;
  if (OpenSettingsKey(KEY_QUERY_VALUE, false, &key) == ERROR_SUCCESS) {
    wchar_t buffer[MAX_PATH + 1] = {};
    // One character is held back from the size, so the zeroed buffer stays terminated even when
    // the registry text was stored without its terminator. A path longer than MAX_PATH characters
    // fails the query, and the default folder is used.
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    if (::RegQueryValueExW(key.get(), kStoreFolderValue, nullptr, &type,
                           reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
        type == REG_SZ && buffer[0] != L'\0') {
      return buffer;
    }
  }
  vardel::win::UniqueCoTaskPtr<wchar_t> programData;
  // Stays in force when the shell cannot name the ProgramData folder, so the function has an
  // answer in each case.
  std::wstring folder = L"C:\\ProgramData";
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, programData.put()))) {
    folder = programData.get();
  }
  return folder + L"\\Vardel";
}

HResult CheckStoreFolder(const std::wstring& folder) {
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return kSOk;
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? kEStoreFolderLink : kSOk;
}

HResult SecureStoreFolder(const std::wstring& folder, bool ownedBySystem) {
  HResult hr = CheckStoreFolder(folder);
  if (Failed(hr)) return hr;
  // The descriptor text is the owner followed by the shared list: SY is LocalSystem, BA the
  // built-in Administrators group.
  const std::wstring sddl = std::wstring(ownedBySystem ? L"O:SY" : L"O:BA") + kStoreFolderDacl;
  vardel::win::UniqueLocal descriptor;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                               descriptor.put(), nullptr)) {
    return LastErrorResult();
  }
  SECURITY_ATTRIBUTES security{sizeof security, descriptor.get(), FALSE};
  if (ownedBySystem) {
    // The service does not make the folder; a missing one counts as success here and there is
    // nothing to secure.
    if (::GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) return kSOk;
  } else if (::CreateDirectoryW(folder.c_str(), &security)) {
    // A folder made just now got owner and list from the descriptor and holds no files yet, so the
    // rest is not needed. One that existed before keeps its old security through CreateDirectoryW
    // and has to go through the steps below.
    return kSOk;
  } else if (::GetLastError() != ERROR_ALREADY_EXISTS) {
    return LastErrorResult();
  }
  // Both pointers will point into the descriptor's own memory, so it must outlive the calls that
  // use them.
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  PSID owner = nullptr;
  if (!::GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted) ||
      !::GetSecurityDescriptorOwner(descriptor.get(), &owner, &defaulted)) {
    return LastErrorResult();
  }
  // The folder's list reaches the files as inherited entries; each file's own entries (the
  // older versions gave users theirs) and its owner are reset.
  DWORD rc = ::SetNamedSecurityInfoW(const_cast<LPWSTR>(folder.c_str()), SE_FILE_OBJECT,
                                     OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                         PROTECTED_DACL_SECURITY_INFORMATION,
                                     owner, nullptr, dacl, nullptr);
  if (rc != ERROR_SUCCESS) return HResultFromWin32(static_cast<Win32Error>(rc));
  // A list without entries, which differs from a null list: null would give everyone full access,
  // while this one grants nothing by itself. Set as unprotected, it leaves the file with just the
  // entries inherited from the folder, which is why the folder is done first.
  ACL empty;
  if (!::InitializeAcl(&empty, sizeof empty, ACL_REVISION)) return LastErrorResult();
  // The database and the side files SQLite may keep next to it, such as policy.db-wal. They can
  // hold the same data, so they need the same protection; those that do not exist now are skipped.
  for (const wchar_t* suffix : {L"", L"-wal", L"-shm", L"-journal"}) {
    std::wstring file = folder + L"\\" + kStoreFileName + suffix;
    if (::GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    rc = ::SetNamedSecurityInfoW(file.data(), SE_FILE_OBJECT,
                                 OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                     UNPROTECTED_DACL_SECURITY_INFORMATION,
                                 owner, nullptr, &empty, nullptr);
    if (rc != ERROR_SUCCESS) return HResultFromWin32(static_cast<Win32Error>(rc));
  }
  return kSOk;
}

std::string StorePathUtf8(const std::wstring& folder) {
  return ToUtf8(folder + L"\\" + kStoreFileName);
}

int64_t WinClockSense::MonotonicMilliseconds() {
  return static_cast<int64_t>(::GetTickCount64());
}

TimeZoneState WinClockSense::TimeZone() {
  DYNAMIC_TIME_ZONE_INFORMATION tz{};
  const DWORD which = ::GetDynamicTimeZoneInformation(&tz);
  TimeZoneState zone;
  // The caller gets a default TimeZoneState, as no field of it has been filled yet.
  if (which == TIME_ZONE_ID_INVALID) return zone;
  // Windows defines bias as UTC minus local time, in minutes. Central Europe has Bias -60,
  // StandardBias 0 and DaylightBias -60, which gives a standard bias of -60 and, in summer, a
  // current bias of -120.
  zone.standardBiasMinutes = static_cast<int32_t>(tz.Bias + tz.StandardBias);
  zone.biasMinutes = which == TIME_ZONE_ID_DAYLIGHT ? static_cast<int32_t>(tz.Bias + tz.DaylightBias)
                                                    : zone.standardBiasMinutes;
  // The key name ("W. Europe Standard Time") is the same in every display language; a zone
  // without one is known by its standard name. Switching the daylight-saving adjustment off
  // moves local time like another zone would.
  const WCHAR* name = tz.TimeZoneKeyName[0] != L'\0' ? tz.TimeZoneKeyName : tz.StandardName;
  // The two arrays differ in size, and the bound keeps wcsnlen inside the chosen one even if its
  // text fills it without a terminator.
  const size_t limit = name == tz.TimeZoneKeyName ? ARRAYSIZE(tz.TimeZoneKeyName)
                                                   : ARRAYSIZE(tz.StandardName);
  zone.id = ToUtf8(std::wstring(name, ::wcsnlen(name, limit)));
  if (tz.DynamicDaylightTimeDisabled) zone.id += " (no daylight saving)";
  return zone;
}

namespace {

// crypt32 is loaded at the first password use rather than with the component: under Wine its
// loading also starts the TLS library, memory every idle runtime would carry. From the system
// folder only.
HMODULE Crypt32() {
  // Runs once, even when several threads arrive together. A failed load is remembered as well:
  // later calls get the same null without another try.
  static const HMODULE module = [] {
    wchar_t folder[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    // When the buffer is too small the function returns the size it needs, so a length of MAX_PATH
    // or more means the folder was not written.
    if (length == 0 || length >= MAX_PATH) return HMODULE{};
    return ::LoadLibraryW((std::wstring(folder, length) + L"\\crypt32.dll").c_str());
  }();
  return module;
}

// Function is the pointer type of the wanted export, taken by the callers with decltype from the
// SDK declaration; that names the type without linking to crypt32. Null means that the library or
// the export is not there.
template <typename Function>
Function Crypt32Function(const char* name) {
  const HMODULE module = Crypt32();
  if (!module) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

}  // namespace

HResult DpapiProtector::Protect(const std::string& plain, std::string* sealed) {
  // DATA_BLOB has no const form, hence the casts; DPAPI just reads its input and entropy.
  DATA_BLOB in{static_cast<DWORD>(plain.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB entropy{sizeof(kEntropy) - 1, reinterpret_cast<BYTE*>(const_cast<char*>(kEntropy))};
  DATA_BLOB out{};
  const auto protect = Crypt32Function<decltype(&::CryptProtectData)>("CryptProtectData");
  if (!protect) return LastErrorResult();
  if (!protect(&in, L"Vardel", &entropy, nullptr, nullptr,
               CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return LastErrorResult();
  }
  const vardel::win::UniqueLocalPtr<BYTE> owned(out.pbData);  // freed also when assign throws
  sealed->assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  return kSOk;
}

HResult DpapiProtector::Unprotect(const std::string& sealed, std::string* plain) {
  DATA_BLOB in{static_cast<DWORD>(sealed.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()))};
  DATA_BLOB entropy{sizeof(kEntropy) - 1, reinterpret_cast<BYTE*>(const_cast<char*>(kEntropy))};
  DATA_BLOB out{};
  const auto unprotect = Crypt32Function<decltype(&::CryptUnprotectData)>("CryptUnprotectData");
  if (!unprotect) return LastErrorResult();
  if (!unprotect(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return LastErrorResult();
  }
  // The plain text is wiped before the memory goes back, also when assign throws.
  const vardel::win::UniqueLocalPtr<BYTE> owned(out.pbData);
  // Declared after the owner of the memory and therefore destroyed before it: the wipe runs first,
  // then the memory is freed. Swapping the two lines would wipe freed memory.
  const vardel::win::ScopeExit wipe([&out] { ::SecureZeroMemory(out.pbData, out.cbData); });
  plain->assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  return kSOk;
}

HResult RegistryInternetState::ReadOff(bool* off) {
  DWORD value = 0;
  DWORD size = sizeof value;
  UniqueHKey key;
  LSTATUS rc = OpenSettingsKey(KEY_QUERY_VALUE, false, &key);
  if (rc == ERROR_SUCCESS) {
    // The type filter makes a value that is not a REG_DWORD an error, so a wrong type is not read
    // as a state.
    rc = ::RegGetValueW(key.get(), nullptr, kInternetOffValue, RRF_RT_REG_DWORD, nullptr, &value,
                        &size);
  }
  // Covers both a missing settings key and a missing value: nothing was ever applied, so the
  // Internet counts as on. Other errors are returned and leave the answer unset.
  if (rc == ERROR_FILE_NOT_FOUND) {
    *off = false;
    return kSOk;
  }
  if (rc != ERROR_SUCCESS) return HResultFromWin32(static_cast<Win32Error>(rc));
  *off = value != 0;
  return kSOk;
}

HResult RegistryInternetState::WriteOff(bool off) {
  UniqueHKey key;
  // Creates the key if need be, so the first write works on a machine without any settings.
  LSTATUS rc = OpenSettingsKey(KEY_SET_VALUE, true, &key);
  if (rc != ERROR_SUCCESS) return HResultFromWin32(static_cast<Win32Error>(rc));
  const DWORD value = off ? 1 : 0;
  rc = ::RegSetValueExW(key.get(), kInternetOffValue, 0, REG_DWORD,
                        reinterpret_cast<const BYTE*>(&value), sizeof value);
  return rc == ERROR_SUCCESS ? kSOk : HResultFromWin32(static_cast<Win32Error>(rc));
}

HResult ScmServiceControl::Start() {
  UniqueService service;
  const HResult hr = OpenPolicyService(SERVICE_START, &service);
  if (Failed(hr)) return hr;
  if (!::StartServiceW(service.get(), 0, nullptr)) {
    // The wanted state is there already, so repeated starts succeed. Success otherwise means the
    // start was accepted; Query tells when the service is running.
    if (::GetLastError() == ERROR_SERVICE_ALREADY_RUNNING) return kSOk;
    return LastErrorResult();
  }
  return kSOk;
}

HResult ScmServiceControl::Stop() {
  UniqueService service;
  const HResult hr = OpenPolicyService(SERVICE_STOP, &service);
  if (Failed(hr)) return hr;
  SERVICE_STATUS status{};
  if (!::ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
    // A stopped service counts as success. After an accepted stop the service may still be
    // shutting down, which Query shows as a pending state.
    if (::GetLastError() == ERROR_SERVICE_NOT_ACTIVE) return kSOk;
    return LastErrorResult();
  }
  return kSOk;
}

HResult ScmServiceControl::Query(policy::ServiceStatusRecord* out) {
  UniqueService service;
  const HResult hr = OpenPolicyService(SERVICE_QUERY_STATUS, &service);
  if (Failed(hr)) return hr;
  SERVICE_STATUS s{};
  if (!::QueryServiceStatus(service.get(), &s)) return LastErrorResult();
  // Filled apart and copied at the end, so the caller's record is untouched when a call fails.
  policy::ServiceStatusRecord r;
  r.serviceType = s.dwServiceType;
  r.currentState = s.dwCurrentState;
  r.controlsAccepted = s.dwControlsAccepted;
  r.win32ExitCode = s.dwWin32ExitCode;
  r.serviceSpecificExitCode = s.dwServiceSpecificExitCode;
  r.checkPoint = s.dwCheckPoint;
  r.waitHint = s.dwWaitHint;
  *out = r;
  return kSOk;
}

}  // namespace vardel::component::win
