#!/usr/bin/env bash
# The idle footprint of the runtime and of the policy service under wine64, each beside a floor.
# The recording service build is installed beside WickmereTest.exe (the product but for its
# clock setter) named Wickmere.exe, as the product installs the runtime beside the service; the
# service's keeper starts the runtime in the console's session, which then runs idle with a
# limit that is not reached and beats to the service. The floors: an empty Win32 dialog program
# for the runtime, an empty service program for the service. Prints private memory
# (Private_Clean + Private_Dirty from smaps, the largest sample) and CPU time per minute (user +
# system from /proc/PID/stat, divided by the time that really passed) of each, and the
# differences. The programs run as stripped copies, as the product ships them. Wine loads a
# MinGW image into anonymous memory, so its pages count as private here while Windows maps them
# from the file and shares them; the second memory column leaves out our own images.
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
    VardelPolicyServiceTest vardel-admin footprint_empty_dialog footprint_empty_service >/dev/null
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
strip_to() { x86_64-w64-mingw32-strip --strip-debug -o "$bin/$2" "$build/$1"; }
strip_to runtime/win32/WickmereTest.exe Wickmere.exe
strip_to component/win32/VardelPolicyTest.dll VardelPolicyTest.dll
strip_to component/win32/VardelPolicyServiceTest.exe VardelPolicyServiceTest.exe
strip_to tools/footprint/footprint_empty_service.exe footprint_empty_service.exe
cp -r languages "$bin/"
win regsvr32 /s 'C:\vardel-footprint\bin\VardelPolicyTest.dll'
service='C:\vardel-footprint\bin\VardelPolicyServiceTest.exe'
floor_service='C:\vardel-footprint\bin\footprint_empty_service.exe'
win "$service" install >/dev/null
win "$floor_service" install VardelFootprintFloor >/dev/null
cleanup() {
  kill $floor $timer 2>/dev/null || true
  win "$service" uninstall >/dev/null || true  # stops the service; the runtime is ended below
  win "$floor_service" uninstall VardelFootprintFloor >/dev/null || true
  [ -n "${runtime:-}" ] && kill "$runtime" 2>/dev/null || true
}
floor=""; timer=""
trap cleanup EXIT
# The service makes the store, its keeper starts the runtime, which takes the account up at its
# next beat.
win net start VardelPolicy >/dev/null
win net start VardelFootprintFloor >/dev/null
admin=$(winpath $build/component/win32/vardel-admin.exe)
computer=$(win cmd /c echo %COMPUTERNAME%)
win "$admin" add-account "$computer" >/dev/null
for day in weekday weekend; do
  win "$admin" set-limit 1 "$day" 480 >/dev/null
  win "$admin" set-window 1 "$day" off >/dev/null
done

# The address ranges of the images of the given files, as "start end" in hex (preferred base;
# Wine loads them there).
image_ranges() {
  for file in "$@"; do
    x86_64-w64-mingw32-objdump -p "$file" |
      awk '/^ImageBase/ { base = $2 } /^SizeOfImage/ { size = $2 } END { print base, size }'
  done
}
# Private KiB of a process: all of it, and outside the given image ranges.
private_kib() {
  python3 - "$@" <<'PY2'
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
PY2
}
# CPU milliseconds of a process and the set of its threads: the sum of its threads' run time
# (/proc/PID/task/*/schedstat, nanoseconds) while the same threads run throughout, otherwise
# user + system time from /proc/PID/stat (clock ticks of 10 ms, which also hold ended threads).
cpu_sample() {
  python3 - "$1" <<'PY2'
import os, sys
pid = sys.argv[1]
stat = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
ticks_ms = (int(stat[11]) + int(stat[12])) * 1000 / os.sysconf("SC_CLK_TCK")
tasks = sorted(os.listdir(f"/proc/{pid}/task"))
ns = sum(int(open(f"/proc/{pid}/task/{t}/schedstat").read().split()[0]) for t in tasks)
print(f"{ticks_ms} {ns / 1e6} {','.join(tasks)}")
PY2
}
cpu_ms() {  # the CPU milliseconds between two samples
  read -r t0 n0 k0 <<<"$1"
  read -r t1 n1 k1 <<<"$2"
  if [ "$k0" = "$k1" ]; then awk -v a="$n0" -v b="$n1" 'BEGIN { print b - a }'
  else awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }'; fi
}

# The Wine process (its executable is Wine's loader) whose command line ends with the given
# Windows file name; Wine shows the Windows path there.
wine_pid() {
  python3 - "$1" <<'PY2'
import os, sys
name = sys.argv[1].lower()
for pid in filter(str.isdigit, os.listdir("/proc")):
    try:
        exe = os.readlink(f"/proc/{pid}/exe")
        words = open(f"/proc/{pid}/cmdline", "rb").read().split(b"\0")
    except OSError:
        continue
    if "wine" in os.path.basename(exe) and any(w.decode(errors="replace").lower().replace('"', "").endswith(name) for w in words[:2]):
        print(pid)
        break
PY2
}
wait_pid() {  # wine_pid, waiting up to 30 s
  local pid=""
  for ((i = 0; i < 60; i++)); do
    pid=$(wine_pid "$1"); [ -n "$pid" ] && break; sleep 0.5
  done
  [ -n "$pid" ] || { echo "footprint: no process $1" >&2; exit 1; }
  echo "$pid"
}

images=$(image_ranges "$bin/Wickmere.exe" "$bin/VardelPolicyTest.dll")
service_images=$(image_ranges "$bin/VardelPolicyServiceTest.exe")
"$wine" "$build/tools/footprint/footprint_empty_dialog.exe" >/dev/null 2>&1 &
floor=$!
"$wine" "$build/tools/footprint/footprint_empty_dialog.exe" timer >/dev/null 2>&1 &
timer=$!
runtime=$(wait_pid '\wickmere.exe')
policy=$(wait_pid '\vardelpolicyservicetest.exe')
floor_svc=$(wait_pid '\footprint_empty_service.exe')

sleep 60  # start-up, Connect and the first accounting beats are not counted
pids="$runtime $floor $timer $policy $floor_svc"
for pid in $pids; do
  kill -0 "$pid" 2>/dev/null || { echo "footprint: process $pid ended early" >&2; exit 1; }
done
declare -A cpu0 cpu1 cpu peak peak_own
for pid in $pids; do cpu0[$pid]=$(cpu_sample $pid); peak[$pid]=0; peak_own[$pid]=0; done
t0=$(date +%s.%N)
for ((m = 0; m < minutes; m++)); do
  for ((s = 0; s < 6; s++)); do
    sleep 10
    for pid in $runtime $floor $policy $floor_svc; do
      case $pid in
        "$runtime") read -r all own < <(private_kib $pid $images) ;;
        "$policy") read -r all own < <(private_kib $pid $service_images) ;;
        *) read -r all own < <(private_kib $pid) ;;
      esac
      [ "$all" -gt "${peak[$pid]}" ] && peak[$pid]=$all
      [ "$own" -gt "${peak_own[$pid]}" ] && peak_own[$pid]=$own
    done
  done
done
for pid in $pids; do cpu1[$pid]=$(cpu_sample $pid); cpu[$pid]=$(cpu_ms "${cpu0[$pid]}" "${cpu1[$pid]}"); done
t1=$(date +%s.%N)
for pid in $pids; do
  kill -0 "$pid" 2>/dev/null || { echo "footprint: process $pid ended during the run" >&2; exit 1; }
done
[ "$(wine_pid '\wickmere.exe')" = "$runtime" ] || echo "footprint: the runtime was started again during the run" >&2
awk -v t0="$t0" -v t1="$t1" -v nominal="$minutes" \
    -v rm="${peak[$runtime]}" -v ro="${peak_own[$runtime]}" -v fm="${peak[$floor]}" \
    -v pm="${peak[$policy]}" -v po="${peak_own[$policy]}" -v sm="${peak[$floor_svc]}" \
    -v rc="${cpu[$runtime]}" -v fc="${cpu[$floor]}" -v xc="${cpu[$timer]}" -v pc="${cpu[$policy]}" \
    -v sc="${cpu[$floor_svc]}" '
BEGIN {
  min = (t1 - t0) / 60
  printf "%.2f minutes measured (%d nominal)\n", min, nominal
  printf "%-26s %14s %24s %14s\n", "", "private (MiB)", "without our images (MiB)", "CPU (ms/min)"
  printf "%-26s %14.2f %24.2f %14.2f\n", "Wickmere.exe (test build)", rm / 1024, ro / 1024, rc / min
  printf "%-26s %14.2f %24.2f %14.2f\n", "empty dialog (floor)", fm / 1024, fm / 1024, fc / min
  printf "%-26s %14.2f %24.2f %14.2f\n", "above the floor", (rm - fm) / 1024, (ro - fm) / 1024, rc / min - fc / min
  printf "%-26s %14.2f %24.2f %14.2f\n", "VardelPolicyServiceTest", pm / 1024, po / 1024, pc / min
  printf "%-26s %14.2f %24.2f %14.2f\n", "empty service (floor)", sm / 1024, sm / 1024, sc / min
  printf "%-26s %14.2f %24.2f %14.2f\n", "above the floor", (pm - sm) / 1024, (po - sm) / 1024, pc / min - sc / min
  printf "for scale: the empty dialog with a 1-second timer that does nothing: %.2f ms/min\n", xc / min
  printf "aims above the floor: the runtime 1.30 MiB and 10.0 ms/min; the service 5.0 ms/min\n"
}'
