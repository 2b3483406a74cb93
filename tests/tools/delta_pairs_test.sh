#!/usr/bin/env bash
# Real program files of two releases through the installation run: the installed folder
# holds Vellumark 1.0 beside libcrypto 3.0.20 and libcurl 7.88.1 (deb12u5), the release
# 1.4 beside libcrypto 3.0.22 and libcurl 7.88.1 (deb12u15), taken from Debian's packages
# at run time (no third-party release files in the repository). The release is published
# with patches against the installed folder, served by update-server on a port of this
# test's own and installed by the wizard's headless installation run (install_bench).
# Afterwards the installation must equal the release byte for byte, files that did not
# change must not have been asked for, and the file bytes the server sent must be at
# most 10 % of the release's.
#
#   delta_pairs_test.sh <build folder> <source folder>
#
# The packages are fetched with apt-get download (kept in $VEL_DELTA_DEBS, default
# ${TMPDIR:-/tmp}/vel-delta-debs). When they cannot be fetched the test fails, or is
# skipped (exit 77) outside CI (CI unset).
set -euo pipefail

build=$1
source=$2
debs=${VEL_DELTA_DEBS:-${TMPDIR:-/tmp}/vel-delta-debs}
packages=(libssl3=3.0.20-1~deb12u2 libssl3=3.0.22-1~deb12u2 libcurl4=7.88.1-10+deb12u5 libcurl4=7.88.1-10+deb12u15)
lib=usr/lib/x86_64-linux-gnu

source "$source/tests/lib/script-setup.sh"
make_test_tmp vel-delta
server_pid=""
stop_on_exit server_pid
fail_logs() { dump_log "server log" "$tmp/server.log"; }

cannot_fetch() {
  if [ -n "${CI:-}" ]; then fail "$*"; fi
  echo "SKIP: $*"
  exit 77
}

# The four packages, fetched once and unpacked.
mkdir -p "$debs"
for pinned in "${packages[@]}"; do
  name=${pinned%%=*}
  version=${pinned#*=}
  deb=$(find "$debs" -maxdepth 1 -name "${name}_${version}_*.deb" -print -quit)
  if [ -z "$deb" ]; then
    (cd "$debs" && apt-get download "$pinned") >"$tmp/apt.log" 2>&1 ||
      cannot_fetch "apt-get download $pinned failed: $(grep -E '^(E|Err):' "$tmp/apt.log" | head -3)"
    deb=$(find "$debs" -maxdepth 1 -name "${name}_${version}_*.deb" -print -quit)
    [ -n "$deb" ] || cannot_fetch "apt-get download $pinned wrote no ${name}_${version}_*.deb into $debs"
  fi
  mkdir -p "$tmp/pkg/$pinned"
  dpkg-deb -x "$deb" "$tmp/pkg/$pinned" || fail "dpkg-deb -x $deb failed"
done

# Vellumark 1.0 as installed and release 1.4, each with its two libraries.
cp -r "$source/demo/installed-1.0" "$tmp/installed"
cp "$build/demo/vellumark-1.0" "$tmp/installed/Vellumark"
cp -r "$source/demo/release-1.4" "$tmp/release"
cp "$build/demo/vellumark-1.4" "$tmp/release/Vellumark"
mkdir -p "$tmp/installed/lib" "$tmp/release/lib"
cp "$tmp/pkg/libssl3=3.0.20-1~deb12u2/$lib/libcrypto.so.3" "$tmp/installed/lib/"
cp "$tmp/pkg/libssl3=3.0.22-1~deb12u2/$lib/libcrypto.so.3" "$tmp/release/lib/"
cp "$tmp/pkg/libcurl4=7.88.1-10+deb12u5/$lib/libcurl.so.4.8.0" "$tmp/installed/lib/"
cp "$tmp/pkg/libcurl4=7.88.1-10+deb12u15/$lib/libcurl.so.4.8.0" "$tmp/release/lib/"
cmp -s "$tmp/installed/lib/libcrypto.so.3" "$tmp/release/lib/libcrypto.so.3" && fail "the two libcrypto builds are the same"

# The server first, on a free port; the release is published for the port it got.
mkdir -p "$tmp/published"
source "$source/tools/lib/serve.sh"
start_update_server "$build/tools/update-server" "$tmp/published" "$tmp/server.log" 1 127.0.0.1:0 ||
  fail "$serve_error"
"$build/tools/update-publish" --version-from "$tmp/release/Vellumark" --base-url "http://$server_host/files" \
  --patch-from "$tmp/installed" "$tmp/release" "$tmp/published" || fail "update-publish failed"
grep -q '^\[UpdatePatches\]$' "$tmp/published/update/update.php" || fail "the release was published without patches"

cp -r "$tmp/installed" "$tmp/install"
mkdir -p "$tmp/temp"
TMPDIR=$tmp/temp "$build/bench/install_bench" --server "$server_host" --program-file "$tmp/install/Vellumark" \
  >"$tmp/run.json" 2>"$tmp/run.log" || { cat "$tmp/run.log" >&2; fail "the installation run did not succeed"; }

diff -r "$tmp/release" "$tmp/install" || fail "the installation differs from the release"

# Files that did not change are not asked for; what the server sent for files is what
# the release costs on the wire.
while IFS= read -r -d '' f; do
  rel=${f#"$tmp/release/"}
  if cmp -s "$f" "$tmp/installed/$rel" && grep -q " GET /files/$rel " "$tmp/server.log"; then
    fail "$rel did not change but was downloaded"
  fi
done < <(find "$tmp/release" -type f -print0)
release_bytes=$(find "$tmp/release" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
sent=$(awk '$3 == "GET" && $4 ~ /^\/files\// { s += $6 } END { print s + 0 }' "$tmp/server.log")
echo "release: $release_bytes bytes; sent for files: $sent bytes ($((sent * 1000 / release_bytes / 10)).$((sent * 1000 / release_bytes % 10)) %)"
awk '$3 == "GET" && $4 ~ /^\/files\// { print "  " $4 " " $5 " " $6 }' "$tmp/server.log"
[ $((sent * 10)) -le "$release_bytes" ] || fail "the server sent more than 10 % of the release's bytes"

echo "PASS: installation equals release 1.4.0.2; $sent of $release_bytes bytes sent"
