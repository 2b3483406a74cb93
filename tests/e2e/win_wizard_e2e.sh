#!/usr/bin/env bash
# The Windows wizard end to end: the real update.exe under Wine on a virtual display,
# driven with xdotool like a user, against the Linux build's update-server on a loopback
# port of this test's own, into a Vellumark folder on Wine's drive Z:.
#
#   win_wizard_e2e.sh <case> <Linux build folder> <source folder> <Wine prefix>
#                     <update.exe> <Vellumark 1.0 .exe> <Vellumark 1.4 .exe> [<win_end_session.exe>]
#
# install:   Standard -> step1 (RTF information) -> step2 -> updateFinished; the folder
#            equals the release byte for byte; "Beenden" ends the program.
# rollback:  one file of the release is missing (404); the run rolls back, the folder is
#            byte-identical to before; "Beenden" ends the program.
# noupdate:  Vellumark is already 1.4: "noUpdateNeeded"; Next ends the program.
# website:   the release is installed by hand: "updateWebsite", nothing is downloaded;
#            "Beenden" ends the program.
# logoff:    the session ends (WM_QUERYENDSESSION, then WM_ENDSESSION) while a large file
#            of the release trickles in: the window asks Windows to wait, the run rolls
#            back and logs it, the program ends by itself, and the folder is
#            byte-identical to before with no staging folder left.
# Pages are told apart by the screen: the offer's information text and the log are white
# where every other page shows the face colour. Exit 77: cannot test here.
set -euo pipefail

case=$1 linux=$2 source=$3 prefix=$4 update=$5 old=$6 new=$7 end_session=${8:-}
for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
{ command -v wine64 || command -v wine; } >/dev/null || { echo "SKIP: Wine missing"; exit 77; }
for tool in update-publish update-server; do
  [ -x "$linux/tools/$tool" ] || { echo "SKIP: $linux/tools/$tool missing (build the Linux tools first)"; exit 77; }
done

source "$source/tools/lib/serve.sh"

source "$source/tests/e2e/trickle_server.sh"
source "$source/tools/lib/wine-display.sh"

source "$source/tests/lib/script-setup.sh"
make_test_tmp vel-win-wizard
server_pid=""
app_pid=""
stop_on_exit app_pid
on_exit wine_display_stop
stop_on_exit server_pid
on_exit 'wait 2>/dev/null'

fail_case=$case
fail_logs() {
  dump_log "app log" "$tmp/app.log"
  dump_log "server log" "$tmp/server.log"
  [ -n "${DISPLAY:-}" ] && import -window root "$tmp/../vel-win-wizard-$case-failed.png" 2>/dev/null || true
}

# --- Vellumark 1.0 installed, release 1.4 published and served ------------------------
cp -r "$source/demo/installed-1.0" "$tmp/install"
cp "$old" "$tmp/install/Vellumark.exe"
cp -r "$source/demo/release-1.4" "$tmp/release"
cp "$new" "$tmp/release/Vellumark.exe"
[ "$case" = noupdate ] && { rm -rf "$tmp/install"; cp -r "$tmp/release" "$tmp/install"; }
mkdir -p "$tmp/published"
if [ "$case" = logoff ]; then
  # 20 MB that arrive at about 160 KB/s: the download is still under way when the
  # session ends.
  head -c 20000000 /dev/urandom >"$tmp/release/data/big.bin"
  start_trickle_server "$tmp/published" "$tmp/server.log" "$tmp" || fail "the trickling server did not start"
else
  start_update_server "$linux/tools/update-server" "$tmp/published" "$tmp/server.log" 1 127.0.0.1:0 ||
    fail "$serve_error"
fi
if [ "$case" = website ]; then
  "$linux/tools/update-publish" --website "http://www.vellumark.example/download" --version 1.4.0.2 \
    "$tmp/published" >"$tmp/publish.log" 2>&1 || fail "update-publish: $(cat "$tmp/publish.log")"
else
  "$linux/tools/update-publish" --version-from "$tmp/release/Vellumark.exe" --base-url "http://$server_host/files" \
    --info "$source/demo/info-1.4.rtf" "$tmp/release" "$tmp/published" >"$tmp/publish.log" 2>&1 ||
    fail "update-publish: $(cat "$tmp/publish.log")"
fi
[ "$case" = rollback ] && rm "$tmp/published/files/readme.txt"
before=$(cd "$tmp/install" && find . -type f -exec sha256sum {} + | sort)

# --- the wizard -----------------------------------------------------------------------
wine_display_start "$prefix"
VELLUMARK_UPDATE_HOST=$server_host "$source/tools/wine-run.sh" "$prefix" "$update" -enableUpdate \
  "Z:${tmp//\//\\}\\install\\Vellumark.exe" >"$tmp/app.log" 2>&1 &
app_pid=$!

window=""
found() { window=$(xdotool search --onlyvisible --name '^Vellumark Auto Update$' 2>/dev/null | head -1) && [ -n "$window" ]; }
wait_for 60 found || fail "the wizard window did not appear"

# The client area's origin on the screen: the frame is as wide on the left, right and
# bottom; the rest of the height above the client area is the caption.
client_x=0 client_y=0
locate() {
  local x y w h
  eval "$(xdotool getwindowgeometry --shell "$window" | sed -n 's/^\(X\|Y\|WIDTH\|HEIGHT\)=/\1=/p' |
    sed 's/^X=/x=/; s/^Y=/y=/; s/^WIDTH=/w=/; s/^HEIGHT=/h=/')"
  local border=$(((w - 570) / 2))
  client_x=$((x + border))
  client_y=$((y + h - 413 - border))
}
pixel() {
  import -window root "$tmp/now.png" 2>/dev/null &&
    convert "$tmp/now.png" -format "%[hex:p{$((client_x + $1)),$((client_y + $2))}]" info:
}
# reInfo at 240,121 and memoLog at 16,105 in the client area
page_is() {
  local info log
  info=$(pixel 300 200) || return 1
  log=$(pixel 30 200) || return 1
  case "$1" in
    step1) [ "$info" = FFFFFF ] && [ "$log" != FFFFFF ] ;;
    step2) [ "$log" = FFFFFF ] ;;
    other) [ "$info" != FFFFFF ] && [ "$log" != FFFFFF ] ;;
  esac
}
click_next() {
  xdotool mousemove --sync $((client_x + 525)) $((client_y + 392)) click 1
}
served() { grep -q "$1" "$tmp/server.log"; }
app_ended() { ! kill -0 "$app_pid" 2>/dev/null; }

locate
wait_for 20 page_is other || fail "page Standard not shown"
click_next
wait_for 30 served "GET /update/update.php" || fail "no update-information request"

case $case in
  install)
    wait_for 30 page_is step1 || fail "page step1 with the information text not shown"
    click_next
    wait_for 60 cmp -s "$tmp/release/Vellumark.exe" "$tmp/install/Vellumark.exe" || fail "Vellumark.exe not replaced"
    wait_for 30 page_is other || fail "page updateFinished not shown"
    diff -r -x .vellumark-update "$tmp/release" "$tmp/install" || fail "the installation differs from the release"
    ;;
  rollback)
    wait_for 30 page_is step1 || fail "page step1 not shown"
    click_next
    wait_for 60 served "GET /files/readme.txt 404" || fail "the missing file was not asked for"
    wait_for 20 page_is step2 || fail "page step2 not kept"
    rolled_back() {
      [ "$before" = "$(cd "$tmp/install" && find . -path ./.vellumark-update -prune -o -type f -exec sha256sum {} + | sort)" ]
    }
    sleep 3
    wait_for 30 rolled_back || fail "the folder differs from before the rolled-back run"
    ;;
  logoff)
    [ -n "$end_session" ] || fail "win_end_session.exe not given"
    wait_for 30 page_is step1 || fail "page step1 not shown"
    click_next
    wait_for 60 served "GET /files/data/big.bin 200" || fail "the large file was not asked for"
    sleep 2
    "$source/tools/wine-run.sh" "$prefix" "$end_session" >"$tmp/end.log" 2>&1 ||
      fail "win_end_session: $(cat "$tmp/end.log")"
    grep -q "^Abfrage: 0" "$tmp/end.log" || fail "the window did not ask Windows to wait: $(cat "$tmp/end.log")"
    # The program ends by itself once the run has rolled back.
    wait_for 60 app_ended || fail "the wizard did not end after the log-off"
    wait "$app_pid" && rc=0 || rc=$?
    app_pid=""
    [ "$rc" -eq 0 ] || fail "exit code $rc"
    wait_for 10 served "GET /files/data/big.bin cut" || fail "the download was not cut short"
    [ "$before" = "$(cd "$tmp/install" && find . -type f -exec sha256sum {} + | sort)" ] ||
      fail "the folder differs from before the log-off"
    [ ! -e "$tmp/install/.vellumark-update" ] || fail "the staging folder was left"
    echo "PASS: $case"
    exit 0
    ;;
  noupdate | website)
    sleep 2
    wait_for 20 page_is other || fail "the end page not shown"
    if [ "$case" = website ]; then
      wait_for 20 page_is other || fail "page step1 not shown"
    fi
    ;;
esac

if [ "$case" = website ]; then
  # step1 first: the offer without information text looks like the other pages.
  click_next
  sleep 2
  page_is other || fail "page updateWebsite not shown"
  ! served "GET /files/" || fail "files downloaded for a release installed by hand"
fi

click_next
wait_for 30 app_ended || fail "the wizard did not end on its last Next"
wait "$app_pid" && rc=0 || rc=$?
app_pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc"
after=$(cd "$tmp/install" && find . -type f -exec sha256sum {} + | sort)
case $case in
  install) diff -r "$tmp/release" "$tmp/install" || fail "the installation differs from the release after the end" ;;
  *) [ "$before" = "$after" ] || fail "the folder changed" ;;
esac
echo "PASS: $case"
