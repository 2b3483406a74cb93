#!/usr/bin/env bash
# wine-display-run.sh PREFIX PROGRAM.exe [ARGS...]: runs a Windows program that opens
# windows under Wine on a virtual display of its own (Xvfb, display number chosen by
# Xvfb), in PREFIX. Exits 77 (skipped) when Wine or Xvfb is missing.
set -uo pipefail
prefix=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v Xvfb >/dev/null || ! { command -v wine64 || command -v wine; } >/dev/null; then
  echo "Xvfb or Wine is missing: skipped" >&2
  exit 77
fi
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
xvfb=$!
read -r number <"$fifo"
rm -f "$fifo"
stop() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
}
trap stop EXIT
export VEL_WINE_DISPLAY=":$number"
# Windows drawn by Wine itself, frame and caption included, as there is no window
# manager: the pictures show the Windows frame, and no window waits for one to answer.
# Wine's own fonts (Tahoma, MS Sans Serif, Marlett for the caption buttons; package
# fonts-wine) go into the prefix's font folder, where Wine looks for them.
if [ ! -e "$prefix/.display-ready" ]; then
  "$here/wine-run.sh" "$prefix" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  if [ -d /usr/share/wine/fonts ]; then
    mkdir -p "$prefix/drive_c/windows/Fonts"
    cp -n /usr/share/wine/fonts/*.ttf "$prefix/drive_c/windows/Fonts/"
  fi
  touch "$prefix/.display-ready"
fi
"$here/wine-run.sh" "$prefix" "$@"
