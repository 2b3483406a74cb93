#!/usr/bin/env bash
# Runs the update wizard on a private X server (Xvfb) and clicks it through an update:
# Standard -> step1 -> step2 -> updateFinished -> "Beenden", saving a screenshot of
# every page it sees and printing how long the offer and the installation took.
#
#   wizard-drive.sh <update program> <Vellumark program file> <work folder>
#
# Screenshots go to <work folder>/screenshots, the wizard's output to
# <work folder>/wizard.log. Exit code 0 when the wizard reached its last page and
# ended after "Beenden"; 1 otherwise (with a screenshot of the whole screen).
#
# Pages are told apart by what the window shows, not by timing: a new page is a window
# image that differs from the last one and then holds still; the last page is the one
# on which the copy-log button (shown during the installation) is hidden again.
set -euo pipefail

update=$1
program=$2
work=$3
mkdir -p "$work/screenshots"

# The window's controls and the private X server.
source "$(dirname "$0")/lib/wizard-window.sh"
readonly OFFER_TIMEOUT_MS=60000 INSTALL_TIMEOUT_MS=600000

for tool in Xvfb xdotool xwd import md5sum; do
  command -v "$tool" >/dev/null || { echo "wizard-drive: $tool is missing (run tools/setup.sh)" >&2; exit 1; }
done

wizard_pid=""
cleanup() {
  [ -n "$wizard_pid" ] && kill "$wizard_pid" 2>/dev/null || true
  wizard_stop_xvfb
}
trap cleanup EXIT

wizard_start_xvfb "$work" || { echo "wizard-drive: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }

now_ms() { date +%s%3N; }
window_hash() { xwd -silent -id "$window" | md5sum | cut -c1-32; }
copylog_hash() { import -silent -window "$window" -crop "$WIZARD_COPYLOG_AREA" +repage rgb:- | md5sum | cut -c1-32; }
shot() { import -silent -window "${2:-$window}" "$work/screenshots/$1.png"; echo "  screenshot: $work/screenshots/$1.png"; }

fail() {
  echo "wizard-drive: $*" >&2
  import -silent -window root "$work/screenshots/failure.png" 2>/dev/null &&
    echo "  screen at the failure: $work/screenshots/failure.png" >&2
  echo "--- wizard output ---" >&2
  cat "$work/wizard.log" >&2 || true
  exit 1
}

# Another visible window (a message box) means the wizard stopped to report something,
# except the rights warning ("AutoUpdate") for a user who is no administrator: that one
# is answered "Ja" (its default button), as a user who goes on would.
check_no_message_box() {
  local id name
  for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    [ "$id" = "$window" ] && continue
    name=$(xdotool getwindowname "$id")
    if [ "$name" = "AutoUpdate" ] && [ -z "${rights_answered:-}" ]; then
      rights_answered=1
      shot 01a-rights-warning "$id"
      xdotool windowfocus --sync "$id" key Return
      continue
    fi
    fail "the wizard shows a message box \"$name\""
  done
}

# Waits for a window image other than $1 that then holds still; sets changed_at (when the
# change was first seen) and stable_hash. $2: timeout in ms. $3: extra test, or "".
wait_new_page() {
  local old=$1 timeout=$2 extra=${3:-} start h prev="" 
  start=$(now_ms)
  changed_at=""
  while :; do
    kill -0 "$wizard_pid" 2>/dev/null || fail "the wizard ended unexpectedly"
    h=$(window_hash)
    if [ "$h" != "$old" ]; then
      [ -n "$changed_at" ] || changed_at=$(now_ms)
      if [ "$h" = "$prev" ] && { [ -z "$extra" ] || $extra; }; then
        stable_hash=$h
        return 0
      fi
    fi
    prev=$h
    check_no_message_box
    [ $(( $(now_ms) - start )) -lt "$timeout" ] || fail "no new page within $((timeout / 1000)) s"
    sleep 0.15
  done
}

click_next() { wizard_click_next "$window"; }

"$update" -enableUpdate "$program" >"$work/wizard.log" 2>&1 &
wizard_pid=$!
started=$(now_ms)
window=$(wizard_find_window 30) ||
  fail "the window \"Vellumark Auto Update\" did not appear"
[ -n "$window" ] || fail "the window \"Vellumark Auto Update\" did not appear"
echo "wizard window after $(( $(now_ms) - started )) ms"

# Standard: the mouse rests on Next from here on, so hovering never changes an image.
wizard_rest_on_next "$window"
wait_new_page "" 10000
standard=$stable_hash
copylog_hidden=$(copylog_hash)
shot 01-Standard

# Next: the wizard asks the server and offers the update.
clicked=$(now_ms)
click_next
wait_new_page "$standard" "$OFFER_TIMEOUT_MS"
step1=$stable_hash
echo "offer page after $(( changed_at - clicked )) ms"
shot 02-step1

# Next: the installation run. Its page shows the copy-log button; the last page hides it.
finished_page() { [ "$(copylog_hash)" = "$copylog_hidden" ]; }
clicked=$(now_ms)
click_next
seen=$step1
n=3
while :; do
  wait_new_page "$seen" "$INSTALL_TIMEOUT_MS"
  seen=$stable_hash
  if finished_page; then break; fi
  [ "$n" -eq 3 ] && shot 03-step2
  n=4
done
echo "installation page to finished page: $(( changed_at - clicked )) ms (the wizard waits 2000 ms of it)"
shot 04-updateFinished

# Beenden ends the program.
click_next
for _ in $(seq 100); do kill -0 "$wizard_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$wizard_pid" 2>/dev/null; then fail "the wizard did not end after \"Beenden\""; fi
wait "$wizard_pid" || fail "the wizard ended with exit code $?"
wizard_pid=""
echo "wizard ended after \"Beenden\""
