#!/usr/bin/env bash
# One run of the real wizard under a private Xvfb, for bench/run.py:
#   gui_run.sh <update> <window_watch> <program file> <temp folder> <server log>
# Clicks through "Standard" and "step1", and prints key=value lines on standard output
# (times in ns since the epoch; run.py does the arithmetic):
#   click_ns  the click on Next on "step1"
#   step2_ns  page "step2" is on the screen
#   page_ns   "step2" has gone: the run has ended (run.py checks the folder it left)
#   xvfb_ms   CPU time of the X server from the click to page_ns
#   user_s, system_s, rss_kib  of the whole wizard process (/usr/bin/time)
#
# How the pages are told apart: a point inside memoLog is white on "step2" only (the
# form's face colour on every other page). window_watch reads that one pixel every
# millisecond, which costs the run next to nothing.
set -euo pipefail
UPDATE=$1 WATCH=$2 PROGRAM_FILE=$3 TMPD=$4 SERVER_LOG=$5
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/tools/lib/wizard-window.sh"

die() { echo "gui_run: $*" >&2; exit 1; }
exec {sleep_fd}<> <(:)
nap() { read -r -t "$1" -u "$sleep_fd" _ || true; }
now_ns() { date +%s%N; }
cpu_ticks() {
  local stat rest
  read -r stat <"/proc/$1/stat" || { echo 0; return; }
  rest=${stat##*) }
  read -r -a f <<<"$rest"
  echo $((f[11] + f[12]))
}

work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && { pkill -P "$pid" 2>/dev/null || true; kill "$pid" 2>/dev/null || true; }
  wizard_stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
wizard_start_xvfb "$work" 1280x1024x24 || die "Xvfb did not start"
XPID=$wizard_xvfb_pid

TMPDIR=$TMPD /usr/bin/time -f '%e %U %S %M' -o "$work/time" \
  "$UPDATE" -enableUpdate "$PROGRAM_FILE" >"$work/out" 2>&1 &
pid=$!
win=$(wizard_find_window 20) || die "the wizard window did not appear"
nap 0.5
# "Standard": Next asks the server; once it has answered, wait until "step1" is painted
# and the picture stays still for 300 ms.
asked=$(grep -c 'update.php' "$SERVER_LOG" || true)
wizard_click_next "$win"
for ((i = 0; i < 400; i++)); do
  nap 0.05
  [ "$(grep -c 'update.php' "$SERVER_LOG" || true)" -gt "$asked" ] && break
done
((i < 400)) || die "the wizard did not ask the server for update information"
"$WATCH" "$win" still 300 20000 >/dev/null || die "the wizard did not settle on page step1"
x0=$(cpu_ticks "$XPID")
t_click=$(now_ns)
wizard_click_next "$win"
t_step2=$("$WATCH" "$win" pixel "$WIZARD_LOG_PROBE_X" "$WIZARD_LOG_PROBE_Y" ffffff to 30000) ||
  die "page step2 did not appear after Next on step1"
t_page=$("$WATCH" "$win" pixel "$WIZARD_LOG_PROBE_X" "$WIZARD_LOG_PROBE_Y" ffffff off 3600000) ||
  die "the run did not end"
x1=$(cpu_ticks "$XPID")
# Next now reads "Beenden" and ends the program.
wizard_click_next "$win"
for ((i = 0; i < 200; i++)); do kill -0 "$pid" 2>/dev/null || break; nap 0.05; done
if kill -0 "$pid" 2>/dev/null; then die "the wizard did not end on Beenden"; fi
wait "$pid" || true
pid=
read -r _ u s m <"$work/time"
printf 'click_ns=%s\nstep2_ns=%s\npage_ns=%s\n' "$t_click" "$t_step2" "$t_page"
printf 'xvfb_ms=%s\n' $(((x1 - x0) * 1000 / $(getconf CLK_TCK)))
printf 'user_s=%s\nsystem_s=%s\nrss_kib=%s\n' "$u" "$s" "$m"
