/*
 * Starts the set-up tool, waits for it to end and then judges the outcome from the registry, not
 * from the tool. RunInternetOffSetup builds the command line from the module path and the answer
 * of RunsUnderWow64, hands it to RunAndWait, pauses, and returns what IsFilterServiceRegistered
 * finds.
 */
#include "settings/win32/internet_off_setup.h"

#include <vector>

#include "common/base/win32/raii.h"
#include "common/base/win32/wide.h"
#include "settings/setup_tool.h"

namespace vardel::settings::win {

using vardel::win::FromWide;
using vardel::win::Wide;

bool RunsUnderWow64() {
  using IsWow64Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
  HMODULE kernel = GetModuleHandleW(L"kernel32");
  auto fn = kernel ? reinterpret_cast<IsWow64Fn>(
                         reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")))
                   : nullptr;
  BOOL wow64 = FALSE;
  return fn != nullptr && fn(GetCurrentProcess(), &wow64) && wow64;
}

DWORD RunAndWait(const WString& commandLine) {
  if (commandLine.empty()) return ERROR_INVALID_PARAMETER;
  if (commandLine.size() + 1 > kCommandLineUnits) return ERROR_FILENAME_EXCED_RANGE;
  // CreateProcessW may write into its command line, so it gets a local copy instead of the
  // string's own buffer. The zero fill supplies the terminator, for which the size check above
  // reserves one unit.
  wchar_t buffer[kCommandLineUnits] = {};
  commandLine.copy(reinterpret_cast<char16_t*>(buffer), commandLine.size());
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_FORCEOFFFEEDBACK | STARTF_USESTDHANDLES;
  startup.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(nullptr, buffer, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started)) {
    return GetLastError();
  }
  const vardel::win::ProcessHandles process(started);
  WaitForSingleObject(process.process.get(), INFINITE);
  DWORD exitCode = 0;
  // The tool's exit code is read but not passed on: 0 means that the tool ran to its end, whatever
  // it reported.
  return GetExitCodeProcess(process.process.get(), &exitCode) ? 0 : GetLastError();
}

bool IsFilterServiceRegistered() {
  vardel::win::UniqueHKey key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<const wchar_t*>(kFilterServiceKey), 0,
                      nullptr, 0, KEY_READ | KEY_WRITE, nullptr, key.put(),
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  std::vector<uint8_t> data(kCommandLineUnits * sizeof(wchar_t));
  DWORD size = static_cast<DWORD>(data.size());
  DWORD type = 0;
  const LSTATUS status = RegQueryValueExW(key.get(), L"Group", nullptr, &type, data.data(), &size);
  if (status != ERROR_SUCCESS) return false;
  data.resize(size);
  return IsFilterGroupRegistered(type, data);
}

bool RunInternetOffSetup(HWND owner, const SetupSeams& seams) {
  std::wstring modulePath = seams.modulePath;
  if (modulePath.empty()) {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A result of MAX_PATH means that the path was cut off, so it is dropped and modulePath stays
    // empty.
    if (n > 0 && n < MAX_PATH) modulePath.assign(path, n);
  }
  const WString line = SetupToolCommandLine(FromWide(modulePath.c_str()), RunsUnderWow64());
  if (RunAndWait(line) != 0 && !seams.quiet) {
    MessageBoxW(owner, Wide(kSetupFailedText), L"Vardel", MB_OK);
  }
  // The pause and the registry check also follow a failed start, so a service registered earlier
  // still gives true.
  Sleep(seams.waitMilliseconds);
  return IsFilterServiceRegistered();
}

}  // namespace vardel::settings::win
