# shellcheck shell=bash disable=SC2034  # serve_error is read by the caller
# Sourced by tools/demo.sh and the end-to-end test: starts update-server in the
# background and waits until it serves.
#
#   start_update_server <update-server> <published folder> <log file> <attempts>
#
# The built-in update host's port is shared with whoever else runs a demo or such a test
# on this machine, so while it is taken this tries again once a second, <attempts> times.
# Sets server_pid (for the caller to stop the server). On failure server_pid is empty,
# serve_error says why and the status is 1.
start_update_server() {
  local program=$1 folder=$2 log=$3 attempts=$4 attempt
  server_pid=""
  serve_error=""
  for attempt in $(seq "$attempts"); do
    "$program" "$folder" >"$log" 2>&1 &
    server_pid=$!
    for _ in $(seq 50); do
      grep -q "update-server: serving" "$log" && break
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$server_pid" 2>/dev/null && return 0
    server_pid=""
    if ! grep -q "cannot listen" "$log"; then
      serve_error="update-server did not start"
      return 1
    fi
    [ "$attempt" = 1 ] && echo "the built-in host's port is taken; waiting for it"
    sleep 1
  done
  serve_error="the built-in host's port stayed taken"
  return 1
}
