#!/usr/bin/env bash
# The production road: a published release served by a real nginx (unprivileged, on
# loopback ports) with the shipped locations (tools/server/nginx/vellumark-update.conf),
# over plain HTTP and over HTTPS with HTTP/2 and a test CA (that release published
# content-addressed, files/<sha256>, with patches against 1.0). The real wizard, pointed at
# nginx through VELLUMARK_UPDATE_HOST, updates Vellumark 1.0 to the release each way;
# curl checks the answers' headers and resumes a download with a Range request.
#
#   nginx_update_test.sh <build folder> <source folder>
#
# Exit code 77 (skipped) where nginx, openssl or curl are missing, or the build has no
# wizard window. The HTTPS wizard runs in a mount namespace of its own in which the
# system's CA bundle is the test CA (the wizard trusts only the system's store).
set -euo pipefail

build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
update=$build/app/update
nginx=/usr/sbin/nginx

for tool in "$nginx" openssl curl unshare python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
grep -qa "Vellumark Auto Update" "$update" || { echo "SKIP: $update has no wizard window yet"; exit 77; }
# The HTTPS wizard needs a mount namespace (as root, or through a user namespace).
namespace=(unshare --mount)
[ "$(id -u)" = 0 ] || namespace=(unshare --user --map-root-user --mount)
if ! "${namespace[@]}" true 2>/dev/null; then
  [ -n "${CI:-}" ] && { echo "FAIL: no mount namespace for the HTTPS wizard" >&2; exit 1; }
  echo "SKIP: no mount namespace for the HTTPS wizard (user namespaces are disabled)"
  exit 77
fi

source "$source/tests/lib/script-setup.sh"
make_test_tmp vel-nginx
fail_logs() {
  dump_log "nginx error log" "$tmp/nginx/error.log"
  dump_log "nginx access log" "$tmp/nginx/access.log"
}

# A test CA and a certificate for 127.0.0.1 signed by it.
mkdir -p "$tmp/tls" "$tmp/nginx"
(
  cd "$tmp/tls"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem \
    -days 2 -subj "/CN=Vellumark test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr \
    -subj "/CN=127.0.0.1"
  printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile ext
) >"$tmp/tls/openssl.log" 2>&1 || { cat "$tmp/tls/openssl.log" >&2; fail "openssl could not make the test CA"; }

read -r http_port https_port < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*(x.getsockname()[1] for x in s))')

# Release 1.4 published twice, once for each address nginx serves it on: under its
# release paths for HTTP, content-addressed (files/<sha256>) for HTTPS.
cp -r "$source/demo/release-1.4" "$tmp/release"
cp "$build/demo/vellumark-1.4" "$tmp/release/Vellumark"
publish() {  # <scheme> <port> [options]
  local scheme=$1 port=$2
  shift 2
  "$build/tools/update-publish" --version-from "$tmp/release/Vellumark" --base-url "$scheme://127.0.0.1:$port/files" \
    --info "$source/demo/info-1.4.rtf" "$@" "$tmp/release" "$tmp/published-$scheme" >/dev/null ||
    fail "update-publish failed for $scheme"
}
cp -r "$source/demo/installed-1.0" "$tmp/release-1.0"
cp "$build/demo/vellumark-1.0" "$tmp/release-1.0/Vellumark"
publish http "$http_port"
publish https "$https_port" --content-addressed --patch-from "$tmp/release-1.0" --compress
hash_of() { sha256sum "$tmp/release/$1" | cut -c1-64; }

write_nginx_conf "$tmp/nginx" <<CONF
  access_log $tmp/nginx/access.log;
  server {
    listen 127.0.0.1:$http_port;
    root $tmp/published-http;
    include $source/tools/server/nginx/vellumark-update.conf;
  }
  server {
    listen 127.0.0.1:$https_port ssl http2;
    ssl_certificate $tmp/tls/server.pem;
    ssl_certificate_key $tmp/tls/server.key;
    root $tmp/published-https;
    include $source/tools/server/nginx/vellumark-update.conf;
  }
CONF
start_loopback_nginx "$nginx" "$tmp/nginx" "$http_port"

# --- the answers, as curl sees them ---------------------------------------------------
https="https://127.0.0.1:$https_port"
info="/update/update.php?fnc=getUpdateInformation&localVersion=1.0.0.0&branding="
head_of() { curl -s --cacert "$tmp/tls/ca.pem" -D - -o /dev/null "$@" | tr -d '\r'; }

h=$(head_of --http2 "$https$info")
grep -q '^HTTP/2 200' <<<"$h" || fail "the information over HTTPS is not an HTTP/2 200: $h"
grep -qi '^cache-control: no-cache$' <<<"$h" || fail "the information may be cached: $h"
grep -qi '^content-type: text/plain' <<<"$h" || fail "the information is not text/plain: $h"
curl -s --cacert "$tmp/tls/ca.pem" "$https$info" | cmp -s - "$tmp/published-https/update/update.php" ||
  fail "the information differs from the published file"
for target in "/update/update.php?fnc=other" "/update/update.php"; do
  h=$(head_of "$https$target")
  grep -q '^HTTP/[0-9.]* 400' <<<"$h" || fail "$target is not refused with 400: $h"
done
for target in /files/missing /update/ /files/../update/update.php /releases.txt; do
  h=$(head_of --path-as-is "$https$target")
  grep -q '^HTTP/[0-9.]* \(400\|404\)' <<<"$h" || fail "$target is served: $h"
done
h=$(head_of "$https/files/$(hash_of readme.txt)")
grep -qi '^cache-control: public, max-age=31536000, immutable$' <<<"$h" || fail "a content-addressed file is not cached for ever: $h"
grep -qi '^content-type: application/octet-stream$' <<<"$h" || fail "a file is not application/octet-stream: $h"
h=$(head_of "http://127.0.0.1:$http_port/files/readme.txt")
grep -qi '^cache-control: no-cache$' <<<"$h" || fail "a file under its release path may be cached unchecked: $h"

# A download cut off after 1000 bytes and resumed with a Range request.
size=$(stat -c %s "$tmp/release/Vellumark")
program="$https/files/$(hash_of Vellumark)"
curl -s --cacert "$tmp/tls/ca.pem" -r 0-999 -o "$tmp/partial" "$program"
[ "$(stat -c %s "$tmp/partial")" = 1000 ] || fail "the first part is not 1000 bytes"
code=$(curl -s --cacert "$tmp/tls/ca.pem" -C - -o "$tmp/partial" -w '%{http_code}' "$program")
[ "$code" = 206 ] || fail "the resumed download was answered $code, not 206"
cmp -s "$tmp/partial" "$tmp/release/Vellumark" || fail "the resumed download differs from the release's file"
grep -q "\"GET /files/$(hash_of Vellumark) HTTP/2.0\" 206 $((size - 1000)) " "$tmp/nginx/access.log" ||
  fail "no 206 of the remaining $((size - 1000)) bytes in the access log"

# --- the real wizard, over HTTP and over HTTPS ------------------------------------------
run_wizard() {  # <scheme> <host setting>
  local scheme=$1 host=$2 install=$tmp/install-$1
  cp -r "$source/demo/installed-1.0" "$install"
  cp "$build/demo/vellumark-1.0" "$install/Vellumark"
  mkdir -p "$tmp/temp-$scheme"
  local drive=(env TMPDIR="$tmp/temp-$scheme" VELLUMARK_UPDATE_HOST="$host"
    bash "$source/tools/wizard-drive.sh" "$update" "$install/Vellumark" "$tmp/drive-$scheme")
  if [ "$scheme" = https ]; then
    # The test CA as the system's CA bundle, for the wizard only.
    local bundle
    bundle=$(curl-config --ca 2>/dev/null || echo /etc/ssl/certs/ca-certificates.crt)
    "${namespace[@]}" bash -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' _ "$tmp/tls/ca.pem" "$bundle" "${drive[@]}" ||
      fail "the wizard did not go through the update over $scheme"
  else
    "${drive[@]}" || fail "the wizard did not go through the update over $scheme"
  fi
  diff -r "$tmp/release" "$install" || fail "the installation over $scheme differs from the release"
  [ "$("$install/Vellumark")" = "Vellumark 1.4.0.2 ($install/Vellumark)" ] ||
    fail "the program updated over $scheme does not report 1.4.0.2"
}

run_wizard http "127.0.0.1:$http_port"
grep -q "\"GET $info HTTP/1.1\" 200 " "$tmp/nginx/access.log" || fail "no information request over HTTP"
before=$(grep -c "HTTP/2.0\" 200 " "$tmp/nginx/access.log" || true)
run_wizard https "https://127.0.0.1:$https_port"
grep -q "\"GET $info HTTP/2.0\" 200 " "$tmp/nginx/access.log" || fail "no information request over HTTP/2"
# The wizard took patches or compressed copies, by their hashes, over HTTP/2 (the
# installation equals the release, checked above).
patches=$(sed -n '/^\[UpdatePatches\]/,/^\[/p' "$tmp/published-https/update/update.php" |
  grep -o "https://127.0.0.1:$https_port/files/[0-9a-f]\{64\}" | sed 's|.*/files/||' | sort -u)
[ -n "$patches" ] || fail "the HTTPS release lists no patches"
grep -q "\"GET /files/\($(echo $patches | tr ' ' '|' | sed 's/|/\\|/g')\) HTTP/2.0\" 200 " "$tmp/nginx/access.log" ||
  fail "the wizard fetched no patch or compressed copy by its hash"
[ "$(grep -c "HTTP/2.0\" 200 " "$tmp/nginx/access.log")" -gt "$before" ] || fail "the HTTPS wizard did not use HTTP/2"

echo "PASS: release 1.4.0.2 installed through nginx over HTTP and HTTPS (HTTP/2), resumed with Range"
