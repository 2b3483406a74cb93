# shellcheck shell=bash disable=SC2034  # server_pid, server_host and serve_error are read by the caller
# Sourced by tools/demo.sh and the end-to-end test: starts update-server in the
# background and waits until it serves.
#
#   start_update_server <update-server> <published folder> <log file> <attempts> [HOST:PORT]
#
# Without HOST:PORT it listens on the built-in update host, whose port is shared with
# whoever else runs a demo on this machine: while it is taken this tries again once a
# second, <attempts> times. Tests give 127.0.0.1:0, a port of their own.
# The server is ready when its own first line names the address it listens on: that
# line comes from this child, so the port is this server's. Sets server_pid (for the
# caller to stop the server) and server_host (HOST:PORT it serves on). On failure
# server_pid is empty, serve_error says why and the status is 1.
start_update_server() {
  local program=$1 folder=$2 log=$3 attempts=$4 listen=${5:-} attempt line
  local args=("$folder")
  [ -n "$listen" ] && args=(--listen "$listen" "$folder")
  server_pid=""
  server_host=""
  serve_error=""
  for attempt in $(seq "$attempts"); do
    "$program" "${args[@]}" >"$log" 2>&1 &
    server_pid=$!
    for _ in $(seq 50); do
      line=$(grep -m1 "update-server: serving .* at http://" "$log" || true)
      [ -n "$line" ] && break
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    if [ -n "$line" ] && kill -0 "$server_pid" 2>/dev/null; then
      server_host=${line##* at http://}
      server_host=${server_host%/}
      return 0
    fi
    kill "$server_pid" 2>/dev/null || true
    server_pid=""
    if ! grep -q "cannot listen" "$log"; then
      serve_error="update-server did not start"
      return 1
    fi
    [ "$attempt" = 1 ] && echo "the port of ${listen:-the built-in host} is taken; waiting for it"
    sleep 1
  done
  serve_error="the port of ${listen:-the built-in host} stayed taken"
  return 1
}
