#pragma once
// The test package (VardelSetupTest.exe: the recording builds only) installed into the Wine
// prefix for a test program, and what its tests ask of the installed programs. Each test process
// installs the package into the default folder (C:\Program Files\Vardel, a path with blanks)
// and removes it when it ends.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vardel::testing {

std::wstring InstallDir();
std::wstring StoreDir();  // %ProgramData%\Vardel
std::wstring StartMenuDir();

bool Exists(const std::wstring& path);
// Asks every 200 ms until done answers true or the seconds have passed.
bool WaitFor(const std::function<bool()>& done, int seconds);

// The policy service's state (SERVICE_RUNNING...), 0 when it is not installed.
DWORD PolicyServiceState();
// Sends the policy service a custom control (200 Internet off, 201 on).
bool SendControl(DWORD control);

// The ids of the running processes started from this file (their full image path).
std::vector<DWORD> ProcessesOf(const std::wstring& image);
// One of them, 0 when none runs.
DWORD ProcessOf(const std::wstring& image);
// Whether the process has this file loaded.
bool HasModule(DWORD pid, const std::wstring& file);

// Runs the installed uninstaller silently and waits for it to finish; true when nothing was
// installed.
bool RunUninstallerAndWait();

// Installs the package silently before the first test and uninstalls it after the last; first
// asserts that the service installed is the recording build.
class InstalledPackage : public ::testing::Environment {
 public:
  explicit InstalledPackage(std::wstring setup) : setup_(std::move(setup)) {}
  void SetUp() override;
  void TearDown() override;

 private:
  std::wstring setup_;
};

}  // namespace vardel::testing
