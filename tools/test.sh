#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs all tests:
#   win64 (under wine64 + Xvfb, three tests at a time, in the background while the rest builds),
#   native (host GCC), native-san (ASan + UBSan), win32 (build only).
# Ends with one line "N passed, N failed". Give preset names to run only those.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

presets=("$@")
# win64 first: its Windows tests take longest and mostly wait (on timers, other processes, the
# display), so every other build and the native tests run meanwhile, at the lowest priority.
[ ${#presets[@]} -gt 0 ] || presets=(win64 native native-san win32)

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

report() {  # the summary lines of a test log, and its counts added to the totals
  grep -E 'tests passed|\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception|Not Run' "$1" | head -40
  count_ctest "$1"
}

started=$(date +%s)
stamp() { echo "   ($(( $(date +%s) - started )) s)"; }
wine_pid=""
wine_log="$log_dir/win64-test.log"
for preset in "${presets[@]}"; do
  echo "== $preset"
  # Builds and tests while the Windows tests run take what CPU those leave.
  run=()
  [ -n "$wine_pid" ] && run=(nice -n 19)
  log="$log_dir/$preset-build.log"
  if ! { "${run[@]}" cmake --preset "$preset" && "${run[@]}" cmake --build --preset "$preset" -j "$jobs"; } >"$log" 2>&1; then
    stage_failed "build $preset" "$log"
    continue
  fi
  case "$preset" in
    win32)
      echo "built: $(find build/win32 -path '*/CMakeFiles' -prune -o \( -name '*.exe' -o -name '*.dll' \) -print | sort | tr '\n' ' ')"
      ;;
    win64)
      # Three Wine prefixes and displays side by side (VARDEL_WINE_SLOTS_COUNT to change it), in
      # the background; their results come at the end.
      slots=${VARDEL_WINE_SLOTS_COUNT:-3}
      tools/wine-tests.sh build/wineprefix "$slots" --preset win64 -j "$slots" >"$wine_log" 2>&1 &
      wine_pid=$!
      echo "built; the Windows tests run (log: $wine_log)"
      ;;
    *)
      log="$log_dir/$preset-test.log"
      "${run[@]}" ctest --preset "$preset" -j "$jobs" >"$log" 2>&1
      report "$log"
      ;;
  esac
  stamp
done
if [ -n "$wine_pid" ]; then
  wait "$wine_pid"
  echo "== win64 tests"
  report "$wine_log"
  stamp
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
