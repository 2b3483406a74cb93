#!/usr/bin/env bash
# wine-run.sh PREFIX PROGRAM.exe [ARGS...]: runs a Windows program under Wine (64-bit, no
# display unless VEL_WINE_DISPLAY names one) in PREFIX and ends with its exit code.
# wine-run.sh --stop PREFIX: ends the prefix's Wine session (its server and services).
#
# The prefix is made and its Wine session (server, wineboot, services) started once, by
# whichever call comes first while the others wait on a lock beside the prefix; no Wine
# process started there keeps that lock or the caller's output. The server stays ten
# minutes after its last program, so no test of a run starts or boots a session itself
# (a program that finds no server starts one and boots it, racing the programs started
# beside it). The test command ends the session (--stop).
#
# Wine's own messages (its "err:" lines; VEL_WINEDEBUG replaces the channels) are kept
# aside and printed only when the program fails, after a line with its exit code; the
# program's own output passes through unchanged.
set -euo pipefail

if [ "${1:-}" = --stop ]; then
  prefix=$2
  [ -d "$prefix" ] || exit 0
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  exit 0
fi

prefix=$1
shift
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=${VEL_WINEDEBUG:-fixme-all}
# No Mono or Gecko installer dialogs while the prefix is made; a caller's overrides are
# for its program, not for the session's services.
session_overrides="mscoree,mshtml="
export WINEDLLOVERRIDES="$session_overrides${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
unset DISPLAY WAYLAND_DISPLAY
if [ -n "${VEL_WINE_DISPLAY:-}" ]; then export DISPLAY=$VEL_WINE_DISPLAY; fi
# Debian's loader directly: its "wine" wrapper asks for wine32 whenever "err:" is on.
if [ -x /usr/lib/wine/wine64 ]; then
  wine=/usr/lib/wine/wine64
  export WINELOADER=$wine
else
  wine=$(command -v wine64 || command -v wine)
fi

# Debian's Wine has no preloader, the small program that reserves the addresses Windows
# programs expect before anything else is mapped. Without it, address-space randomisation
# now and then puts the loader's own memory where Wine must map the page every Windows
# process shares (0x7ffe0000), and the process ends at once with "failed to map the
# shared user data" and exit code 1 before the program runs. Without randomisation the
# layout is the same at every start, and that place stays free. Where the system does
# not let a process turn randomisation off, Wine runs as it is.
if setarch "$(uname -m)" -R true 2>/dev/null; then
  fixed_layout=(setarch "$(uname -m)" -R)
else
  fixed_layout=()
fi
wine_start() { "${fixed_layout[@]}" "$wine" "$@"; }

session_running() { [ -e "$prefix/.made" ] && wineserver -k0 >/dev/null 2>&1; }

# Makes the prefix and starts its session. Every Wine process started here gets neither
# the lock (fd 9) nor the caller's output: the session outlives this call.
start_session() {
  local log=$prefix.session.log
  export WINEDLLOVERRIDES=$session_overrides
  if [ ! -e "$prefix/.made" ]; then
    wine_start wineboot --init </dev/null >"$log" 2>&1 9>&- || true
    wineserver --wait 9>&- || true
    touch "$prefix/.made"
  fi
  wineserver -p600 </dev/null >>"$log" 2>&1 9>&-
  # The first program of a session waits for its boot (wineboot, services): this one.
  if ! wine_start cmd.exe /c exit 0 </dev/null >>"$log" 2>&1 9>&-; then
    echo "wine-run.sh: the Wine session of $prefix did not start:" >&2
    cat "$log" >&2
    return 1
  fi
}

if ! session_running; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    session_running || start_session
  ) 9>"$prefix.lock"
fi

messages=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f "$messages"' EXIT
# Wine's debug lines ("0024:err:...") go aside; everything else to standard error as is.
exec 3> >(MESSAGES=$messages perl -ne '
  BEGIN { $| = 1; open(M, ">>", $ENV{MESSAGES}) or die; select((select(M), $| = 1)[0]); }
  if (/^[0-9a-f]{4,8}:(err|fixme|warn|trace):/) { print M $_ } else { print STDERR $_ }')
filter=$!
rc=0
wine_start "$@" 2>&3 3>&- || rc=$?
exec 3>&-
# The filter ends when the last process holding the program's standard error does; a
# process the program left running may hold it longer.
for _ in $(seq 50); do kill -0 "$filter" 2>/dev/null || break; sleep 0.1; done
if [ "$rc" -ne 0 ]; then
  how="exit code $rc"
  [ "$rc" -gt 128 ] && how="$how (or Wine itself ended by signal $((rc - 128)))"
  echo "wine-run.sh: $(basename "$1") ended with $how under Wine (prefix $prefix)" >&2
  if [ -s "$messages" ]; then
    echo "wine-run.sh: Wine's messages:" >&2
    cat "$messages" >&2
  else
    echo "wine-run.sh: Wine printed no messages (WINEDEBUG=$WINEDEBUG)" >&2
  fi
fi
exit "$rc"
