#!/usr/bin/env bash
# End to end: Vellumark 1.0 installed, release 1.4 published and served by update-server
# on a port of this test's own, the real wizard (pointed at it through
# VELLUMARK_UPDATE_HOST) clicked through under Xvfb; afterwards the installation must
# equal the release byte for byte and the program must report the new version.
#
#   e2e_update_test.sh <build folder> <source folder>
#
# Exit code 77 (skipped) only while the build's update program has no wizard window yet.
set -euo pipefail

build=$1
source=$2
update=$build/app/update

if ! grep -qa "Vellumark Auto Update" "$update"; then
  echo "SKIP: $update has no wizard window yet"
  exit 77
fi

source "$source/tests/lib/script-setup.sh"
make_test_tmp vel-e2e
server_pid=""
stop_on_exit server_pid
fail_logs() { dump_log "server log" "$tmp/server.log"; }

# Vellumark 1.0 as installed, release 1.4 as built.
cp -r "$source/demo/installed-1.0" "$tmp/install"
cp "$build/demo/vellumark-1.0" "$tmp/install/Vellumark"
cp -r "$source/demo/release-1.4" "$tmp/release"
cp "$build/demo/vellumark-1.4" "$tmp/release/Vellumark"
[ "$("$tmp/install/Vellumark")" = "Vellumark 1.0.0.0 ($tmp/install/Vellumark)" ] ||
  fail "the installed demo program does not report 1.0.0.0"

# The server first, on a free port; the release is published for the port it got.
mkdir -p "$tmp/published"
source "$source/tools/lib/serve.sh"
start_update_server "$build/tools/update-server" "$tmp/published" "$tmp/server.log" 1 127.0.0.1:0 ||
  fail "$serve_error"
"$build/tools/update-publish" --version-from "$tmp/release/Vellumark" \
  --base-url "http://$server_host/files" \
  --info "$source/demo/info-1.4.rtf" "$tmp/release" "$tmp/published"

# The wizard's temporary files go to a folder of this test.
mkdir -p "$tmp/temp"
TMPDIR=$tmp/temp VELLUMARK_UPDATE_HOST=$server_host bash "$source/tools/wizard-drive.sh" "$update" "$tmp/install/Vellumark" "$tmp/drive" ||
  fail "the wizard did not go through the update"

diff -r "$tmp/release" "$tmp/install" || fail "the installation differs from the release"
[ "$("$tmp/install/Vellumark")" = "Vellumark 1.4.0.2 ($tmp/install/Vellumark)" ] ||
  fail "the updated demo program does not report 1.4.0.2"

# One information request, then each of the four changed files once, all answered in full.
[ "$(grep -c 'GET /update/update.php?fnc=getUpdateInformation&localVersion=1.0.0.0&branding= 200' "$tmp/server.log")" = 1 ] ||
  fail "expected exactly one update-information request"
for f in Vellumark data/config.ini data/templates/letter.txt readme.txt; do
  size=$(stat -c %s "$tmp/release/$f")
  [ "$(grep -c " GET /files/$f 200 $size\$" "$tmp/server.log")" = 1 ] || fail "expected one full download of $f"
done
# license.txt is the same in 1.0 and 1.4: the installed one stays, nothing is fetched.
! grep -q " GET /files/license.txt " "$tmp/server.log" || fail "license.txt was downloaded although it is current"

# Downloads and backups are cleaned up (the update information's own file may stay).
while IFS= read -r -d '' f; do
  cmp -s "$f" "$tmp/published/update/update.php" || fail "temporary file left behind: $f"
done < <(find "$tmp/temp" -type f -print0)

echo "PASS: installation equals release 1.4.0.2"
