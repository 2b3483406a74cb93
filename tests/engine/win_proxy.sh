#!/usr/bin/env bash
# win_proxy.sh WINE_RUN PREFIX TEST_EXE: runs the WinHTTP proxy tests under Wine through
# tinyproxy on 127.0.0.2, once open and once asking for a login. Not on 127.0.0.1 beside
# the test server: Wine tells a request through a proxy from a direct one by the host
# name alone, and would send a proxy on the server's address the short request line. The proxy is written
# into the prefix's Internet settings of the current user for these runs only and
# removed after.
set -euo pipefail
wine_run=$1 prefix=$2 exe=$3
command -v tinyproxy >/dev/null && command -v python3 >/dev/null || { echo "tinyproxy or python3 missing"; exit 77; }
dir=$(mktemp -d)
proxy=
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
reg() { WINEDEBUG=-all "$wine_run" "$prefix" reg.exe "$@" >/dev/null; }
unset_settings() {
  reg delete "$key" /v ProxyServer /f || true
  reg add "$key" /v ProxyEnable /t REG_DWORD /d 0 /f || true
  reg delete "$key\\Connections" /v DefaultConnectionSettings /f || true
}
cleanup() {
  [ -n "$proxy" ] && kill "$proxy" 2>/dev/null && wait "$proxy" 2>/dev/null || true
  unset_settings
  rm -rf "$dir"
}
trap cleanup EXIT

# The settings as the control panel writes them: the two values, and the binary record
# WinHTTP reads (version 0x46, a counter, flags 3 = direct and proxy, then the proxy,
# the bypass list and the PAC address, each a length and its bytes).
set_proxy() {
  local server=$1 hex
  hex=$(python3 -c '
import struct, sys
s = sys.argv[1].encode()
blob = struct.pack("<III", 0x46, 1, 3) + struct.pack("<I", len(s)) + s + struct.pack("<II", 0, 0) + bytes(32)
print(blob.hex())' "$server")
  reg add "$key" /v ProxyEnable /t REG_DWORD /d 1 /f
  reg add "$key" /v ProxyServer /t REG_SZ /d "$server" /f
  reg add "$key\\Connections" /v DefaultConnectionSettings /t REG_BINARY /d "$hex" /f
}

start_proxy() {
  local auth=$1
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.2",0)); print(s.getsockname()[1])')
  {
    echo "Port $port"
    echo "Listen 127.0.0.2"
    echo "Timeout 60"
    echo "LogFile \"$dir/proxy-$auth.log\""
    echo "LogLevel Info"
    echo "ConnectPort 1"
    [ "$auth" = auth ] && echo "BasicAuth user secret"
  } >"$dir/proxy-$auth.conf"
  tinyproxy -d -c "$dir/proxy-$auth.conf" >"$dir/proxy-$auth.out" 2>&1 &
  proxy=$!
  for _ in $(seq 100); do
    python3 -c 'import socket,sys; socket.create_connection(("127.0.0.2",int(sys.argv[1])),1)' "$port" 2>/dev/null && return 0
    sleep 0.1
  done
  cat "$dir/proxy-$auth.out"
  echo "tinyproxy did not start"
  exit 1
}

stop_proxy() {
  kill "$proxy" 2>/dev/null && wait "$proxy" 2>/dev/null || true
  proxy=
}

export WINEDEBUG=${VEL_WINEDEBUG:--all}
for mode in open auth; do
  start_proxy "$mode"
  set_proxy "127.0.0.2:$port"
  VEL_PROXY_NAME=127.0.0.2:$port VEL_PROXY_LOG="Z:$dir/proxy-$mode.log" VEL_PROXY_AUTH=$([ "$mode" = auth ] && echo 1 || true) \
    "$wine_run" "$prefix" "$exe" --gtest_filter='WinProxy.*'
  stop_proxy
done
