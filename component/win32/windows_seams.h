#pragma once
// The engine's ports on Windows, and where the store lives.
#include <windows.h>

#include <memory>
#include <string>

#include "common/base/win32/raii.h"
#include "component/seams.h"

namespace vardel::component::win {

// The registry key of the component's machine-wide settings. Only administrators may write it
// (HKLM); "StoreFolder" (REG_SZ) points the store elsewhere, which the tests use.
constexpr wchar_t kComponentSettingsKey[] = L"SOFTWARE\\Vardel\\PolicyComponent";
constexpr wchar_t kStoreFolderValue[] = L"StoreFolder";
constexpr wchar_t kStoreFileName[] = L"policy.db";
// The Internet state the service applied (REG_DWORD under the settings key, 1 = off).
constexpr wchar_t kInternetOffValue[] = L"InternetOff";
// The policy service's name in the service control manager.
constexpr wchar_t kServiceName[] = L"VardelPolicy";

// Opens (create: creates) the settings key in the 64-bit registry view, whatever the build: the
// 32-bit component in the programs and the 64-bit service on 64-bit Windows must see the same
// values (a 32-bit process would otherwise be sent to WOW6432Node). On 32-bit Windows the flag
// is ignored.
LSTATUS OpenSettingsKey(REGSAM access, bool create, vardel::win::UniqueHKey* key);

// The store folder: the administrator setting, else %ProgramData%\Vardel.
std::wstring StoreFolder();
// A store folder that is a reparse point (a junction or symbolic link) is refused with this:
// the store and the access list applied to its folder must not end up somewhere else.
constexpr HResult kEStoreFolderLink = static_cast<HResult>(0x800702A9u);  // ERROR_STOPPED_ON_SYMLINK
// kSOk for a plain folder (or none: opening then reports the store missing), kEStoreFolderLink
// for a reparse point.
HResult CheckStoreFolder(const std::wstring& folder);
// Gives the store folder and the files in it the store's owner and access list
// (kStoreFolderDacl): owned by SYSTEM (the service, at every start, so an installation from an
// older version is re-permissioned, its data kept; a missing folder is left missing, and the
// store then reports it) or by administrators (registration, which runs elevated and may not
// give SYSTEM a file, and makes the folder when it is missing). A folder that is a link is
// refused first (the list would land on its target).
HResult SecureStoreFolder(const std::wstring& folder, bool ownedBySystem);
// The store file's path in UTF-8, as SQLite takes it.
std::string StorePathUtf8(const std::wstring& folder);
std::string ToUtf8(const std::wstring& text);

using vardel::win::LastErrorResult;
using vardel::win::UniqueService;

// Enables the shutdown privilege in the process token (held by LocalSystem and, usually, by
// interactive users, but disabled until asked for).
void EnableShutdownPrivilege();

// Opens the policy service with the given rights.
HResult OpenPolicyService(DWORD access, UniqueService* service);

// GetTickCount64 counts through sleep and hibernation; the zone from
// GetDynamicTimeZoneInformation, whose answer tells whether daylight time is in force.
class WinClockSense : public ClockSense {
 public:
  int64_t MonotonicMilliseconds() override;
  TimeZoneState TimeZone() override;
};

// DPAPI, machine scope (the runtime, the settings program and the service run as different
// users and all read the password), with the component's own entropy.
class DpapiProtector : public PasswordProtector {
 public:
  HResult Protect(const std::string& plain, std::string* sealed) override;
  HResult Unprotect(const std::string& sealed, std::string* plain) override;
};

// The policy service through the service control manager.
class ScmServiceControl : public ServiceControl {
 public:
  HResult Start() override;
  HResult Stop() override;
  HResult Query(policy::ServiceStatusRecord* status) override;
};

// The Internet state the service applied, as "InternetOff" (REG_DWORD) under the settings key.
class RegistryInternetState : public InternetStateStore {
 public:
  HResult ReadOff(bool* off) override;
  HResult WriteOff(bool off) override;
};

// The machine actions of this build: the real ones in VardelPolicy.dll, a recorder in the
// test build (component/win32/os_actions_*.cpp).
std::unique_ptr<OsActions> MakeOsActions(const std::wstring& storeFolder);
// The clock sense of this build: WinClockSense in the products (clock_sense_system.cpp). The
// test builds' (clock_sense_shifted.cpp) reads a number of seconds from clock-shift.txt beside
// the store, when that file exists, and takes them off the monotonic clock, so that the wall
// clock looks moved forward by that much (back for a negative number): the Windows tests make
// the component and the service see a clock change that way, without touching the machine's
// clock.
std::unique_ptr<ClockSense> MakeClockSense(const std::wstring& storeFolder);

}  // namespace vardel::component::win
