#!/usr/bin/env bash
# Installs what is missing, builds the Windows programs (win32: the production 32-bit build;
# win64: the build that runs here under wine64) and says what it produced.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/bootstrap.sh
for preset in win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
done
echo "Built:"
find build/win32 build/win64 -path '*/googletest' -prune -o \( -name '*.exe' -o -name '*.dll' \) -print \
  | grep -v '_test.exe$' | sort
