# shellcheck shell=bash
# The wizard window as scripts drive it under a private X server: the one place that
# knows where its controls are. Sourced by tools/wizard-drive.sh (and so the demo), the
# end-to-end tests and bench/gui_run.sh.
#
# Points are client coordinates of the 570x413 form: the footer Panel2 is the bottom 41
# pixels (y 372..412); btNext is 75x25 at 488,8 in it, btCopyLog 193x25 at 8,8, and
# btCancel ("Abbrechen", shown while the search or the downloads can be stopped) 75x25
# at 405,8.
WIZARD_TITLE='Vellumark Auto Update'
WIZARD_NEXT_X=525 WIZARD_NEXT_Y=392
WIZARD_CANCEL_X=442 WIZARD_CANCEL_Y=392
WIZARD_COPYLOG_X=104 WIZARD_COPYLOG_Y=392
WIZARD_COPYLOG_AREA=193x25+8+380
# A point inside memoLog (shown on "step2") and one inside reInfo (shown on "step1");
# both are white there and the form's face colour on every other page.
WIZARD_LOG_PROBE_X=19 WIZARD_LOG_PROBE_Y=200
WIZARD_INFO_PROBE_X=500 WIZARD_INFO_PROBE_Y=300

# wizard_start_xvfb <folder> [screen]: starts Xvfb on a display it picks itself (free
# whoever else runs one), exports DISPLAY, sets wizard_xvfb_pid. Its log and the display
# number go to <folder>. Status 1 when it does not come up within 10 s.
wizard_start_xvfb() {
  local folder=$1 screen=${2:-1024x768x24}
  rm -f "$folder/xvfb.display"
  Xvfb -displayfd 9 -screen 0 "$screen" -nolisten tcp 9>"$folder/xvfb.display" 2>"$folder/xvfb.log" &
  wizard_xvfb_pid=$!
  local _
  for _ in $(seq 100); do
    [ -s "$folder/xvfb.display" ] && break
    kill -0 "$wizard_xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$folder/xvfb.display" ]; then
    kill "$wizard_xvfb_pid" 2>/dev/null || true
    wizard_xvfb_pid=""
    return 1
  fi
  export DISPLAY=":$(head -1 "$folder/xvfb.display" | tr -d '\n')"
}

wizard_stop_xvfb() {
  if [ -n "${wizard_xvfb_pid:-}" ]; then
    kill "$wizard_xvfb_pid" 2>/dev/null || true
    wait "$wizard_xvfb_pid" 2>/dev/null || true
    wizard_xvfb_pid=""
  fi
}

# wizard_find_window [seconds]: prints the id of the visible wizard window.
wizard_find_window() {
  timeout "${1:-30}" xdotool search --sync --onlyvisible --name "^$WIZARD_TITLE\$" | head -1
}

wizard_click_next() { xdotool mousemove --window "$1" "$WIZARD_NEXT_X" "$WIZARD_NEXT_Y" click 1; }
wizard_click_cancel() { xdotool mousemove --window "$1" "$WIZARD_CANCEL_X" "$WIZARD_CANCEL_Y" click 1; }
wizard_click_copy_log() { xdotool mousemove --window "$1" "$WIZARD_COPYLOG_X" "$WIZARD_COPYLOG_Y" click 1; }
# Rests the mouse on Next, so that hovering never changes a later picture of the window.
wizard_rest_on_next() { xdotool mousemove --window "$1" "$WIZARD_NEXT_X" "$WIZARD_NEXT_Y"; }
