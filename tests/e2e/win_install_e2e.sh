#!/usr/bin/env bash
# End to end on Windows: Vellumark 1.0 installed in a folder on Wine's drive Z:, release
# 1.4 published by update-publish and served by update-server (the Linux builds) on a
# port of this test's own, then downloaded and installed by the Windows build of the
# installation run; afterwards the installation must equal the release byte for byte.
#
#   win_install_e2e.sh <Linux build folder> <source folder> <wine-run.sh> <Wine prefix>
#                      <win_install_run.exe> <Vellumark 1.0 .exe> <Vellumark 1.4 .exe> [logoff]
#
# logoff: the release has a large file that trickles in, and the session ends (log-off)
# while it downloads: the run is asked to wait for, rolls back and logs it before the
# end of the session is answered; the folder is byte-identical to before and no staging
# folder is left.
#
# Exit code 77 (skipped) when the Linux build's tools are missing.
set -euo pipefail

linux=$1 source=$2 wine_run=$3 prefix=$4 run=$5 old=$6 new=$7 mode=${8:-install}
for tool in update-publish update-server; do
  if [ ! -x "$linux/tools/$tool" ]; then
    echo "SKIP: $linux/tools/$tool missing (build the Linux tools first)"
    exit 77
  fi
done

if [ "$mode" = logoff ] && ! command -v Xvfb >/dev/null; then
  echo "SKIP: Xvfb missing"
  exit 77
fi

source "$source/tests/lib/script-setup.sh"
make_test_tmp vel-win-e2e
server_pid=""
on_exit 'if [ "$mode" = logoff ] && declare -F wine_display_stop >/dev/null; then wine_display_stop; fi'
stop_on_exit server_pid
fail_logs() {
  dump_log "run" "$tmp/run.log"
  dump_log "server log" "$tmp/server.log"
}

cp -r "$source/demo/installed-1.0" "$tmp/install"
cp "$old" "$tmp/install/Vellumark.exe"
cp -r "$source/demo/release-1.4" "$tmp/release"
cp "$new" "$tmp/release/Vellumark.exe"

mkdir -p "$tmp/published"
source "$source/tools/lib/serve.sh"
source "$source/tests/e2e/trickle_server.sh"
if [ "$mode" = logoff ]; then
  head -c 20000000 /dev/urandom >"$tmp/release/data/big.bin"
  start_trickle_server "$tmp/published" "$tmp/server.log" "$tmp" || fail "the trickling server did not start"
else
  start_update_server "$linux/tools/update-server" "$tmp/published" "$tmp/server.log" 1 127.0.0.1:0 ||
    fail "$serve_error"
fi
"$linux/tools/update-publish" --version-from "$tmp/release/Vellumark.exe" \
  --base-url "http://$server_host/files" \
  --info "$source/demo/info-1.4.rtf" "$tmp/release" "$tmp/published" >"$tmp/publish.log" 2>&1 ||
  fail "update-publish: $(cat "$tmp/publish.log")"

if [ "$mode" = logoff ]; then
  # The end of the session reaches windows: a display for the run's window, in a prefix
  # of this test's own (one display per prefix).
  source "$source/tools/lib/wine-display.sh"
  wine_display_start "$prefix"
  before=$(cd "$tmp/install" && find . -type f -exec sha256sum {} + | sort)
  ! "$wine_run" "$prefix" "$run" "$server_host" "Z:${tmp//\//\\}\\install\\Vellumark.exe" --log-off \
    >"$tmp/run.log" 2>&1 || fail "the run succeeded although the session ended"
  grep -q "^Abfrage: 0" "$tmp/run.log" || fail "the end of the session was not asked to wait"
  # The rollback is logged before the end of the session is answered.
  sed -n '1,/^Ende der Sitzung beantwortet/p' "$tmp/run.log" |
    grep -q "^Update fehlgeschlagen. Fehler: Das Update wurde abgebrochen, weil das Programm beendet wird" ||
    fail "no rollback logged before the end of the session was answered"
  sed -n '1,/^Ende der Sitzung beantwortet/p' "$tmp/run.log" | grep -q "^Starte Rollback" ||
    fail "no \"Starte Rollback\" line before the end of the session was answered"
  grep -q "^Ende der Sitzung beantwortet" "$tmp/run.log" || fail "the end of the session was not answered"
  [ "$before" = "$(cd "$tmp/install" && find . -type f -exec sha256sum {} + | sort)" ] ||
    fail "the folder differs from before the log-off"
  [ ! -e "$tmp/install/.vellumark-update" ] || fail "the staging folder was left: $(ls -la "$tmp/install/.vellumark-update")"
  echo "PASS: a log-off during the download left release 1.0 as it was"
  exit 0
fi

"$wine_run" "$prefix" "$run" "$server_host" "Z:${tmp//\//\\}\\install\\Vellumark.exe" >"$tmp/run.log" 2>&1 ||
  fail "the Windows run did not install the update"
grep -q "^Installiert 1.0.0.0, angeboten 1.4.0.2" "$tmp/run.log" || fail "versions not as published"
# The log spells paths as Windows does; only web addresses keep their '/'.
win_install="Z:${tmp//\//\\}\\install\\"
grep -qF "Installiere ${win_install}data\\templates\\letter.txt" "$tmp/run.log" ||
  fail "no \"Installiere\" line with the path spelled with backslashes"
! grep -v "http://" "$tmp/run.log" | grep -q / || fail "a path in the log is spelled with '/'"

diff -r "$tmp/release" "$tmp/install" || fail "the installation differs from the release"

# Each of the four changed files downloaded once, in full.
for f in Vellumark.exe data/config.ini data/templates/letter.txt readme.txt; do
  size=$(stat -c %s "$tmp/release/$f")
  [ "$(grep -c " GET /files/$f 200 $size\$" "$tmp/server.log")" = 1 ] || fail "expected one full download of $f"
done
# license.txt is the same in 1.0 and 1.4: the installed one stays, nothing is fetched.
! grep -q " GET /files/license.txt " "$tmp/server.log" || fail "license.txt was downloaded although it is current"
echo "PASS: installation on Z: equals release 1.4.0.2"
