#!/usr/bin/env bash
# Portable code must not include Windows headers: only win32/ folders may.
cd "$(dirname "$0")/.." || exit 2
hits=$(git ls-files -co --exclude-standard -- '*.h' '*.hpp' '*.cpp' '*.c' '*.rc' \
  | grep -v '/win32/' \
  | xargs -r grep -lE '#[[:space:]]*include[[:space:]]*[<"](windows|windef|winbase|winuser|winreg|winsvc|winnt|objbase|ole2|oleauto|unknwn|xmllite|shlwapi|shlobj|commctrl|wtypes|oaidl|combaseapi|sddl|fwpmu|wincrypt|dpapi)\.h[>"]' 2>/dev/null)
if [ -n "$hits" ]; then
  echo "check-headers: Windows headers outside win32/ folders:"
  echo "$hits"
  exit 1
fi
echo "check-headers: no Windows header outside win32/ folders"
