/*
 * Puts the test package on the machine once per test process, takes it off at the end, and answers
 * the tests' questions about the service, files and processes by asking Windows afresh on each
 * call. Set-up first clears a leftover package, then runs the setup silently and compares the
 * service's registered program before a test can run. Processes are matched by full image path, so
 * a namesake in another folder does not count. Lookups that fail answer empty, 0 or false instead
 * of failing the test themselves.
 */
#include "tests/win32/installer/installed_package.h"

#include <shlobj.h>
#include <tlhelp32.h>

#include <chrono>

#include "common/base/win32/raii.h"
#include "tests/win32/support/programs.h"

namespace vardel::testing {
namespace {

constexpr wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vardel";
constexpr wchar_t kPolicyServiceKey[] = L"SYSTEM\\CurrentControlSet\\services\\VardelPolicy";

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
  win::UniqueCoTaskPtr<wchar_t> path;
  std::wstring result;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, path.put()))) result = path.get();
  return result;
}

bool KeyExists(const wchar_t* key) {
  win::UniqueHKey h;
  return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, h.put()) == ERROR_SUCCESS;
}

std::wstring ServiceImagePath() {
  wchar_t buffer[1024] = {};
  DWORD size = sizeof buffer;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kPolicyServiceKey, L"ImagePath", RRF_RT_REG_SZ, nullptr,
                     buffer, &size) != ERROR_SUCCESS) {
    return L"<none>";
  }
  return buffer;
}

}  // namespace

std::wstring InstallDir() { return KnownFolder(FOLDERID_ProgramFiles) + L"\\Vardel"; }
std::wstring StoreDir() { return KnownFolder(FOLDERID_ProgramData) + L"\\Vardel"; }
std::wstring StartMenuDir() { return KnownFolder(FOLDERID_CommonPrograms) + L"\\Vardel"; }

bool Exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The condition is asked before the clock is read, so it is asked at least once even with 0
// seconds, and a slow condition can stretch the wait past the limit.
bool WaitFor(const std::function<bool()>& done, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    ::Sleep(200);
  }
  return true;
}

DWORD PolicyServiceState() {
  const win::UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return 0;
  const win::UniqueService service(
      ::OpenServiceW(manager.get(), L"VardelPolicy", SERVICE_QUERY_STATUS));
  SERVICE_STATUS status{};
  // 0 is no real service state (they start at 1), so it can stand for a service that could not be
  // opened or queried.
  return service && ::QueryServiceStatus(service.get(), &status) ? status.dwCurrentState : 0;
}

bool SendControl(DWORD control) {
  const win::UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return false;
  const win::UniqueService service(
      ::OpenServiceW(manager.get(), L"VardelPolicy", SERVICE_USER_DEFINED_CONTROL));
  // The access right asked for above covers only control codes 128 to 255; 200 and 201 fall in
  // that range.
  SERVICE_STATUS status{};
  return service && ::ControlService(service.get(), control, &status);
}

std::vector<DWORD> ProcessesOf(const std::wstring& image) {
  std::vector<DWORD> found;
  const win::UniqueSnapshot snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    const win::UniqueHandle process(
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    // A process that has ended since the snapshot, or that refuses access, is skipped.
    if (!process) continue;
    wchar_t path[MAX_PATH] = {};
    // The call overwrites size with the length of the path, so it is set again for each process.
    DWORD size = MAX_PATH;
    if (::QueryFullProcessImageNameW(process.get(), 0, path, &size) &&
        ::lstrcmpiW(path, image.c_str()) == 0) {
      found.push_back(entry.th32ProcessID);
    }
  }
  return found;
}

DWORD ProcessOf(const std::wstring& image) {
  const std::vector<DWORD> found = ProcessesOf(image);
  return found.empty() ? 0 : found.front();
}

bool HasModule(DWORD pid, const std::wstring& file) {
  const win::UniqueSnapshot snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid));
  if (!snapshot) return false;
  MODULEENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Module32FirstW(snapshot.get(), &entry); more;
       more = ::Module32NextW(snapshot.get(), &entry)) {
    if (::lstrcmpiW(entry.szExePath, file.c_str()) == 0) return true;
  }
  return false;
}

// The uninstaller copies itself to the temporary folder, starts the copy and ends at once; the
// copy's end shows in the uninstall key and the program folder going away.
bool RunUninstallerAndWait() {
  const std::wstring uninstaller = InstallDir() + L"\\uninstall.exe";
  if (!Exists(uninstaller)) return true;
  if (RunProgram(L"\"" + uninstaller + L"\" /S") != 0) return false;
  // The exit code above tells only of the first process, hence the wait for both traces to go.
  return WaitFor([] { return !KeyExists(kUninstallKey) && !Exists(InstallDir()); }, 60);
}

void InstalledPackage::SetUp() {
  ASSERT_TRUE(RunUninstallerAndWait()) << "a package left by an earlier run stays";
  ASSERT_EQ(RunProgram(L"\"" + setup_ + L"\" /S"), 0u);
  // Safety: the service installed is the recording build, which never blocks the network.
  ASSERT_EQ(ServiceImagePath(), L"\"" + InstallDir() + L"\\VardelPolicyServiceTest.exe\"");
}

// The result is dropped here: a package that stays is met by the next run's SetUp.
void InstalledPackage::TearDown() { RunUninstallerAndWait(); }

}  // namespace vardel::testing
