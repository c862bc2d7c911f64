#!/usr/bin/env bash
# Runs a command with a private Wine prefix and a private Xvfb display, then stops the Wine
# server and the X server it started (by their prefix and PID), whatever happened.
#   tools/with-wine.sh PREFIX_DIR command args...
set -uo pipefail
prefix=$(realpath -m "$1")
shift

export WINEPREFIX="$prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
wineserver=/usr/lib/wine/wineserver

xvfb_pid=""
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# Xvfb picks a free display and tells us its number.
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
if ! read -r -t 20 display_number <"$fifo"; then
  rm -f "$fifo"
  echo "with-wine: Xvfb did not start" >&2
  exit 1
fi
rm -f "$fifo"
export DISPLAY=":$display_number"

if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
  "$wineserver" -w
fi
"$wineserver" -p >/dev/null 2>&1
"$@"
