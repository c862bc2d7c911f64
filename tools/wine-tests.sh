#!/usr/bin/env bash
# Runs ctest for the Windows tests on SLOTS Wine prefixes and displays side by side:
#   tools/wine-tests.sh PREFIX SLOTS ctest-arguments...
# Slot 1 uses PREFIX, slot N uses PREFIX-N; each has its own Xvfb display and Wine server
# (tools/with-wine.sh). ctest hands each test one slot through a resource ("wine", one per slot:
# the tests ask for RESOURCE_GROUPS wine:1) and tools/wine-run.sh starts the program in that
# slot's prefix and display. Tests of one build folder share files beside their programs and run
# one at a time (RESOURCE_LOCK, cmake/VardelTesting.cmake).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
base=$(realpath -m "$1")
slots=$2
shift 2

dir=$(mktemp -d)
holders=()
stop_holders() {
  touch "$dir/stop"
  for pid in "${holders[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$dir"
}
trap stop_holders EXIT

# Slots 2..N: a prefix and display each, kept until the tests are done. Each writes its
# WINEPREFIX and DISPLAY to slot-N once ready.
hold='printf "%s\n%s\n" "$WINEPREFIX" "$DISPLAY" >"$1.tmp" && mv "$1.tmp" "$1"
      while [ ! -e "$2" ]; do sleep 1; done'
for i in $(seq 2 "$slots"); do
  tools/with-wine.sh "$base-$i" bash -c "$hold" _ "$dir/slot-$i" "$dir/stop" &
  holders+=($!)
done

{
  printf '{"version":{"major":1,"minor":0},"local":[{"wine":['
  for i in $(seq 1 "$slots"); do
    [ "$i" -gt 1 ] && printf ','
    printf '{"id":"%d","slots":1}' "$i"
  done
  printf ']}]}\n'
} >"$dir/resources.json"

# Slot 1 runs ctest once the other slots are ready (a new prefix takes a minute to make).
run='printf "%s\n%s\n" "$WINEPREFIX" "$DISPLAY" >"$VARDEL_WINE_SLOTS/slot-1"
     for i in $(seq 2 "$1"); do
       for _ in $(seq 1 300); do [ -e "$VARDEL_WINE_SLOTS/slot-$i" ] && break; sleep 1; done
       [ -e "$VARDEL_WINE_SLOTS/slot-$i" ] || { echo "wine-tests: slot $i did not start" >&2; exit 1; }
     done
     shift
     exec ctest --resource-spec-file "$VARDEL_WINE_SLOTS/resources.json" "$@"'
VARDEL_WINE_SLOTS="$dir" tools/with-wine.sh "$base" bash -c "$run" _ "$slots" "$@"
