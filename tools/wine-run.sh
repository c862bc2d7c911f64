#!/usr/bin/env bash
# Runs one Windows program under wine64 in the environment tools/with-wine.sh prepared.
# ctest uses it as the cross-compiling emulator. Carriage returns are stripped from the output.
set -o pipefail
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
  echo "wine-run: run the Windows tests through tools/with-wine.sh (no WINEPREFIX/DISPLAY set)" >&2
  exit 2
fi
/usr/lib/wine/wine64 "$@" 2>&1 | tr -d '\r'
