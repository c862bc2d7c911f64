// The test package (VardelSetupTest.exe: the recording builds only) installed silently into the
// Wine prefix, checked, and uninstalled (tests/win32/installer/installed_package.h).
#include <windows.h>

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
#include "tests/win32/installer/installed_package.h"
#include "tests/win32/support/programs.h"

namespace vardel {
namespace {

using testing::Exists;
using testing::HasModule;
using testing::HostPath;
using testing::InstallDir;
using testing::InstalledPackage;
using testing::PolicyServiceState;
using testing::ProcessOf;
using testing::RunProgram;
using testing::RunUninstallerAndWait;
using testing::SendControl;
using testing::StartMenuDir;
using testing::StoreDir;
using testing::WaitFor;

constexpr wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vardel";
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kPasswordKey[] = L"SOFTWARE\\NORVALE\\VARDEL";
constexpr wchar_t kComponentKey[] = L"SOFTWARE\\Vardel\\PolicyComponent";
constexpr wchar_t kClsidServerKey[] =
    L"Software\\Classes\\CLSID\\{BC606F5F-F67C-4D21-9C94-604CD2068092}\\InprocServer32";
constexpr wchar_t kFilterServiceKey[] = L"SYSTEM\\CurrentControlSet\\services\\OrvNdisMcs";
constexpr wchar_t kPolicyServiceKey[] = L"SYSTEM\\CurrentControlSet\\services\\VardelPolicy";

bool KeyExists(const wchar_t* key) {
  win::UniqueHKey h;
  return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, h.put()) == ERROR_SUCCESS;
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

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new InstalledPackage(HostPath(VARDEL_SETUP_TEST)));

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
  win::UniqueHKey service;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPolicyServiceKey, 0, KEY_READ, service.put()),
            ERROR_SUCCESS);
  DWORD start = 0, size = sizeof start;
  ::RegQueryValueExW(service.get(), L"Start", nullptr, nullptr, reinterpret_cast<BYTE*>(&start),
                     &size);
  service.reset();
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
  const win::ProcessHandles process(pi);
  EXPECT_TRUE(WaitFor(
      [&] { return HasModule(pi.dwProcessId, InstallDir() + L"\\VardelPolicyTest.dll"); }, 20));
  ::Sleep(1000);
  DWORD code = 0;
  ::GetExitCodeProcess(process.process.get(), &code);
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  ::TerminateProcess(process.process.get(), 0);  // the process this test started
  ::WaitForSingleObject(process.process.get(), 5000);
#endif
}

// An installation over an earlier one (an update) replaces the programs while they run and keeps
// the family's settings: the store and the settings program's password copy.
TEST(Installer, InstallingAgainKeepsTheStoreAndThePasswordCopy) {
  const std::wstring admin = L"\"" + InstallDir() + L"\\vardel-admin.exe\" ";
  ASSERT_EQ(RunProgram(admin + L"add-account KIDS-PC"), 0u);
  ASSERT_EQ(RunProgram(admin + L"set-limit 1 weekday 90"), 0u);
  win::UniqueHKey key;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPasswordKey, 0, KEY_SET_VALUE, key.put()),
            ERROR_SUCCESS);
  const wchar_t hash[] = L"salted-hash";
  ::RegSetValueExW(key.get(), L"ORVWord", 0, REG_SZ, reinterpret_cast<const BYTE*>(hash),
                   sizeof hash);
  key.reset();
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
