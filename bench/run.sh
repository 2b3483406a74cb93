#!/usr/bin/env bash
# Times the installation run against curl + cp moving the same bytes, on loopback
# against update-server, and (optionally) the whole program under Xvfb. Prints a
# table of medians; see bench/README.md. Not part of the test command.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BENCH=$ROOT/bench
BUILD=$ROOT/build-bench
DATA=${BENCH_DATA:-${TMPDIR:-/tmp}/vel-bench}
PORT=48181
RUNS=5
WORKLOADS="large many mixed"
LARGE_MIB=1024
MANY_FILES=2000
MANY_FOLDERS=40
MANY_KIB=16
MIXED_FILES=200
MIXED_MIB=1
GUI=1
BUILD_FIRST=1
WAIT_QUIET=0

usage() {
  cat <<EOF
usage: bench/run.sh [options]
  --runs N           runs of each side per workload (default $RUNS; the table shows medians)
  --only "W ..."     workloads out of: large many mixed (default: all three)
  --large-mib N      size of the large file in MiB (default $LARGE_MIB)
  --many-files N     files of the many workload (default $MANY_FILES, in $MANY_FOLDERS folders)
  --mixed-files N    files of the mixed workload (default $MIXED_FILES)
  --no-gui           skip the whole program under Xvfb
  --gui-only         only the whole program (with its interleaved headless runs)
  --port N           loopback port of the update server (default $PORT)
  --no-build         use the binaries already in $BUILD
  --wait-quiet       wait until the load average is below 1.5 and no compiler runs
  --durable-baseline the baseline also makes its copies durable (sync -f after the last
                     cp), as the installation run does before it deletes its backups
Data and temporary files go to \$BENCH_DATA (default \${TMPDIR:-/tmp}/vel-bench).
EOF
}

while [ $# -gt 0 ]; do
  case $1 in
    --runs) RUNS=$2; shift ;;
    --only) WORKLOADS=$2; shift ;;
    --large-mib) LARGE_MIB=$2; shift ;;
    --many-files) MANY_FILES=$2; shift ;;
    --mixed-files) MIXED_FILES=$2; shift ;;
    --no-gui) GUI=0 ;;
    --gui-only) WORKLOADS=""; GUI=1 ;;
    --port) PORT=$2; shift ;;
    --no-build) BUILD_FIRST=0 ;;
    --wait-quiet) WAIT_QUIET=1 ;;
    --durable-baseline) export BENCH_BASELINE_SYNC=1 ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
  shift
done

die() { echo "bench: $*" >&2; exit 1; }
note() { echo "bench: $*" >&2; }

# --- build -------------------------------------------------------------------
# The bench build carries its own update server address, so that the real program
# talks to the bench's server and not to whatever demo runs on the default port.
targets=(install_bench update-publish update-server)
[ "$GUI" = 1 ] && targets+=(update window_watch)
if [ "$BUILD_FIRST" = 1 ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELLUMARK_BUILD_TESTS=OFF -DVELLUMARK_UPDATE_HOST="127.0.0.1:$PORT" >/dev/null
  nice cmake --build "$BUILD" --target "${targets[@]}" -j2 >/dev/null
fi
built_host=$(sed -n 's/^VELLUMARK_UPDATE_HOST:STRING=//p' "$BUILD/CMakeCache.txt")
[ "$GUI" = 0 ] || [ "$built_host" = "127.0.0.1:$PORT" ] ||
  die "$BUILD was built for update host $built_host, not 127.0.0.1:$PORT; drop --no-build"
INSTALL_BENCH=$BUILD/bench/install_bench
PUBLISH=$BUILD/tools/update-publish
SERVER=$BUILD/tools/update-server
UPDATE=$BUILD/app/update
WATCH=$BUILD/bench/window_watch
for f in "$INSTALL_BENCH" "$PUBLISH" "$SERVER"; do [ -x "$f" ] || die "missing $f"; done

# --- places --------------------------------------------------------------------
mkdir -p "$DATA"
DATA=$(cd "$DATA" && pwd)
TMPD=$DATA/tmp  # TMPDIR of the product and work folder of the baseline
mkdir -p "$TMPD"
sys_tmp=${TMPDIR:-/tmp}
[ "$(stat -c %d "$DATA")" = "$(stat -c %d "$sys_tmp")" ] ||
  note "warning: $DATA is not on the file system of $sys_tmp"

pids=()
cleanup() {
  local p
  # Children first: /usr/bin/time does not pass a signal on to the program it times.
  for p in "${pids[@]}"; do pkill -P "$p" 2>/dev/null || true; kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

shopt -s nullglob
# A wait without starting a process, so polling costs the measured program nothing.
exec {sleep_fd}<> <(:)
nap() { read -r -t "$1" -u "$sleep_fd" _ || true; }
now_ns() { date +%s%N; }

quiet_state() {
  local load compilers
  load=$(cut -d' ' -f1 /proc/loadavg)
  compilers=$(pgrep -c cc1plus || true)
  echo "load $load, compilers running: $compilers"
}
is_quiet() {
  awk -v l="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN { exit !(l < 1.5) }' &&
    [ "$(pgrep -c cc1plus || true)" = 0 ]
}
if [ "$WAIT_QUIET" = 1 ]; then
  until is_quiet; do note "waiting for a quiet machine ($(quiet_state))"; sleep 30; done
fi

# --- test data ------------------------------------------------------------------
# Random bytes (nothing compresses or deduplicates them), made once and reused.
# fill <folder> <files> <folders> <bytes each> <prefix>: files spread evenly.
fill() {
  local dir=$1 n=$2 folders=$3 size=$4 prefix=$5 blob k names
  rm -rf "$dir"
  mkdir -p "$dir/.split"
  blob=$dir/.split/blob
  head -c $((n * size)) /dev/urandom >"$blob"
  (cd "$dir/.split" && split -b "$size" -d -a 5 blob f && rm blob)
  local per=$(((n + folders - 1) / folders))
  for ((k = 0; k < folders; k++)); do
    local sub
    sub=$dir/$(printf "$prefix" $((k + 1)))
    mkdir -p "$sub"
    names=()
    local i
    for ((i = k * per; i < (k + 1) * per && i < n; i++)); do names+=("$dir/.split/f$(printf %05d "$i")"); done
    [ ${#names[@]} -gt 0 ] && mv "${names[@]}" "$sub/"
  done
  rmdir "$dir/.split"
}

# make_tree <workload> <folder>: the files of one version of the workload.
make_tree() {
  local w=$1 dir=$2
  case $w in
    large)
      rm -rf "$dir"; mkdir -p "$dir"
      head -c $((LARGE_MIB * 1024 * 1024)) /dev/urandom >"$dir/vellumark.dat" ;;
    many) fill "$dir" "$MANY_FILES" "$MANY_FOLDERS" $((MANY_KIB * 1024)) "data/d%02d" ;;
    mixed) fill "$dir" "$MIXED_FILES" 1 $((MIXED_MIB * 1024 * 1024)) "lib" ;;
  esac
}

workload_key() {
  case $1 in
    large) echo "large-${LARGE_MIB}M" ;;
    many) echo "many-${MANY_FILES}x${MANY_KIB}K" ;;
    mixed) echo "mixed-${MIXED_FILES}x${MIXED_MIB}M" ;;
  esac
}

# prepare_workload <w>: old and new version, published for the bench's port.
prepare_workload() {
  local w=$1 key dir
  key=$(workload_key "$w")
  dir=$DATA/$key
  mkdir -p "$dir"
  if [ ! -f "$dir/made" ]; then
    note "making test data for $key"
    rm -f "$dir/published-for"
    make_tree "$w" "$dir/old"
    make_tree "$w" "$dir/release"
    touch "$dir/made"
  fi
  if [ "$(cat "$dir/published-for" 2>/dev/null)" != "$PORT" ]; then
    rm -rf "$dir/pub"
    "$PUBLISH" --version 2.0.0.0 --base-url "http://127.0.0.1:$PORT/files" \
      "$dir/release" "$dir/pub" >/dev/null
    echo "$PORT" >"$dir/published-for"
  fi
}

# --- server ----------------------------------------------------------------------
server_pid=
INFO_URL="http://127.0.0.1:$PORT/update/update.php?fnc=getUpdateInformation&localVersion=0.0.0.0&branding="
start_server() {
  local dir=$1 i
  ! curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$PORT/" ||
    die "port $PORT is in use; choose another with --port"
  "$SERVER" --listen "127.0.0.1:$PORT" "$dir/pub" >"$dir/server.log" 2>&1 &
  server_pid=$!
  pids+=("$server_pid")
  for ((i = 0; i < 100; i++)); do
    curl -s -f -o /dev/null --max-time 2 "$INFO_URL" && return 0
    nap 0.05
  done
  die "update-server did not answer on port $PORT (see $dir/server.log)"
}
stop_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
}

# The baseline's curl config: the information request, then every listed file into
# <work>/new/<path below the program folder>.
write_curl_config() {
  local dir=$1 work=$2 out=$3
  {
    printf 'url = "%s"\noutput = "%s/info"\n' "$INFO_URL" "$work"
    awk -v work="$work" '
      /^\[/ { files = ($0 ~ /^\[UpdateFiles\]/); next }
      files && index($0, "=") {
        value = substr($0, index($0, "=") + 1)
        split(value, piece, ";")
        target = piece[2]; sub(/^%VELLUMARK_PATH%/, "", target); gsub(/\\/, "/", target)
        printf "url = \"%s\"\noutput = \"%s/new/%s\"\n", piece[1], work, target
      }' "$dir/pub/update/update.php"
  } >"$out"
}

# --- one run -------------------------------------------------------------------------
# A fresh program folder: every target in its old version, plus the program file
# (without version information, so every announced version is newer). Then the
# page cache is written back so no run pays for the one before.
fresh_program() {
  local dir=$1
  rm -rf "$dir/prog" "$TMPD"
  mkdir -p "$TMPD"
  cp -r "$dir/old" "$dir/prog"
  echo "stand-in for the Vellumark program file" >"$dir/prog/vellumark"
  sync
}

# The program folder must now hold the release exactly; nothing may be left in the
# temp folder but the update information the engine read.
check_installed() {
  local dir=$1 who=$2 left
  diff -rq --exclude=vellumark "$dir/release" "$dir/prog" >&2 ||
    die "$who: the program folder does not match the release"
  left=$(find "$TMPD" -mindepth 1 -maxdepth 1 | wc -l)
  [ "$left" -le 1 ] || die "$who: $left entries left in $TMPD"
}

# measure <result var> <command...>: "wall cpu rss_kib" of one run.
measure() {
  local __var=$1 t0 t1 e u s m
  shift
  local tf=$TMPD.time
  t0=$(now_ns)
  if ! /usr/bin/time -f '%e %U %S %M' -o "$tf" "$@" >"$TMPD.out" 2>"$TMPD.err"; then
    cat "$TMPD.err" >&2
    die "failed: $*"
  fi
  t1=$(now_ns)
  read -r e u s m <"$tf"
  printf -v "$__var" '%s %s %s' "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')" \
    "$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')" "$m"
}

# connections_since <dir> <log lines before>: distinct client connections (ip:port) of
# the requests the server logged since then, and how many requests they carried.
connections_since() {
  tail -n +"$(($2 + 1))" "$1/server.log" | awk 'NF >= 6 && $3 == "GET" { c[$2]++; n++ }
    END { printf "%d connection(s) for %d requests", length(c), n }'
}
log_lines() { wc -l <"$1/server.log"; }

run_product() {
  local dir=$1 n=$2 __var=$3 before
  fresh_program "$dir"
  before=$(log_lines "$dir")
  measure "$__var" env TMPDIR="$TMPD" "$INSTALL_BENCH" --server "127.0.0.1:$PORT" \
    --program-file "$dir/prog/vellumark" --expect-files "$n"
  check_installed "$dir" product
  LAST_CONNS_PRODUCT=$(connections_since "$dir" "$before")
  # The run's own span (from InstallUpdate to the success page), for the GUI comparison.
  LAST_RUN_S=$(sed -n 's/.* run \([0-9.]*\) s.*/\1/p' "$TMPD.err")
  LAST_PROGRESS=$(sed -n 's/.*s, \([0-9]*\) progress begins, \([0-9]*\) progress events.*/\1 begins, \2 events/p' "$TMPD.err")
}

run_baseline() {
  local dir=$1 __var=$2 work=$TMPD/baseline entries before
  fresh_program "$dir"
  before=$(log_lines "$dir")
  write_curl_config "$dir" "$work" "$DATA/curl.cfg"
  mapfile -t entries < <(ls -A "$dir/release")
  measure "$__var" bash "$BENCH/baseline.sh" "$DATA/curl.cfg" "$work" "$dir/prog" "${entries[@]}"
  check_installed "$dir" baseline
  LAST_CONNS_BASELINE=$(connections_since "$dir" "$before")
}

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
col() { local i=$1; shift; for r in "$@"; do echo "$r" | cut -d' ' -f"$i"; done | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }

RESULTS=()
RAW=()
target_of() {
  case $1 in large) echo 1.10 ;; many) echo 1.25 ;; mixed) echo 1.10 ;; esac
}

bench_workload() {
  local w=$1 key dir n i p b
  key=$(workload_key "$w")
  dir=$DATA/$key
  prepare_workload "$w"
  n=$(find "$dir/release" -type f | wc -l)
  start_server "$dir"
  local prod=() base=() progress=""
  note "$key: $RUNS runs each, interleaved ($(quiet_state))"
  for ((i = 1; i <= RUNS; i++)); do
    # Alternating order, so neither side always runs right after the other's clean-up.
    if ((i % 2)); then
      run_product "$dir" "$n" p; run_baseline "$dir" b
    else
      run_baseline "$dir" b; run_product "$dir" "$n" p
    fi
    prod+=("$p"); base+=("$b"); progress=$LAST_PROGRESS
    RAW+=("$key run $i: product $p | baseline $b   (wall s, cpu s, rss KiB)")
    note "$key run $i: product $p | baseline $b"
  done
  stop_server
  local pw bw pc bc pr br r t met
  pw=$(col 1 "${prod[@]}"); bw=$(col 1 "${base[@]}")
  pc=$(col 2 "${prod[@]}"); bc=$(col 2 "${base[@]}")
  pr=$(col 3 "${prod[@]}"); br=$(col 3 "${base[@]}")
  r=$(ratio "$pw" "$bw"); t=$(target_of "$w")
  met=no; le "$r" "$t" && met=yes
  local rss_note=""
  if [ "$w" = large ]; then
    if awk -v m="$pr" 'BEGIN { exit !(m <= 60 * 1024) }'; then rss_note="; RSS <= 60 MB: yes"; else rss_note="; RSS <= 60 MB: no"; fi
  fi
  RESULTS+=("$(printf '| %-16s | %8.2f | %8.2f | %6.3f | %8.2f | %8.2f | %8.1f | %8.1f | <= %s: %s%s |' \
    "$key" "$pw" "$bw" "$r" "$pc" "$bc" "$(awk -v k="$pr" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="$br" 'BEGIN { print k / 1024 }')" "$t" "$met" "$rss_note")")
  RAW+=("$key last runs: product $LAST_CONNS_PRODUCT (the information request has its own client), progress $progress; baseline $LAST_CONNS_BASELINE")
}

# --- the whole program under Xvfb -------------------------------------------------------

# Where the window's controls are, and how to click them.
source "$ROOT/tools/lib/wizard-window.sh"
click_next() { wizard_click_next "$1"; }

# CPU time (user + system, clock ticks) a process has used so far; built-ins only.
cpu_ticks() {
  local stat rest
  read -r stat <"/proc/$1/stat" || { echo 0; return; }
  rest=${stat##*) }
  read -r -a f <<<"$rest"
  echo $((f[11] + f[12]))
}

# Sets TC to the number of the run's temporary files (a built-in glob: no process).
count_temp() {
  local f=("$TMPD"/vel*)
  TC=${#f[@]}
}

# gui_run <dir> <result var>: seconds from the click on Next on "step1" to the success
# page, minus the fixed 2000 ms wait; "secs cpu rss_kib" of the whole process.
#
# How the end is found: the run removes its temporary files, waits 2000 ms without
# processing window events, and only then switches to "updateFinished". So once the
# temp files are gone the window's picture stays still until the page switch, and
# the first change of the window's picture after that is the success page
# (window_watch looks every millisecond). Until the files are gone the script only
# looks at the temp folder (with shell built-ins, no processes), so watching costs the
# run nothing while it works.
gui_run() {
  local dir=$1 __var=$2 pid win c0 t_click t_clean t_page i
  fresh_program "$dir"
  local tf=$TMPD.gtime
  TMPDIR=$TMPD DISPLAY=$XDISPLAY /usr/bin/time -f '%e %U %S %M' -o "$tf" \
    "$UPDATE" -enableUpdate "$dir/prog/vellumark" >"$TMPD.gout" 2>&1 &
  pid=$!
  pids+=("$pid")
  win=$(DISPLAY=$XDISPLAY wizard_find_window 20) ||
    die "the wizard window did not appear"
  export DISPLAY=$XDISPLAY
  nap 0.5
  # "Standard": Next asks the server; once it has answered, wait until "step1" is
  # painted and the picture stays still for 300 ms.
  local asked
  asked=$(grep -c 'update.php' "$dir/server.log" || true)
  click_next "$win"
  for ((i = 0; i < 400; i++)); do
    nap 0.05
    [ "$(grep -c 'update.php' "$dir/server.log" || true)" -gt "$asked" ] && break
  done
  ((i < 400)) || die "the wizard did not ask the server for update information"
  "$WATCH" "$win" still 300 20000 >/dev/null || die "the wizard did not settle on page step1"
  count_temp
  c0=$TC
  local x0 x1
  x0=$(cpu_ticks "$XPID")
  t_click=$(now_ns)
  click_next "$win"
  for ((i = 0; i < 6000; i++)); do
    count_temp
    ((TC > c0)) && break
    nap 0.005
  done
  ((i < 6000)) || die "no download started after Next on step1"
  while count_temp && ((TC > c0)); do
    kill -0 "$pid" 2>/dev/null || die "the wizard ended during the run"
    nap 0.005
  done
  t_clean=$(now_ns)
  x1=$(cpu_ticks "$XPID")
  t_page=$("$WATCH" "$win" change 10000) || die "the window did not change after the run"
  LAST_XVFB_MS=$(((x1 - x0) * 1000 / $(getconf CLK_TCK)))
  check_installed "$dir" "whole program"
  # Next now reads "Beenden" and ends the program; a rollback page would not have
  # the installed release (checked above).
  click_next "$win"
  for ((i = 0; i < 200; i++)); do kill -0 "$pid" 2>/dev/null || break; nap 0.05; done
  kill -0 "$pid" 2>/dev/null && { kill "$pid"; die "the wizard did not end on Beenden"; }
  wait "$pid" || true
  unset DISPLAY
  local e u s m
  read -r e u s m <"$tf"
  printf -v "$__var" '%s %s %s' \
    "$(awk -v a="$t_click" -v b="$t_page" 'BEGIN { printf "%.3f", (b - a) / 1e9 - 2 }')" \
    "$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')" "$m"
  LAST_CLEAN_S=$(awk -v a="$t_click" -v b="$t_clean" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
}

GUI_RESULT=""
bench_gui() {
  command -v Xvfb >/dev/null && command -v xdotool >/dev/null ||
    die "Xvfb and xdotool are needed (bash tools/setup.sh)"
  [ -x "$UPDATE" ] && [ -x "$WATCH" ] || die "missing $UPDATE or $WATCH"
  local key dir n i g h xpid
  key=$(workload_key large)
  dir=$DATA/$key
  prepare_workload large
  n=$(find "$dir/release" -type f | wc -l)
  local dfile=$DATA/xvfb.display
  rm -f "$dfile"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dfile" 2>/dev/null &
  xpid=$!
  XPID=$xpid
  pids+=("$xpid")
  for ((i = 0; i < 100; i++)); do [ -s "$dfile" ] && break; nap 0.05; done
  [ -s "$dfile" ] || die "Xvfb did not start"
  XDISPLAY=:$(head -1 "$dfile")
  start_server "$dir"
  local gui=() head=() cleans=()
  note "whole program, $key: $RUNS runs, interleaved with headless runs ($(quiet_state))"
  for ((i = 1; i <= RUNS; i++)); do
    run_product "$dir" "$n" h
    head+=("$LAST_RUN_S")
    gui_run "$dir" g
    gui+=("$g"); cleans+=("$LAST_CLEAN_S")
    RAW+=("whole program run $i: $g (s without the wait, cpu s, rss KiB); files removed at $LAST_CLEAN_S s; X server CPU until then $LAST_XVFB_MS ms; headless run $LAST_RUN_S s")
    note "whole program run $i: $g; headless run $LAST_RUN_S s"
  done
  stop_server
  kill "$xpid" 2>/dev/null || true
  wait "$xpid" 2>/dev/null || true
  local gw hw r met
  gw=$(col 1 "${gui[@]}")
  hw=$(printf '%s\n' "${head[@]}" | median)
  r=$(ratio "$gw" "$hw")
  met=no; le "$r" 1.15 && met=yes
  GUI_RESULT=$(printf '| %-16s | %8.2f | %8.2f | %6.3f | %8.2f |          | %8.1f |          | <= 1.15: %s |' \
    "whole program" "$gw" "$hw" "$r" "$(col 2 "${gui[@]}")" \
    "$(awk -v k="$(col 3 "${gui[@]}")" 'BEGIN { print k / 1024 }')" "$met")
}

# --- main ---------------------------------------------------------------------------
start_state=$(quiet_state)
for w in $WORKLOADS; do bench_workload "$w"; done
[ "$GUI" = 1 ] && bench_gui
end_state=$(quiet_state)

mib=$(awk '/MemTotal/ { printf "%.0f", $2 / 1024 }' /proc/meminfo)
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
fs=$(df -T "$DATA" | awk 'NR == 2 { print $2 }')
{
  echo
  echo "Machine: $(nproc) cores ($cpu), $mib MiB RAM, $fs, Linux $(uname -r); $(date -u '+%Y-%m-%d %H:%M UTC')"
  [ "${BENCH_BASELINE_SYNC:-0}" = 1 ] && echo "Baseline with sync -f after the last cp (--durable-baseline)."
  echo "Medians of $RUNS runs each$( ((RUNS >= 5)) || echo " (fewer than 5: a trial, not a measurement)"). At start: $start_state; at end: $end_state."
  echo
  echo "| workload         | product s | baseline s | ratio | product CPU s | baseline CPU s | product RSS MB | baseline RSS MB | target |"
  echo "|------------------|----------:|-----------:|------:|--------------:|---------------:|---------------:|----------------:|--------|"
  for r in "${RESULTS[@]}"; do echo "$r"; done
  [ -n "$GUI_RESULT" ] && echo "$GUI_RESULT"
  if [ -n "$GUI_RESULT" ]; then
    echo
    echo "whole program: product s = click on Next on step1 to the success page minus 2000 ms;"
    echo "baseline s = the headless installation run's own span (InstallUpdate, no 2000 ms wait)."
  fi
  echo
  for r in "${RAW[@]}"; do echo "  $r"; done
} | tee "$DATA/last-table.txt"
