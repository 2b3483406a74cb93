# Sourced: a virtual display for Windows programs under Wine.
#   wine_display_start PREFIX   starts Xvfb (display number chosen by Xvfb), exports
#                               VEL_WINE_DISPLAY and DISPLAY for tools/wine-run.sh and
#                               xdotool, and readies PREFIX for windows
#   wine_display_stop           ends the prefix's Wine processes and the display
wine_display_xvfb=""
wine_display_prefix=""

wine_display_start() {
  wine_display_prefix=$1
  local here fifo number
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
  wine_display_xvfb=$!
  read -r number <"$fifo"
  rm -f "$fifo"
  export VEL_WINE_DISPLAY=":$number" DISPLAY=":$number"
  # Windows drawn by Wine itself, frame and caption included, as there is no window
  # manager: the pictures show the Windows frame, and no window waits for one to answer.
  # Wine's own fonts (Tahoma, MS Sans Serif, Marlett for the caption buttons; package
  # fonts-wine) go into the prefix's font folder, where Wine looks for them.
  if [ ! -e "$wine_display_prefix/.display-ready" ]; then
    "$here/wine-run.sh" "$wine_display_prefix" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
      >/dev/null 2>&1
    if [ -d /usr/share/wine/fonts ]; then
      mkdir -p "$wine_display_prefix/drive_c/windows/Fonts"
      cp -n /usr/share/wine/fonts/*.ttf "$wine_display_prefix/drive_c/windows/Fonts/"
    fi
    touch "$wine_display_prefix/.display-ready"
  fi
}

wine_display_stop() {
  [ -n "$wine_display_prefix" ] && { WINEPREFIX=$wine_display_prefix wineserver -k 2>/dev/null || true; }
  if [ -n "$wine_display_xvfb" ]; then
    kill "$wine_display_xvfb" 2>/dev/null || true
    wait "$wine_display_xvfb" 2>/dev/null || true
  fi
  wine_display_xvfb=""
}
