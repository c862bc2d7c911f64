// A stand-in for the set-up tool Quorvane: writes the filter service's "Group" value as the
// environment variable VARDEL_QUORVANE_GROUP says (absent: writes nothing) and records its
// command line in VARDEL_QUORVANE_LOG.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "common/base/win32/raii.h"

int wmain() {
  wchar_t path[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"VARDEL_QUORVANE_LOG", path, MAX_PATH)) {
    if (FILE* f = _wfopen(path, L"w")) {
      std::fputws(GetCommandLineW(), f);
      std::fclose(f);
    }
  }
  wchar_t group[64] = {};
  if (!GetEnvironmentVariableW(L"VARDEL_QUORVANE_GROUP", group, 64)) return 0;
  vardel::win::UniqueHKey key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\services\\OrvNdisMcs", 0,
                      nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr) != ERROR_SUCCESS) {
    return 1;
  }
  RegSetValueExW(key.get(), L"Group", 0, REG_SZ, reinterpret_cast<const BYTE*>(group),
                 static_cast<DWORD>((wcslen(group) + 1) * sizeof(wchar_t)));
  return 0;
}
