#pragma once
// Running the programs under test.
#include <windows.h>

#include <string>

namespace vardel::testing {

// A host path the build passes (/work/...) as Wine sees it (Z:\work\...).
std::wstring HostPath(const char* host);
// Runs a command line and waits up to 60 s; its exit code, 0xFFFFFFFF when it did not start.
DWORD RunProgram(std::wstring commandLine);
// The same, with what the program wrote to its standard output in output.
DWORD RunProgramOutput(std::wstring commandLine, std::string* output);

// A name for a new folder in the temporary folder: `prefix` and a number no earlier call in any
// process had (Wine reuses process ids). Not created.
std::wstring NewTempFolderName(const std::wstring& prefix);

// Installs the policy service from `exe` (a recording build; "install" repoints an installed
// one) and starts it: true once it runs, with its broker pipe open. Wine ends services once no
// ordinary process runs, so the caller stays alive meanwhile.
bool InstallAndStartPolicyService(const std::wstring& exe);
// Stops and uninstalls it (its "uninstall").
void UninstallPolicyService(const std::wstring& exe);

}  // namespace vardel::testing
