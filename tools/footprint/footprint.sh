#!/usr/bin/env bash
# The runtime's footprint under wine64: WickmereTest.exe (the product but for its clock setter)
# runs idle with a limit that is not reached, side by side with an empty Win32 dialog program as
# the floor. Prints private memory (Private_Clean + Private_Dirty from smaps_rollup, the largest
# sample) and CPU time per minute (user + system from /proc/PID/stat) of each, and the difference.
# The runtime and the component run as stripped copies, as the product ships them. Wine loads a
# MinGW image into anonymous memory, so its pages count as private here while Windows maps them
# from the file and shares them; the second memory column leaves out the runtime's and the
# component's images.
#   tools/footprint/footprint.sh [MINUTES]     (default 10; a benchmark, not a test)
# Only the recording builds run: nothing touches this machine's clock, power or network.
set -euo pipefail
cd "$(dirname "$0")/../.."
minutes=${1:-10}
build=build/win64

if [ "${FOOTPRINT_INNER:-}" != 1 ]; then
  bash tools/bootstrap.sh >/dev/null
  cmake --preset win64 >/dev/null
  cmake --build --preset win64 -j "$(nproc)" --target WickmereTest VardelPolicyTest \
    VardelPolicyServiceTest vardel-admin footprint_empty_dialog >/dev/null
  rm -rf build/footprint-prefix
  FOOTPRINT_INNER=1 exec tools/with-wine.sh build/footprint-prefix "$0" "$minutes"
fi

wine=/usr/lib/wine/wine64
win() { "$wine" "$@" 2>/dev/null | tr -d '\r'; }
winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }

# A store of its own with one account for this computer: 8 hours a day, no non-use window.
store="$WINEPREFIX/drive_c/vardel-footprint"
mkdir -p "$store"
win reg add 'HKLM\SOFTWARE\Vardel\PolicyComponent' /v StoreFolder /t REG_SZ /d 'C:\vardel-footprint' /f >/dev/null
bin="$store/bin"
mkdir -p "$bin"
for file in runtime/win32/WickmereTest.exe component/win32/VardelPolicyTest.dll; do
  x86_64-w64-mingw32-strip --strip-debug -o "$bin/$(basename $file)" "$build/$file"
done
cp -r languages "$bin/"
win regsvr32 /s 'C:\vardel-footprint\bin\VardelPolicyTest.dll'
service=$(winpath $build/component/win32/VardelPolicyServiceTest.exe)
win "$service" install >/dev/null
win net start VardelPolicy >/dev/null
admin=$(winpath $build/component/win32/vardel-admin.exe)
computer=$(win cmd /c echo %COMPUTERNAME%)
win "$admin" add-account "$computer" >/dev/null
for day in weekday weekend; do
  win "$admin" set-limit 1 "$day" 480 >/dev/null
  win "$admin" set-window 1 "$day" off >/dev/null
done

# The address ranges of the images of the given files, as "start end" in hex (preferred base;
# Wine loads both there).
image_ranges() {
  for file in "$@"; do
    x86_64-w64-mingw32-objdump -p "$file" |
      awk '/^ImageBase/ { base = $2 } /^SizeOfImage/ { size = $2 } END { print base, size }'
  done
}
# Private KiB of a process: all of it, and outside the given image ranges.
private_kib() {
  python3 - "$@" <<'PY'
import re, sys
pid, bounds = sys.argv[1], [int(v, 16) for v in sys.argv[2:]]
images = [(bounds[i], bounds[i] + bounds[i + 1]) for i in range(0, len(bounds) - 1, 2)]
total = outside = 0
in_image = False
for line in open(f"/proc/{pid}/smaps"):
    m = re.match(r"([0-9a-f]+)-[0-9a-f]+ ", line)
    if m:
        start = int(m.group(1), 16)
        in_image = any(lo <= start < hi for lo, hi in images)
    elif line.startswith(("Private_Clean:", "Private_Dirty:")):
        kib = int(line.split()[1])
        total += kib
        outside += 0 if in_image else kib
print(total, outside)
PY
}
cpu_ticks() {  # utime + stime, in clock ticks; the name in field 2 may hold spaces
  sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}

images=$(image_ranges "$bin/WickmereTest.exe" "$bin/VardelPolicyTest.dll")
"$wine" "$bin/WickmereTest.exe" >/dev/null 2>&1 &
runtime=$!
"$wine" "$build/tools/footprint/footprint_empty_dialog.exe" >/dev/null 2>&1 &
floor=$!
"$wine" "$build/tools/footprint/footprint_empty_dialog.exe" timer >/dev/null 2>&1 &
timer=$!
trap 'kill $runtime $floor $timer 2>/dev/null || true' EXIT

sleep 60  # start-up, Connect and the first accounting beats are not counted
for pid in $runtime $floor $timer; do
  kill -0 "$pid" 2>/dev/null || { echo "footprint: process $pid ended early" >&2; exit 1; }
done
cpu0_runtime=$(cpu_ticks $runtime); cpu0_floor=$(cpu_ticks $floor); cpu0_timer=$(cpu_ticks $timer)
max_runtime=0; max_runtime_own=0; max_floor=0
for ((m = 0; m < minutes; m++)); do
  for ((s = 0; s < 6; s++)); do
    sleep 10
    read -r r r_own < <(private_kib $runtime $images)
    read -r f _ < <(private_kib $floor)
    [ "$r" -gt "$max_runtime" ] && max_runtime=$r
    [ "$r_own" -gt "$max_runtime_own" ] && max_runtime_own=$r_own
    [ "$f" -gt "$max_floor" ] && max_floor=$f
  done
done
cpu1_runtime=$(cpu_ticks $runtime); cpu1_floor=$(cpu_ticks $floor); cpu1_timer=$(cpu_ticks $timer)
hz=$(getconf CLK_TCK)
awk -v mr="$max_runtime" -v mo="$max_runtime_own" -v mf="$max_floor" -v r0="$cpu0_runtime" -v r1="$cpu1_runtime" \
    -v f0="$cpu0_floor" -v f1="$cpu1_floor" -v t0="$cpu0_timer" -v t1="$cpu1_timer" -v hz="$hz" -v min="$minutes" 'BEGIN {
  cr = (r1 - r0) * 1000 / hz / min; cf = (f1 - f0) * 1000 / hz / min
  printf "%-22s %14s %24s %14s\n", "over " min " minutes", "private (MiB)", "without our images (MiB)", "CPU (ms/min)"
  printf "%-22s %14.2f %24.2f %14.1f\n", "WickmereTest.exe", mr / 1024, mo / 1024, cr
  printf "%-22s %14.2f %24.2f %14.1f\n", "empty dialog (floor)", mf / 1024, mf / 1024, cf
  printf "%-22s %14.2f %24.2f %14.1f\n", "above the floor", (mr - mf) / 1024, (mo - mf) / 1024, cr - cf
  printf "for scale: the empty dialog with a 1-second timer that does nothing: %.1f ms/min\n", (t1 - t0) * 1000 / hz / min
  printf "aim: at most 1.30 MiB and 10.0 ms/min above the floor\n"
}'
win "$service" uninstall >/dev/null || true
