#!/usr/bin/env bash
# Every handle, block of system memory and COM reference has an owner: the calls that close,
# free or release them are made only in common/base/win32/raii.h. Fails on such a call anywhere
# else in the programs and tests, and names each one. A reviewed exception carries the comment
# "handle-check: reviewed" on its line, with the reason beside it.
cd "$(dirname "$0")/.." || exit 2
calls='CloseHandle|CloseServiceHandle|RegCloseKey|UnmapViewOfFile|FindClose|CloseDesktop|CloseWindowStation'
calls+='|LocalFree|GlobalFree|HeapFree|CoTaskMemFree|SysFreeString|VariantClear|WTSFreeMemory'
calls+='|DeleteObject|DeleteDC|ReleaseDC|DestroyIcon|DestroyCursor|DestroyAcceleratorTable'
calls+='|FreeLibrary|UnhookWindowsHookEx|DestroyEnvironmentBlock|CoUninitialize|OleUninitialize'
calls+='|BCryptCloseAlgorithmProvider|BCryptDestroyHash|BCryptDestroyKey|FwpmEngineClose0|FwpmFreeMemory0'
calls+='|CryptReleaseContext|DeregisterEventSource|FreeSid|LsaClose|LsaFreeMemory'
hits=$(git ls-files -co --exclude-standard -- '*.h' '*.hpp' '*.cpp' '*.c' \
  | grep -v '^common/base/win32/raii\.h$' | grep -v '^build/' \
  | xargs -r grep -nE "(^|[^A-Za-z0-9_])(${calls})[[:space:]]*\(|->Release\(\)" 2>/dev/null \
  | grep -vE ':[[:space:]]*//' | grep -v 'handle-check: reviewed')
if [ -n "$hits" ]; then
  echo "check-handles: close, free or release calls outside common/base/win32/raii.h (give them an owner there):"
  echo "$hits"
  exit 1
fi
echo "check-handles: every close, free and release call is in common/base/win32/raii.h"
