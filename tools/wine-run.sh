#!/usr/bin/env bash
# wine-run.sh PREFIX PROGRAM.exe [ARGS...]: runs a Windows program under Wine (64-bit, no
# display unless VEL_WINE_DISPLAY names one, no Wine diagnostics) in PREFIX, which is made
# on first use, and ends with its exit code (named on standard error when it is not 0). The test command
# removes the prefix before a run, so each run starts from a fresh one.
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installer dialogs while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
unset DISPLAY WAYLAND_DISPLAY
if [ -n "${VEL_WINE_DISPLAY:-}" ]; then export DISPLAY=$VEL_WINE_DISPLAY; fi
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)

if [ ! -e "$prefix/.made" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -e "$prefix/.made" ]; then
      "$wine" wineboot --init >/dev/null 2>&1 || true
      WINEPREFIX=$prefix wineserver --wait || true
      touch "$prefix/.made"
      # One server for the whole test run: it stays a minute after its last program, so
      # the next test does not start while the previous server shuts down (a start that
      # can fail before the program runs, without a word).
      WINEPREFIX=$prefix wineserver -p60 >/dev/null 2>&1 || true
    fi
  ) 9>"$prefix.lock"
fi
rc=0
"$wine" "$@" || rc=$?
# Wine's own messages are off: say at least how the program ended.
if [ "$rc" -ne 0 ]; then
  echo "wine-run.sh: $(basename "$1") ended with exit code $rc under Wine (prefix $prefix)" >&2
fi
exit "$rc"
