# shellcheck shell=bash disable=SC2034  # tmp and nginx_pid are read by the caller
# Sourced by the shell tests: the set-up every one of them repeats.
#
#   make_test_tmp PREFIX   sets tmp to a new folder ${TMPDIR:-/tmp}/PREFIX-XXXXXX; when the
#                          script ends, the clean-ups registered with on_exit run in the
#                          order they were registered, then the folder is removed
#   on_exit COMMAND        registers a clean-up (a command line, run with eval)
#   stop_on_exit VARIABLE  registers ending the process whose id VARIABLE holds when the
#                          script ends (nothing while it is empty)
#   fail MESSAGE...        prints "FAIL: MESSAGE" ("FAIL (<fail_case>): ..." where the test
#                          sets fail_case) to stderr, then whatever the test's own
#                          fail_logs function prints, and exits 1
#   dump_log TITLE FILE    for fail_logs: FILE under a "--- TITLE ---" line, if it exists
#   wait_for SECONDS COMMAND...  runs COMMAND every 0.2 s until it succeeds; status 1
#                          when SECONDS have passed first
#
# An unprivileged nginx on loopback, run from one folder of the test's own:
#   write_nginx_conf DIR   writes DIR/nginx.conf: one process in the foreground with its
#                          pid file, error log (DIR/error.log) and temporary folders
#                          (DIR/tmp) in DIR; the http block's own lines are read from stdin
#   start_loopback_nginx NGINX DIR PORT
#                          starts NGINX with DIR/nginx.conf, sets nginx_pid (ended on
#                          exit) and waits until 127.0.0.1:PORT accepts connections;
#                          fails the test when nginx ends or does not listen within 5 s

test_exit_steps=()

make_test_tmp() {
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
  trap run_test_exit_steps EXIT
}

run_test_exit_steps() {
  local step
  for step in ${test_exit_steps[@]+"${test_exit_steps[@]}"}; do
    eval "$step" || true
  done
  rm -rf "$tmp"
}

on_exit() {
  test_exit_steps+=("$1")
}

stop_on_exit() {
  on_exit "stop_recorded_process $1"
}

stop_recorded_process() {
  local pid=${!1}
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
}

fail() {
  echo "FAIL${fail_case:+ ($fail_case)}: $*" >&2
  if declare -F fail_logs >/dev/null; then
    fail_logs >&2 || true
  fi
  exit 1
}

dump_log() {
  [ -f "$2" ] || return 0
  echo "--- $1 ---"
  cat "$2"
}

wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

write_nginx_conf() {
  local dir=$1
  mkdir -p "$dir/tmp"
  {
    cat <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 1024; }
http {
  client_body_temp_path $dir/tmp;
  proxy_temp_path $dir/tmp;
  fastcgi_temp_path $dir/tmp;
  uwsgi_temp_path $dir/tmp;
  scgi_temp_path $dir/tmp;
CONF
    cat
    echo "}"
  } >"$dir/nginx.conf"
}

nginx_pid=""
start_loopback_nginx() {
  local nginx=$1 dir=$2 port=$3
  "$nginx" -p "$dir" -c "$dir/nginx.conf" &
  nginx_pid=$!
  stop_on_exit nginx_pid
  for _ in $(seq 100); do
    (: <>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    kill -0 "$nginx_pid" 2>/dev/null || fail "nginx did not start"
    sleep 0.05
  done
  fail "nginx did not start"
}
