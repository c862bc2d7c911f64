#!/usr/bin/env bash
# Runs a command with a private Wine prefix and a private Xvfb display, then stops the Wine
# server and the X server it started (by their prefix and PID), whatever happened.
#   tools/with-wine.sh PREFIX_DIR command args...
# With VARDEL_WINE_DISPLAY=user the user's $DISPLAY is used instead when it answers (the run
# command shows the programs there); otherwise, and always for the tests, a private Xvfb.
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
  exec 5>&- 2>/dev/null || true
  "$wineserver" -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# Xvfb picks a free display and tells us its number. The screen is 1024 pixels high: the lock
# dialog drawn with the Thai test font (see tests/win32/support/thai_font.h) is 943 pixels high.
if [ "${VARDEL_WINE_DISPLAY:-}" = user ] && [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  export VARDEL_PRIVATE_DISPLAY=0
else
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  if ! read -r -t 20 display_number <"$fifo"; then
    rm -f "$fifo"
    echo "with-wine: Xvfb did not start" >&2
    exit 1
  fi
  rm -f "$fifo"
  export DISPLAY=":$display_number"
  export VARDEL_PRIVATE_DISPLAY=1
fi

if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
  "$wineserver" -w
fi
# Wine ships no Tahoma here, so the dialogs' "MS Shell Dlg" falls back to DejaVu Sans (Latin,
# Cyrillic, Vietnamese, Arabic and Persian). Chinese, Japanese and Korean come from WenQuanYi Micro
# Hei through a font link on that face, so that the screenshots show those texts instead of boxes
# without changing the dialog metrics of the other tests. Added once per prefix.
fontlinks='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
if ! grep -q '^"DejaVu Sans"=str(7):"wqy-microhei' "$prefix/system.reg" 2>/dev/null; then
  /usr/lib/wine/wine64 reg add "$fontlinks" /v "DejaVu Sans" /t REG_MULTI_SZ \
    /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null 2>&1
  "$wineserver" -w
fi
# Bold labels (DejaVu Sans Bold is a face of its own) need the same link for their CJK letters.
if ! grep -q '^"DejaVu Sans Bold"=str(7):"wqy-microhei' "$prefix/system.reg" 2>/dev/null; then
  /usr/lib/wine/wine64 reg add "$fontlinks" /v "DejaVu Sans Bold" /t REG_MULTI_SZ \
    /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null 2>&1
  "$wineserver" -w
fi
"$wineserver" -p >/dev/null 2>&1

# Wine's own background processes (services, device drivers, explorer) start with the first
# program and inherit its output; under ctest they would hold the output pipe open and stall it.
# Start them here, with no output, and keep them running with an idle console program that
# reads commands from a pipe this script holds open until it ends.
keep=$(mktemp -u)
mkfifo "$keep"
/usr/lib/wine/wine64 cmd.exe <"$keep" >/dev/null 2>&1 &
exec 5>"$keep"
rm -f "$keep"
/usr/lib/wine/wine64 cmd.exe /c exit >/dev/null 2>&1 </dev/null

"$@"
