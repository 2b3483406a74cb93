#!/usr/bin/env bash
# wine-display-run.sh PREFIX PROGRAM.exe [ARGS...]: runs a Windows program that opens
# windows under Wine on a virtual display of its own (tools/lib/wine-display.sh), in
# PREFIX. Exits 77 (skipped) when Wine or Xvfb is missing.
set -uo pipefail
prefix=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v Xvfb >/dev/null || ! { command -v wine64 || command -v wine; } >/dev/null; then
  echo "Xvfb or Wine is missing: skipped" >&2
  exit 77
fi
source "$here/lib/wine-display.sh"
trap wine_display_stop EXIT
wine_display_start "$prefix"
"$here/wine-run.sh" "$prefix" "$@"
