// The test package (VardelSetupTest.exe: the recording builds only) installed silently into the
// Wine prefix, checked, and uninstalled. Every test process installs the package into the
// default folder (C:\Program Files\Vardel, a path with blanks) and removes it when it ends.
#include <windows.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/base/text.h"
#include "common/base/win32/raii.h"
#include "common/base/win32/wide.h"
#include "common/policy/records.h"
#include "common/policy/win32/com_policy_component.h"
#include "tests/win32/support/programs.h"

namespace vardel {
namespace {

using testing::HostPath;
using testing::RunProgram;

constexpr wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vardel";
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kPasswordKey[] = L"SOFTWARE\\NORVALE\\VARDEL";
constexpr wchar_t kComponentKey[] = L"SOFTWARE\\Vardel\\PolicyComponent";
constexpr wchar_t kClsidServerKey[] =
    L"Software\\Classes\\CLSID\\{BC606F5F-F67C-4D21-9C94-604CD2068092}\\InprocServer32";
constexpr wchar_t kFilterServiceKey[] = L"SYSTEM\\CurrentControlSet\\services\\OrvNdisMcs";
constexpr wchar_t kPolicyServiceKey[] = L"SYSTEM\\CurrentControlSet\\services\\VardelPolicy";

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::wstring result;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path))) result = path;
  ::CoTaskMemFree(path);
  return result;
}

std::wstring InstallDir() { return KnownFolder(FOLDERID_ProgramFiles) + L"\\Vardel"; }
std::wstring StoreDir() { return KnownFolder(FOLDERID_ProgramData) + L"\\Vardel"; }
std::wstring StartMenuDir() { return KnownFolder(FOLDERID_CommonPrograms) + L"\\Vardel"; }

bool Exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool KeyExists(const wchar_t* key) {
  HKEY h = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  ::RegCloseKey(h);
  return true;
}

std::wstring ReadString(const wchar_t* key, const wchar_t* name) {
  wchar_t buffer[1024] = {};
  DWORD size = sizeof buffer;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
      ERROR_SUCCESS) {
    return L"<none>";
  }
  return buffer;
}

bool ValueExists(const wchar_t* key, const wchar_t* name) {
  return ::RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_ANY, nullptr, nullptr, nullptr) ==
         ERROR_SUCCESS;
}

bool WaitFor(const std::function<bool()>& done, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    ::Sleep(200);
  }
  return true;
}

DWORD PolicyServiceState() {
  SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return 0;
  DWORD state = 0;
  if (SC_HANDLE service = ::OpenServiceW(manager, L"VardelPolicy", SERVICE_QUERY_STATUS)) {
    SERVICE_STATUS status{};
    if (::QueryServiceStatus(service, &status)) state = status.dwCurrentState;
    ::CloseServiceHandle(service);
  }
  ::CloseServiceHandle(manager);
  return state;
}

bool SendControl(DWORD control) {
  SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service =
      manager ? ::OpenServiceW(manager, L"VardelPolicy", SERVICE_USER_DEFINED_CONTROL) : nullptr;
  SERVICE_STATUS status{};
  const bool ok = service && ::ControlService(service, control, &status);
  if (service) ::CloseServiceHandle(service);
  if (manager) ::CloseServiceHandle(manager);
  return ok;
}

// The id of a running process started from this file, 0 when none runs.
DWORD ProcessOf(const std::wstring& image) {
  DWORD found = 0;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more && !found;
       more = ::Process32NextW(snapshot, &entry)) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (!process) continue;
    wchar_t path[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    if (::QueryFullProcessImageNameW(process, 0, path, &size) && ::lstrcmpiW(path, image.c_str()) == 0) {
      found = entry.th32ProcessID;
    }
    ::CloseHandle(process);
  }
  ::CloseHandle(snapshot);
  return found;
}

#if defined(VARDEL_PACKS_WICKMERE) || defined(VARDEL_PACKS_BRENMOOR)
// Whether the process has this file loaded.
bool HasModule(DWORD pid, const std::wstring& file) {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  MODULEENTRY32W entry{};
  entry.dwSize = sizeof entry;
  bool found = false;
  for (BOOL more = ::Module32FirstW(snapshot, &entry); more && !found;
       more = ::Module32NextW(snapshot, &entry)) {
    found = ::lstrcmpiW(entry.szExePath, file.c_str()) == 0;
  }
  ::CloseHandle(snapshot);
  return found;
}
#endif

// The uninstaller copies itself to the temporary folder, starts the copy and ends at once; the
// copy's end shows in the uninstall key and the program folder going away.
bool RunUninstallerAndWait() {
  const std::wstring uninstaller = InstallDir() + L"\\uninstall.exe";
  if (!Exists(uninstaller)) return true;
  if (RunProgram(L"\"" + uninstaller + L"\" /S") != 0) return false;
  return WaitFor([] { return !KeyExists(kUninstallKey) && !Exists(InstallDir()); }, 60);
}

class InstalledPackage : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(RunUninstallerAndWait()) << "a package left by an earlier run stays";
    ASSERT_EQ(RunProgram(L"\"" + HostPath(VARDEL_SETUP_TEST) + L"\" /S"), 0u);
    // Safety: the service installed is the recording build, which never blocks the network.
    ASSERT_EQ(ReadString(kPolicyServiceKey, L"ImagePath"),
              L"\"" + InstallDir() + L"\\VardelPolicyServiceTest.exe\"");
  }
  void TearDown() override { RunUninstallerAndWait(); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new InstalledPackage);

TEST(Installer, SilentInstallPutsFilesRegistrationServiceAndLogonCheckInPlace) {
  const std::wstring dir = InstallDir();
  EXPECT_EQ(ReadString(kUninstallKey, L"InstallLocation"), dir);
  std::vector<std::wstring> files = {L"VardelPolicyTest.dll", L"VardelPolicyServiceTest.exe",
                                     L"vardel-admin.exe", L"Quorvane.exe", L"Quorvanex64.exe",
                                     L"uninstall.exe", L"Languages\\ENG\\data.xml",
                                     L"Languages\\CHT\\data.xml"};
#ifdef VARDEL_PACKS_WICKMERE
  files.push_back(L"Wickmere.exe");
#endif
#ifdef VARDEL_PACKS_BRENMOOR
  files.push_back(L"Brenmoor.exe");
  files.push_back(StartMenuDir() + L"\\Vardel Settings.lnk");
  files.push_back(StartMenuDir() + L"\\Uninstall Vardel.lnk");
#endif
  for (const std::wstring& file : files) {
    const std::wstring path = file.find(L':') == std::wstring::npos ? dir + L"\\" + file : file;
    EXPECT_TRUE(Exists(path)) << ToUtf8(win::FromWide(path.c_str()));
  }

  EXPECT_EQ(ReadString(kClsidServerKey, nullptr), dir + L"\\VardelPolicyTest.dll");
  EXPECT_EQ(ReadString(kClsidServerKey, L"ThreadingModel"), L"Both");
  // Started by the installer; it reports "running" once its store is open.
  EXPECT_TRUE(WaitFor([] { return PolicyServiceState() == SERVICE_RUNNING; }, 10));
  HKEY service = nullptr;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPolicyServiceKey, 0, KEY_READ, &service),
            ERROR_SUCCESS);
  DWORD start = 0, size = sizeof start;
  ::RegQueryValueExW(service, L"Start", nullptr, nullptr, reinterpret_cast<BYTE*>(&start), &size);
  ::RegCloseKey(service);
  EXPECT_EQ(start, static_cast<DWORD>(SERVICE_AUTO_START));
  EXPECT_EQ(ReadString(kRunKey, L"Vardel"), L"\"" + dir + L"\\Wickmere.exe\" /rs");
  EXPECT_TRUE(KeyExists(kPasswordKey));
  EXPECT_EQ(ReadString(kPasswordKey, L"ORVWord"), L"<none>");
}

TEST(Installer, ProgramsFromTheInstalledFolderReachTheInstalledComponent) {
  {
    // Left on every path, so that the component DLL does not stay loaded for the uninstall.
    win::ComApartment apartment;
    ASSERT_TRUE(apartment.Initialised());
    win::ComComponentFactory factory;
    std::unique_ptr<policy::PolicyComponent> component;
    ASSERT_EQ(factory.Create(&component), kSOk);
    HMODULE dll = ::GetModuleHandleW(L"VardelPolicyTest.dll");
    ASSERT_NE(dll, nullptr);
    wchar_t loaded[MAX_PATH] = {};
    ::GetModuleFileNameW(dll, loaded, MAX_PATH);
    EXPECT_EQ(::lstrcmpiW(loaded, (InstallDir() + L"\\VardelPolicyTest.dll").c_str()), 0);
    ASSERT_EQ(component->KeepService(), kSOk);
    policy::ServiceStatusRecord status;
    EXPECT_TRUE(WaitFor([&] {
      return component->GetPolicyServiceStatus(&status) == kSOk &&
             status.currentState == policy::kServiceRunning;
    }, 10));
  }
  // The administrator tool reads the store the installed service made.
  EXPECT_EQ(RunProgram(L"\"" + InstallDir() + L"\\vardel-admin.exe\" show"), 0u);
  EXPECT_TRUE(Exists(StoreDir() + L"\\policy.db"));

#ifdef VARDEL_PACKS_WICKMERE
  // The service starts the runtime from the installed folder in the user's session; the
  // runtime creates the installed component.
  const std::wstring runtime = InstallDir() + L"\\Wickmere.exe";
  DWORD pid = 0;
  ASSERT_TRUE(WaitFor([&] { return (pid = ProcessOf(runtime)) != 0; }, 20));
  EXPECT_TRUE(WaitFor([&] { return HasModule(pid, InstallDir() + L"\\VardelPolicyTest.dll"); }, 10));
  // The logon check asks the installed component for the service: running, so it ends at once
  // and shows nothing.
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(RunProgram(L"\"" + runtime + L"\" /rs"), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(4));
#endif
#ifdef VARDEL_PACKS_BRENMOOR
  // The settings program, as the Start-menu entry starts it, creates the installed component
  // and stays up (a failure to reach it would end it with exit code 3).
  std::wstring settings = L"\"" + InstallDir() + L"\\Brenmoor.exe\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(::CreateProcessW(nullptr, settings.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               InstallDir().c_str(), &si, &pi));
  EXPECT_TRUE(WaitFor(
      [&] { return HasModule(pi.dwProcessId, InstallDir() + L"\\VardelPolicyTest.dll"); }, 20));
  ::Sleep(1000);
  DWORD code = 0;
  ::GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  ::TerminateProcess(pi.hProcess, 0);  // the process this test started
  ::WaitForSingleObject(pi.hProcess, 5000);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
#endif
}

// An installation over an earlier one (an update) replaces the programs while they run and keeps
// the family's settings: the store and the settings program's password copy.
TEST(Installer, InstallingAgainKeepsTheStoreAndThePasswordCopy) {
  const std::wstring admin = L"\"" + InstallDir() + L"\\vardel-admin.exe\" ";
  ASSERT_EQ(RunProgram(admin + L"add-account KIDS-PC"), 0u);
  ASSERT_EQ(RunProgram(admin + L"set-limit 1 weekday 90"), 0u);
  HKEY key = nullptr;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPasswordKey, 0, KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  const wchar_t hash[] = L"salted-hash";
  ::RegSetValueExW(key, L"ORVWord", 0, REG_SZ, reinterpret_cast<const BYTE*>(hash), sizeof hash);
  ::RegCloseKey(key);
  ASSERT_TRUE(WaitFor([] { return PolicyServiceState() == SERVICE_RUNNING; }, 10));

  ASSERT_EQ(RunProgram(L"\"" + HostPath(VARDEL_SETUP_TEST) + L"\" /S"), 0u);
  EXPECT_TRUE(WaitFor([] { return PolicyServiceState() == SERVICE_RUNNING; }, 10));
  EXPECT_EQ(ReadString(kPasswordKey, L"ORVWord"), hash);
#ifdef VARDEL_PACKS_WICKMERE
  // The runtime, ended for the update, runs again.
  EXPECT_TRUE(WaitFor([] { return ProcessOf(InstallDir() + L"\\Wickmere.exe") != 0; }, 20));
#endif
  {
    win::ComApartment apartment;
    ASSERT_TRUE(apartment.Initialised());
    win::ComComponentFactory factory;
    std::unique_ptr<policy::PolicyComponent> component;
    ASSERT_EQ(factory.Create(&component), kSOk);
    // The runtime may have taken the account over for this computer's name meanwhile.
    policy::AccountRecord record;
    ASSERT_EQ(component->GetAccount(1, &record), kSOk);
    EXPECT_EQ(record.weekdayMinutes, 90);
  }
}

TEST(Installer, InstalledSetUpToolRegistersTheFilterServiceAndItsUninstallRemovesIt) {
  // The x86_64 settings program starts Quorvane.exe beside itself.
  const std::wstring tool = L"\"" + InstallDir() + L"\\Quorvane.exe\" ";
  ASSERT_EQ(RunProgram(tool + L"/quiet"), 0u);
  EXPECT_EQ(ReadString(kFilterServiceKey, L"Group"), L"NDIS");
  EXPECT_NE(ReadString(kFilterServiceKey, L"ImagePath").find(InstallDir()), std::wstring::npos);
  ASSERT_EQ(RunProgram(tool + L"/uninstall /quiet"), 0u);
  EXPECT_FALSE(KeyExists(kFilterServiceKey));
}

TEST(Installer, SilentUninstallLeavesNothingBehind) {
  // What a family's PC has after some use: the filter set up, the Internet off.
  ASSERT_EQ(RunProgram(L"\"" + InstallDir() + L"\\Quorvanex64.exe\" /quiet"), 0u);
  ASSERT_TRUE(KeyExists(kFilterServiceKey));
#ifdef VARDEL_PACKS_WICKMERE
  ASSERT_TRUE(WaitFor([] { return ProcessOf(InstallDir() + L"\\Wickmere.exe") != 0; }, 20));
#endif
  // Internet off, as the real component asks the service (control 200); the installed service
  // is the recording build.
  ASSERT_TRUE(WaitFor([] { return PolicyServiceState() == SERVICE_RUNNING; }, 10));
  ASSERT_TRUE(SendControl(200));
  ASSERT_TRUE(ValueExists(kComponentKey, L"InternetOff"));

  ASSERT_TRUE(RunUninstallerAndWait());
  EXPECT_FALSE(Exists(InstallDir()));
  EXPECT_FALSE(Exists(StoreDir()));
  EXPECT_FALSE(Exists(StartMenuDir()));
  EXPECT_EQ(PolicyServiceState(), 0u);
  for (const wchar_t* key : {kPolicyServiceKey, kFilterServiceKey, kClsidServerKey, kPasswordKey,
                             kComponentKey, kUninstallKey}) {
    EXPECT_FALSE(KeyExists(key)) << ToUtf8(win::FromWide(key));
  }
  EXPECT_FALSE(ValueExists(kRunKey, L"Vardel"));
  EXPECT_EQ(ProcessOf(InstallDir() + L"\\Wickmere.exe"), 0u);
}

}  // namespace
}  // namespace vardel
