#!/usr/bin/env bash
# Runs one Windows program under wine64 in the environment tools/with-wine.sh prepared.
# ctest uses it as the cross-compiling emulator. Carriage returns are stripped from the output.
# Now and then wine64 fails to start a program at all (a failure within moments and not one line
# of output, not even the test runner's banner); such a start is tried once more.
set -o pipefail
# Under tools/wine-tests.sh ctest names the slot (CTEST_RESOURCE_GROUP_0_WINE="id:N,slots:1"):
# its prefix and display replace the ones of the environment.
if [ -n "${VARDEL_WINE_SLOTS:-}" ] && [ -n "${CTEST_RESOURCE_GROUP_0_WINE:-}" ]; then
  slot=$(sed -E 's/.*id:([^,]+).*/\1/' <<<"$CTEST_RESOURCE_GROUP_0_WINE")
  { read -r WINEPREFIX; read -r DISPLAY; } <"$VARDEL_WINE_SLOTS/slot-$slot" || exit 2
  export WINEPREFIX DISPLAY
fi
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
  echo "wine-run: run the Windows tests through tools/with-wine.sh (no WINEPREFIX/DISPLAY set)" >&2
  exit 2
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for attempt in 1 2; do
  /usr/lib/wine/wine64 "$@" 2>&1 | tr -d '\r' >"$out"
  rc=$?
  if [ "$rc" -eq 0 ] || [ -s "$out" ]; then break; fi
  echo "wine-run: no output and exit code $rc (attempt $attempt)" >&2
done
cat "$out"
exit "$rc"
