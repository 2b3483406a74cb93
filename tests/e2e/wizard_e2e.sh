#!/usr/bin/env bash
# One update, end to end, on a private X server: the real `update` program, a real HTTP
# server on a loopback port of this test's own (the wizard is pointed at it through
# VELLUMARK_UPDATE_HOST), a real program directory.
#
#   wizard_e2e.sh install|rollback <update> <program 1.0.0.0> <program 1.4.0.2> <shots dir>
#
# install:  Standard -> step1 -> step2 -> updateFinished -> "Beenden"; the files are new.
# rollback: the second download is missing (404); the run rolls back, the log copied to
#           the clipboard ends with the failure line; the files are as they were.
# Pages are told apart by the screen: the offer's information view and the log are
# white where every other page shows the face colour. Exit 77: cannot test here.
set -euo pipefail

outcome=$1 update=$2 old_program=$3 new_program=$4 shots=$5
source "$(dirname "$0")/../../tools/lib/wizard-window.sh"
source "$(dirname "$0")/../lib/script-setup.sh"

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: needs root; any other user is asked about missing administrator rights first"
  exit 77
fi

make_test_tmp vel-wizard-e2e
work=$tmp
server_pid=""
app_pid=""
stop_on_exit app_pid
stop_on_exit server_pid
on_exit wizard_stop_xvfb
on_exit 'wait 2>/dev/null'

fail_logs() {
  dump_log "server log" "$work/server.log"
  dump_log "app log" "$work/app.log"
}

# --- program directory, release and update information -----------------------------
program_dir=$work/Vellumark
www=$work/www
mkdir -p "$program_dir/doc" "$www/update" "$www/files/doc" "$work/tmp" "$shots"
mkdir -m 700 "$work/runtime"
cp "$old_program" "$program_dir/vellumark"
printf 'Hilfe zu Version 1.0\n' >"$program_dir/doc/readme.txt"
cp "$new_program" "$www/files/vellumark"
printf 'Hilfe zu Version 1.4\n' >"$www/files/doc/readme.txt"
[ "$outcome" = rollback ] && rm "$www/files/doc/readme.txt"
before=$(cd "$program_dir" && find . -type f -exec sha256sum {} + | sort)

# --- the update server, on a free port -------------------------------------------------
# Ready once it serves this run's token: proof that the port belongs to this server.
token=$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
printf '%s' "$token" >"$www/ready"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$www" >"$work/server.log" 2>&1 &
server_pid=$!
port=""
bound() {
  port=$(sed -n 's/^Serving HTTP on 127\.0\.0\.1 port \([0-9]*\) .*/\1/p' "$work/server.log")
  [ -n "$port" ]
}
wait_for 15 bound || fail "the server did not report its port"
host_port=127.0.0.1:$port
serves_token() { [ "$(curl -sf "http://$host_port/ready")" = "$token" ]; }
wait_for 15 serves_token || fail "the server on $host_port does not serve this run's token"

cat >"$www/update/update.php" <<EOF
[General]
CurrentVersion=1.4.0.2
Info={\\rtf1\\ansi{\\b Neu in Vellumark 1.4:}\\par - Fehlerbehebungen\\par}
UpdateWebsite=
[UpdateFiles]
1=http://$host_port/files/vellumark;%VELLUMARK_PATH%vellumark
2=http://$host_port/files/doc/readme.txt;%VELLUMARK_PATH%doc/readme.txt
EOF
printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Vellumark]\r\n"Branding"="e2e"\r\n' >"$work/registry.reg"

served() { grep -q "$1" "$work/server.log"; }

# --- the wizard ----------------------------------------------------------------------
wizard_start_xvfb "$work" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" \
  VELLUMARK_REGISTRY="$work/registry.reg" VELLUMARK_UPDATE_HOST="$host_port" \
  "$update" -enableUpdate "$program_dir/vellumark" >"$work/app.log" 2>&1 &
app_pid=$!

window=$(wizard_find_window 20) || fail "the wizard window did not appear"
[ -n "$window" ] || fail "the wizard window did not appear"

shot() { import -window "$window" "$shots/$1.png"; }
# colour of one pixel of the window's client area, as RRGGBB
pixel() {
  import -window "$window" "$work/now.png" 2>/dev/null &&
    /usr/bin/convert "$work/now.png" -format "%[hex:p{$1,$2}]" info:
}
# step1 shows the white information view, step2 the white log
page_is() {
  local left right
  left=$(pixel "$WIZARD_LOG_PROBE_X" "$WIZARD_LOG_PROBE_Y") || return 1
  right=$(pixel "$WIZARD_INFO_PROBE_X" "$WIZARD_INFO_PROBE_Y") || return 1
  case "$1" in
    Standard | updateFinished) [ "$left" != FFFFFF ] && [ "$right" != FFFFFF ] ;;
    step1) [ "$left" != FFFFFF ] && [ "$right" = FFFFFF ] ;;
    step2) [ "$left" = FFFFFF ] ;;
  esac
}
click_next() { wizard_click_next "$window"; }
click_copy_log() { wizard_click_copy_log "$window"; }

wait_for 20 page_is Standard || fail "page Standard not shown"
shot 1-Standard
click_next

wait_for 20 served "GET /update/update.php?fnc=getUpdateInformation&localVersion=1.0.0.0&branding=e2e " ||
  fail "no update-information request"
wait_for 20 page_is step1 || fail "page step1 not shown"
shot 2-step1
if [ "$outcome" = install ]; then
  xdotool key --clearmodifiers Return  # the offer page gives Next the focus
else
  click_next
fi

app_alive() { kill -0 "$app_pid" 2>/dev/null; }
app_ended() { ! app_alive; }

if [ "$outcome" = install ]; then
  wait_for 30 cmp -s "$new_program" "$program_dir/vellumark" || fail "program file not replaced"
  # after the run's two-second pause the finished page replaces the log
  wait_for 30 page_is updateFinished || fail "page updateFinished not shown"
  shot 3-updateFinished
  [ "$(cat "$program_dir/doc/readme.txt")" = "Hilfe zu Version 1.4" ] || fail "help file not replaced"
  [ "$("$program_dir/vellumark")" = "Vellumark 1.4.0.2" ] || fail "installed program does not run as 1.4.0.2"
else
  wait_for 30 served '"GET /files/doc/readme.txt HTTP/1.1" 404' || fail "second download not tried"
  wait_for 20 page_is step2 || fail "page step2 not kept"
  # The click is handled once the window answers again, that is after the run has ended.
  click_copy_log
  expected='Leider ist während dem Update ein Fehler aufgetreten. Das Update konnte NICHT durchgeführt werden.'
  copied() {
    xclip -selection clipboard -o >"$work/clip.txt" 2>/dev/null &&
      [ "$(tail -c 2 "$work/clip.txt" | od -An -c | tr -d ' ')" = '\r\n' ] &&
      tail -n 1 "$work/clip.txt" | tr -d '\r' | grep -qxF "$expected"
  }
  wait_for 30 copied || fail "log on the clipboard does not end with the failure line: $(cat "$work/clip.txt" 2>/dev/null)"
  grep -q '^Starte Rollback ...' "$work/clip.txt" || fail "no rollback in the log"
  [ "$(tr -d '\n' <"$work/clip.txt" | tr -cd '\r' | wc -c)" -eq "$(wc -l <"$work/clip.txt")" ] ||
    fail "not every log line ends in CR LF"
  box_shown() { xdotool search --onlyvisible --name '^Auto Update$' >/dev/null 2>&1; }
  wait_for 10 box_shown || fail "no confirmation box after copying the log"
  import -window root "$shots/4-copied.png"
  xdotool key --clearmodifiers Return  # the box has the focus; Enter presses its OK
  wait_for 10 eval '! box_shown' || fail "confirmation box did not close"
  shot 3-step2-rolled-back
  # The open wizard holds the installation's lock in its hidden folder; the files are compared.
  after=$(cd "$program_dir" && find . -path ./.vellumark-update -prune -o -type f -exec sha256sum {} + | sort)
  [ "$before" = "$after" ] || fail "program directory changed by a rolled-back run"
fi

# Next ("Beenden") ends the program
click_next
wait_for 20 app_ended || fail "the wizard did not end on Next"
wait "$app_pid" && rc=0 || rc=$?
app_pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc"
[ -z "$(ls -A "$work/tmp")" ] || fail "temporary files left: $(ls "$work/tmp")"
[ ! -e "$program_dir/.vellumark-update" ] || fail "the run's folder left: $(ls -A "$program_dir/.vellumark-update")"
echo "PASS: $outcome"
