#pragma once
// The Internet Off set-up: runs the set-up tool beside the program, waits for it, waits 1000 ms
// and answers whether the filter service OrvNdisMcs is registered in the "NDIS" group.
#include <windows.h>

#include <string>

#include "common/base/text.h"

namespace vardel::settings::win {

// Whether this process is a 32-bit one on 64-bit Windows (IsWow64Process looked up at run time;
// false when it is missing).
bool RunsUnderWow64();

// Creates the process from commandLine (no application name, shown window, no inherited
// handles), waits for it without a time limit and reads its exit code. 0, or the Win32 error
// (87 for an empty command line).
DWORD RunAndWait(const WString& commandLine);

// HKLM\SYSTEM\CurrentControlSet\services\OrvNdisMcs, opened for reading and writing (created
// when missing), value "Group" read into 261 characters.
bool IsFilterServiceRegistered();

struct SetupSeams {
  std::wstring modulePath;  // empty: this program's own path
  bool quiet = false;       // no message box when the tool cannot be started (tests)
  DWORD waitMilliseconds = 1000;
};

// The whole set-up; true when the filter service is registered afterwards.
bool RunInternetOffSetup(HWND owner, const SetupSeams& seams = {});

}  // namespace vardel::settings::win
