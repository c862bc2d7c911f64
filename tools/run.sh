#!/usr/bin/env bash
# The build-and-run command. Installs what is missing, builds both installers (win64: the test
# package VardelSetupTest.exe; win32: the product VardelSetup.exe), installs the test package
# silently into a private Wine prefix (build/run-prefix, made anew every run), where the
# installer starts the policy service and the service starts Wickmere; then starts Brenmoor,
# writes screenshots of what is on screen to build/run-shots/ and ends what it started.
#   tools/run.sh [--lock | --wrong-time]
#   --lock        also the lock screen: vardel-admin gives this computer's account a non-use
#                 window that covers the current time, and the runtime locks at its next tick
#   --wrong-time  also the wrong-time screen: the test builds' clock-shift.txt makes them see
#                 the clock moved an hour forward (no clock is changed; the test runtime only
#                 records the times it would set, in clock-requests.txt)
# The programs show on $DISPLAY when it answers, otherwise on a private Xvfb. The test package
# holds only the recording builds: nothing run here can change this machine's clock, power or
# network.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

wine64=/usr/lib/wine/wine64
install_dir='C:\Program Files\Vardel'

usage() {
  echo "usage: tools/run.sh [--lock | --wrong-time]" >&2
  exit 1
}

# --- inside tools/with-wine.sh: WINEPREFIX and DISPLAY are set -------------------------------

win() {  # runs a Windows program, its output without carriage returns
  "$wine64" "$@" 2>/dev/null | tr -d '\r'
}

wait_for() {  # wait_for SECONDS command...: true once the command succeeds
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.5
  done
}

service_running() { [[ $(win sc query VardelPolicy) == *RUNNING* ]]; }
# The host PID of this prefix's process running the Windows program at this path, if any
# (Wine's tasklist prints nothing; a Wine process's command line starts with its Windows path).
process_of() {
  local pid
  for pid in $(pgrep -f -x -- "$(printf '%s' "$1" | sed 's/[][\\.*^$]/\\&/g').*"); do
    if [[ $'\n'$(tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null)$'\n' == \
          *$'\n'"WINEPREFIX=$WINEPREFIX"$'\n'* ]]; then
      echo "$pid"
      return
    fi
  done
}
process_running() { [ -n "$(process_of "$1")" ]; }
runtime_restarted() {  # runtime_restarted OLD_PID: another Wickmere runs
  local now
  now=$(process_of "$install_dir\\Wickmere.exe")
  [ -n "$now" ] && [ "$now" != "$1" ]
}

# The X window id of a shown window whose title matches the pattern (the largest one).
window_id() {
  local id
  for id in $(xwininfo -root -tree 2>/dev/null |
      awk -v pat="$1" '$2 ~ /^"/ && $0 ~ pat && match($0, /[0-9]+x[0-9]+\+/) {
          split(substr($0, RSTART, RLENGTH - 1), wh, "x")
          print wh[1] * wh[2], $1
        }' | sort -rn | awk '{print $2}'); do
    if [[ $(xwininfo -id "$id" 2>/dev/null) == *IsViewable* ]]; then
      echo "$id"
      return
    fi
  done
}
has_window() { [ -n "$(window_id "$1")" ]; }

shoot() {  # shoot NAME PATTERN: the window, and on a private display the whole screen
  local id
  id=$(window_id "$2")
  import -window "$id" "$shots/$1.png"
  echo "  $shots/$1.png"
  if [ "$VARDEL_PRIVATE_DISPLAY" = 1 ]; then
    import -window root "$shots/$1-screen.png"
    echo "  $shots/$1-screen.png"
  fi
}

in_wine() {
  local lock=$1
  shots=$2
  local host_dir="$WINEPREFIX/drive_c/Program Files/Vardel"
  local settings=""
  pids=()  # global: the EXIT trap reads it after this function returned
  # Ends what this script started, by PID; tools/with-wine.sh then ends the prefix's Wine server.
  trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT

  echo "== installing VardelSetupTest.exe silently (display $DISPLAY)"
  "$wine64" build/win64/installer/VardelSetupTest.exe /S
  wait_for 20 service_running || { echo "run: the policy service did not start" >&2; return 1; }
  echo "policy service running; installed in $install_dir"

  # The service keeps the runtime running in the user's session: it starts Wickmere.exe itself.
  if [ -f "$host_dir/Wickmere.exe" ]; then
    if wait_for 20 process_running "$install_dir\\Wickmere.exe"; then
      echo "Wickmere runs (started by the policy service)"
    else
      echo "run: the policy service did not start Wickmere.exe" >&2
      return 1
    fi
  else
    echo "Wickmere.exe is not built yet: not started"
  fi

  # The network filter's set-up as the settings program runs it for Internet Off (the test
  # build: it records instead of changing the network). Its window closes after 5 s.
  echo "screenshots:"
  "$wine64" "$install_dir\\Quorvane.exe" >/dev/null 2>&1 &
  local tool=$!
  pids+=("$tool")
  if wait_for 20 has_window "$QUORVANE_TITLE"; then
    sleep 1
    shoot quorvane "$QUORVANE_TITLE"
  else
    echo "run: the set-up tool's window did not show" >&2
  fi
  wait "$tool" || echo "run: the set-up tool failed" >&2

  if [ -f "$host_dir/Brenmoor.exe" ]; then
    "$wine64" "$install_dir\\Brenmoor.exe" >/dev/null 2>&1 &
    settings=$!
    pids+=("$settings")
    if wait_for 30 has_window "$SETTINGS_TITLE"; then
      sleep 2  # its first paint
      shoot settings "$SETTINGS_TITLE"
    else
      echo "run: the settings window did not show" >&2
      return 1
    fi
  else
    echo "Brenmoor.exe is not built yet: no settings window"
  fi

  if [ "$lock" != none ]; then
    local computer account from to
    # The lock screens have the settings window's title and size: the settings window goes first.
    if [ -n "$settings" ]; then
      kill "$settings" 2>/dev/null || true
      wait "$settings" 2>/dev/null || true
    fi
    if [ ! -f "$host_dir/Wickmere.exe" ]; then
      echo "Wickmere.exe is not built yet: no lock screen"
      return 0
    fi
    computer=$(win cmd /c echo %COMPUTERNAME%)
    account=$(win "$install_dir\\vardel-admin.exe" add-account "$computer" | awk '{print $2}')
    if [ "$lock" = lock ]; then
      # From five minutes ago to an hour from now (Wine's local time is this machine's).
      from=$(date -d '-5 min' +%H:%M)
      to=$(date -d '+60 min' +%H:%M)
      for day in weekday weekend; do
        win "$install_dir\\vardel-admin.exe" set-window "$account" "$day" "$from" "$to" >/dev/null
      done
      echo "account $account ($computer): non-use window $from-$to"
    else
      # Limits on (the clock is watched only then), far from used up.
      for day in weekday weekend; do
        win "$install_dir\\vardel-admin.exe" set-limit "$account" "$day" 480 >/dev/null
      done
      echo "account $account ($computer): 8 hours a day"
    fi
    # The runtime took no account at its start (there was none); it is ended, as a child might
    # end it in the Task Manager, and the policy service starts it again, now with the account.
    local runtime
    runtime=$(process_of "$install_dir\\Wickmere.exe")
    if [ -n "$runtime" ]; then
      kill "$runtime"
      if wait_for 30 runtime_restarted "$runtime"; then
        echo "Wickmere ended and started again by the policy service"
      fi
    fi
    if [ "$lock" = wrong-time ]; then
      sleep 3  # its start: the clock check begins from the time it connected
      printf '3600' >"$WINEPREFIX/drive_c/ProgramData/Vardel/clock-shift.txt"
    fi
    if wait_for 90 has_window "$LOCK_TITLE"; then
      sleep 2
      shoot "$lock" "$LOCK_TITLE"
    else
      echo "run: no $lock screen within 90 s" >&2
      return 1
    fi
  fi
}

# Window titles the screenshots wait for (awk patterns).
export QUORVANE_TITLE='"Vardel network filter"'
export SETTINGS_TITLE='"Vardel'
export LOCK_TITLE='"Vardel'

if [ "${1:-}" = "--in-wine" ]; then
  shift
  in_wine "$@"
  exit
fi

# --- the command -------------------------------------------------------------------------------
lock=none
for arg in "$@"; do
  case "$arg" in
    --lock) lock=lock ;;
    --wrong-time) lock=wrong-time ;;
    *) usage ;;
  esac
done

begin=$SECONDS
bash tools/bootstrap.sh
jobs=$(nproc)
echo "== building"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$jobs" --target VardelSetupTest Quorvane
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs" --target VardelSetup
built=$SECONDS

shots="$root/build/run-shots"
rm -rf "$shots" build/run-prefix
mkdir -p "$shots"
VARDEL_WINE_DISPLAY=user tools/with-wine.sh build/run-prefix bash tools/run.sh --in-wine "$lock" "$shots"

echo "== done"
echo "installers:  build/win32/installer/VardelSetup.exe (product)"
echo "             build/win64/installer/VardelSetupTest.exe (test package, used here)"
echo "screenshots: $shots"
echo "time: build $((built - begin)) s, install and run $((SECONDS - built)) s"
