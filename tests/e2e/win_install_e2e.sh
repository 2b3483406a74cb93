#!/usr/bin/env bash
# End to end on Windows: Vellumark 1.0 installed in a folder on Wine's drive Z:, release
# 1.4 published by update-publish and served by update-server (the Linux builds) on a
# port of this test's own, then downloaded and installed by the Windows build of the
# installation run; afterwards the installation must equal the release byte for byte.
#
#   win_install_e2e.sh <Linux build folder> <source folder> <wine-run.sh> <Wine prefix>
#                      <win_install_run.exe> <Vellumark 1.0 .exe> <Vellumark 1.4 .exe>
#
# Exit code 77 (skipped) when the Linux build's tools are missing.
set -euo pipefail

linux=$1 source=$2 wine_run=$3 prefix=$4 run=$5 old=$6 new=$7
for tool in update-publish update-server; do
  if [ ! -x "$linux/tools/$tool" ]; then
    echo "SKIP: $linux/tools/$tool missing (build the Linux tools first)"
    exit 77
  fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vel-win-e2e-XXXXXX")
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- run ---" >&2
  cat "$tmp/run.log" >&2 || true
  echo "--- server log ---" >&2
  cat "$tmp/server.log" >&2 || true
  exit 1
}

cp -r "$source/demo/installed-1.0" "$tmp/install"
cp "$old" "$tmp/install/Vellumark.exe"
cp -r "$source/demo/release-1.4" "$tmp/release"
cp "$new" "$tmp/release/Vellumark.exe"

mkdir -p "$tmp/published"
source "$source/tools/lib/serve.sh"
start_update_server "$linux/tools/update-server" "$tmp/published" "$tmp/server.log" 1 127.0.0.1:0 ||
  fail "$serve_error"
"$linux/tools/update-publish" --version-from "$tmp/release/Vellumark.exe" \
  --base-url "http://$server_host/files" \
  --info "$source/demo/info-1.4.rtf" "$tmp/release" "$tmp/published" >"$tmp/publish.log" 2>&1 ||
  fail "update-publish: $(cat "$tmp/publish.log")"

"$wine_run" "$prefix" "$run" "$server_host" "Z:${tmp//\//\\}\\install\\Vellumark.exe" >"$tmp/run.log" 2>&1 ||
  fail "the Windows run did not install the update"
grep -q "^Installiert 1.0.0.0, angeboten 1.4.0.2" "$tmp/run.log" || fail "versions not as published"

diff -r "$tmp/release" "$tmp/install" || fail "the installation differs from the release"

# Each of the four changed files downloaded once, in full.
for f in Vellumark.exe data/config.ini data/templates/letter.txt readme.txt; do
  size=$(stat -c %s "$tmp/release/$f")
  [ "$(grep -c " GET /files/$f 200 $size\$" "$tmp/server.log")" = 1 ] || fail "expected one full download of $f"
done
# license.txt is the same in 1.0 and 1.4: the installed one stays, nothing is fetched.
! grep -q " GET /files/license.txt " "$tmp/server.log" || fail "license.txt was downloaded although it is current"
echo "PASS: installation on Z: equals release 1.4.0.2"
