#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs all tests:
#   native (host GCC), native-san (ASan + UBSan), win64 (under wine64 + Xvfb), win32 (build only).
# Ends with one line "N passed, N failed". Give preset names to run only those.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(native native-san win64 win32)

bash tools/bootstrap.sh || { echo "bootstrap failed"; echo "0 passed, 1 failed"; exit 1; }

passed=0
failed=0
jobs=$(nproc)
log_dir="$root/build/logs"
mkdir -p "$log_dir"

count_ctest() {  # adds the counts of a ctest log to the totals
  local line total fails
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -1)
  if [ -z "$line" ]; then
    if grep -q 'No tests were found' "$1"; then return 0; fi
    failed=$((failed + 1))
    return 0
  fi
  fails=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
  passed=$((passed + total - fails))
  failed=$((failed + fails))
}

stage_failed() {
  echo "FAILED: $1 (log: $2)"
  tail -40 "$2"
  failed=$((failed + 1))
}

if bash tools/check-headers.sh; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
if bash tools/check-handles.sh; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
# The handle check must see a raw close: one planted in a file of its own makes it fail.
planted=tools/planted_close_check.cpp
printf 'void Planted(void* h) { CloseHandle(h); }\n' >"$planted"
if bash tools/check-handles.sh >/dev/null; then
  echo "FAILED: check-handles did not see the raw CloseHandle planted in $planted"
  failed=$((failed + 1))
else
  echo "check-handles: fails on a planted raw CloseHandle, as it should"
  passed=$((passed + 1))
fi
rm -f "$planted"

for preset in "${presets[@]}"; do
  echo "== $preset"
  log="$log_dir/$preset-build.log"
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs"; } >"$log" 2>&1; then
    stage_failed "build $preset" "$log"
    continue
  fi
  case "$preset" in
    win32)
      echo "built: $(find build/win32 -path '*/CMakeFiles' -prune -o \( -name '*.exe' -o -name '*.dll' \) -print | sort | tr '\n' ' ')"
      ;;
    win64)
      log="$log_dir/$preset-test.log"
      # Two Wine prefixes and displays side by side (VARDEL_WINE_SLOTS_COUNT to change it).
      slots=${VARDEL_WINE_SLOTS_COUNT:-2}
      tools/wine-tests.sh build/wineprefix "$slots" --preset win64 -j "$slots" >"$log" 2>&1
      grep -E 'tests passed|\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception|Not Run' "$log" | head -40
      count_ctest "$log"
      ;;
    *)
      log="$log_dir/$preset-test.log"
      ctest --preset "$preset" -j "$jobs" >"$log" 2>&1
      grep -E 'tests passed|\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception|Not Run' "$log" | head -40
      count_ctest "$log"
      ;;
  esac
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
