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

}  // namespace vardel::testing
