#!/usr/bin/env bash
# The two Debian packages as cpack makes them from this build: what goes where, stripped
# binaries, complete dependencies, and lintian without errors or warnings (overrides
# carry their reasons in packaging/debian/).
#
#   debian_packages.sh <build folder>
#
# Exit code 77 (skipped) where cpack's Debian tools or lintian are missing.
set -euo pipefail

build=$1
for tool in cpack dpkg-deb dpkg-shlibdeps lintian readelf; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vel-deb-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
wizard=$(ls "$tmp"/vellumark-update_*.deb)
tools=$(ls "$tmp"/vellumark-update-tools_*.deb)

files() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|'; }
has() { files "$1" | grep -qxF "$2" || fail "$(basename "$1") lacks $2"; }
lacks() { ! files "$1" | grep -q "$2" || fail "$(basename "$1") has $2"; }

has "$wizard" /usr/lib/vellumark/update
has "$wizard" /usr/share/polkit-1/actions/com.vellumark.update.policy
lacks "$wizard" '^/usr/bin/'
has "$tools" /usr/bin/update-publish
has "$tools" /usr/bin/update-server
has "$tools" /usr/share/man/man1/update-publish.1.gz
has "$tools" /usr/share/vellumark-update-tools/nginx/vellumark-update.conf
has "$tools" /usr/share/vellumark-update-tools/nginx/vellumark-update-rollout.conf
lacks "$tools" /usr/lib/vellumark/update

depends=$(dpkg-deb -f "$wizard" Depends)
for need in qt6-qpa-plugins xdg-utils libqt6widgets6 libcurl4; do
  grep -q "$need" <<<"$depends" || fail "vellumark-update does not depend on $need: $depends"
done

# Stripped, yet the version note that stands in for the version resource is kept.
mkdir "$tmp/root"
dpkg-deb -x "$wizard" "$tmp/root"
dpkg-deb -x "$tools" "$tmp/root"
for program in usr/lib/vellumark/update usr/bin/update-publish usr/bin/update-server; do
  ! readelf -S "$tmp/root/$program" | grep -q '\.debug_info\|\.symtab' || fail "$program is not stripped"
done
# pkexec runs the wizard with a window only for the action that names its installed file.
action="$tmp/root/usr/share/polkit-1/actions/com.vellumark.update.policy"
grep -qF '<annotate key="org.freedesktop.policykit.exec.path">/usr/lib/vellumark/update</annotate>' "$action" ||
  fail "the polkit action does not name the installed wizard"
grep -qF '<annotate key="org.freedesktop.policykit.exec.allow_gui">true</annotate>' "$action" ||
  fail "the polkit action does not allow the wizard its window"
[ "$(dpkg-deb -f "$wizard" Recommends)" = pkexec ] || fail "vellumark-update does not recommend pkexec"
readelf -n "$tmp/root/usr/lib/vellumark/update" | grep -q Vellumark || fail "the packaged wizard lost its version note"
version=$("$tmp/root/usr/lib/vellumark/update" --version)
[ "$version" = "update (Vellumark Auto Update) $(dpkg-deb -f "$wizard" Version | cut -d- -f1)" ] ||
  fail "the packaged wizard says: $version"
# Whatever the build folder's test hook, the packaged wizard asks its built-in server.
help=$("$tmp/root/usr/lib/vellumark/update" --help)
steered=$(VELLUMARK_UPDATE_HOST=steered.example:1 "$tmp/root/usr/lib/vellumark/update" --help)
grep -q '^Update-Server: ' <<<"$help" || fail "the packaged wizard's usage names no update server: $help"
[ "$steered" = "$help" ] || fail "the packaged wizard takes its update server from VELLUMARK_UPDATE_HOST: $steered"

status=0
lintian --fail-on error,warning "$wizard" "$tools" >"$tmp/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges' "$tmp/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian reports errors or warnings"
echo "PASS: $(basename "$wizard") $(basename "$tools")"
