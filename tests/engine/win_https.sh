#!/usr/bin/env bash
# win_https.sh WINE_RUN PREFIX TEST_EXE: runs the WinHTTP HTTPS tests under Wine against
# Python's HTTPS server on 127.0.0.1 with a CA and server certificate made here by openssl.
set -euo pipefail
wine_run=$1 prefix=$2 exe=$3
dir=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
command -v openssl >/dev/null && command -v python3 >/dev/null || { echo "openssl or python3 missing"; exit 77; }

ec=(-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes)
openssl req -x509 "${ec[@]}" -keyout "$dir/ca.key" -out "$dir/ca.pem" -days 2 -subj '/CN=Vellumark Test CA' 2>/dev/null
openssl req "${ec[@]}" -keyout "$dir/server.key" -out "$dir/server.csr" -subj '/CN=127.0.0.1' 2>/dev/null
# Wine matches the host only against the DNS names of a certificate, so the address is
# one of those too.
printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost\n' >"$dir/ext"
openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial -days 2 \
  -extfile "$dir/ext" -out "$dir/server.pem" 2>/dev/null

# Python's HTTPS file server on a free port of its own; it says which one it got.
printf 'vellumark over https\n' >"$dir/page.txt"
python3 -c '
import http.server, ssl, sys
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args): pass
handler = lambda *a, **k: Quiet(*a, directory=sys.argv[1], **k)
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[2], sys.argv[3])
server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
' "$dir" "$dir/server.pem" "$dir/server.key" >"$dir/server.log" 2>&1 </dev/null &
server=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^PORT \([0-9][0-9]*\)$/\1/p' "$dir/server.log")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { cat "$dir/server.log"; echo "the HTTPS server did not start"; exit 1; }

export VEL_HTTPS_URL="https://127.0.0.1:$port/page.txt"
export VEL_HTTPS_CA="Z:$dir/ca.pem"
export WINEDEBUG=${VEL_WINEDEBUG:--all}
# The session's TLS versions, with stand-ins and with the system's WinHTTP (no server).
"$wine_run" "$prefix" "$exe" --gtest_filter='*SessionTls*'
# One process per test: a process keeps the trusted roots of its first TLS connection.
"$wine_run" "$prefix" "$exe" --gtest_filter=WinHttps.AnUnknownAuthorityIsRefused
# Seen once in a fresh prefix on a loaded machine: Wine's TLS layer failed the first
# handshake after the root was added (ERROR_WINHTTP_SECURE_CHANNEL_ERROR) and passed on
# every run after. One more try tells that apart from a real refusal, which fails twice.
if ! "$wine_run" "$prefix" "$exe" --gtest_filter=WinHttps.AcceptedOnceTheCaIsATrustedRoot; then
  echo "win_https: the accepted case failed once; trying it once more"
  "$wine_run" "$prefix" "$exe" --gtest_filter=WinHttps.AcceptedOnceTheCaIsATrustedRoot
fi
