#!/usr/bin/env bash
# The README's two pictures of the installation page, taken of the real wizard under a
# private X server: during a slow download (the status line under the bar) and after a
# failed download (the rollback's log, "Beenden"). The release is the demo's 1.4.0.2 with
# a 60 MB archive added, served at 3 MB/s by tools/lib/trickle-server.py.
#
#   bash tools/wizard-shots.sh [folder]     (default: docs)
#
# VEL_BUILD_DIR (default build) names a configured build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build=${VEL_BUILD_DIR:-build}
out=${1:-docs}
case $build in /*) ;; *) build=$repo/$build ;; esac
mkdir -p "$out"
out=$(cd "$out" && pwd)
readonly RATE=$((3 * 1024 * 1024)) ARCHIVE_MB=60

# The wizard is pointed at the trickle server through VELLUMARK_UPDATE_HOST, which only a
# build with the test hook honours.
cmake -S . -B "$build" -DVELLUMARK_TEST_HOOKS=ON >/dev/null
cmake --build "$build" --target update vellumark-1.0 vellumark-1.4
source tools/lib/wizard-window.sh

work=$(mktemp -d)
server_pid="" app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  wizard_stop_xvfb
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "wizard-shots: $*" >&2
  cat "$work"/*.log >&2 2>/dev/null || true
  exit 1
}
wait_for() {  # <seconds> <command...>
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# --- the release, served slowly ----------------------------------------------------------
www=$work/www
mkdir -p "$www/update" "$www/files"
cp -r demo/release-1.4/. "$www/files/"
cp "$build/demo/vellumark-1.4" "$www/files/Vellumark"
head -c $((ARCHIVE_MB * 1024 * 1024)) /dev/urandom >"$work/archiv.pak"
mv "$work/archiv.pak" "$www/files/data/archiv.pak"

python3 -u tools/lib/trickle-server.py "$www" "$RATE" >"$work/server.out" 2>"$work/server.log" &
server_pid=$!
serving() { grep -q "^trickle-server: serving .* at http://" "$work/server.out"; }
wait_for 15 serving || fail "the trickle server did not start"
base=$(sed -n 's/^trickle-server: serving .* at \(http:\/\/[^ ]*\)\/$/\1/p' "$work/server.out")
host_port=${base#http://}

# update.php lists the files in this order (the archive third), with size and hash, so
# the status line knows the total.
entries() {
  local n=1 f
  for f in Vellumark readme.txt data/archiv.pak data/config.ini data/templates/letter.txt license.txt; do
    printf '%d=%s/files/%s;%%VELLUMARK_PATH%%%s;%s;%s\n' "$n" "$base" "$f" "$f" \
      "$(sha256sum "$www/files/$f" | cut -c1-64)" "$(stat -c %s "$www/files/$f")"
    n=$((n + 1))
  done
}
{
  printf '[General]\nCurrentVersion=1.4.0.2\nInfo=Neu in Vellumark 1.4#NL#- Briefvorlagen\nUpdateWebsite=\n[UpdateFiles]\n'
  entries
} >"$www/update/update.php"
printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Vellumark]\r\n"Branding"="shots"\r\n' >"$work/registry.reg"

wizard_start_xvfb "$work" || fail "Xvfb did not start"

# start_wizard <name>: a fresh Vellumark 1.0.0.0 and the wizard on it, clicked to step2.
start_wizard() {
  local install=$work/$1
  cp -r demo/installed-1.0 "$install"
  cp "$build/demo/vellumark-1.0" "$install/Vellumark"
  mkdir -p "$work/$1-tmp" && mkdir -m 700 "$work/$1-run"
  local asked
  asked=$(grep -c 'update.php' "$work/server.log" || true)
  env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work/$1-run" TMPDIR="$work/$1-tmp" \
    VELLUMARK_REGISTRY="$work/registry.reg" VELLUMARK_UPDATE_HOST="$host_port" \
    "$build/app/update" -enableUpdate "$install/Vellumark" >"$work/$1.log" 2>&1 &
  app_pid=$!
  window=$(wizard_find_window 20) || fail "the wizard window did not appear"
  wizard_rest_on_next "$window"
  sleep 1
  # A user without administrator rights is asked first; the answer is "Ja".
  wizard_click_next "$window"
  sleep 1
  local box
  box=$(xdotool search --onlyvisible --name '^AutoUpdate$' 2>/dev/null | head -1 || true)
  [ -n "$box" ] && xdotool windowfocus --sync "$box" key Return
  asked_more() { [ "$(grep -c 'update.php' "$work/server.log" || true)" -gt "$asked" ]; }
  wait_for 20 asked_more || fail "the wizard did not ask for update information"
  sleep 1.5
  wizard_click_next "$window"
}

end_wizard() {
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
}

# --- during the slow download --------------------------------------------------------
start_wizard slow
archive_asked() { grep -q 'GET /files/data/archiv.pak' "$work/server.log"; }
wait_for 30 archive_asked || fail "the archive was not asked for"
sleep 8
import -window "$window" "$out/step2-download.png"
echo "wizard-shots: $out/step2-download.png"
end_wizard

# --- after a failed download: the fifth file is missing --------------------------------
mv "$www/files/data/templates/letter.txt" "$work/letter.txt"
start_wizard failed
missing_asked() { grep -q 'GET /files/data/templates/letter.txt' "$work/server.log"; }
wait_for 60 missing_asked || fail "the missing file was not asked for"
sleep 3
import -window "$window" "$out/step2-failed.png"
echo "wizard-shots: $out/step2-failed.png"
wizard_click_next "$window"  # "Beenden"
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the wizard did not end on Beenden"
app_pid=""
