#!/usr/bin/env bash
# DLLs planted beside update.exe under the names of system DLLs that are no KnownDLLs
# (version, winhttp, comctl32, Msftedit, netapi32) are never loaded by it.
#
#   dll_planting.sh <wine-run.sh> <prefix> <objdump> <update.exe> <control.exe> <platform probe.exe>
#                   <http probe.exe> <planted folder>
#
# Wine takes its own built-in DLL even where a program's folder holds one of the same
# name; WINEDLLOVERRIDES=<name>=n,b makes it look for a native one first, in the
# program's folder before the system folder as Windows does. With that setting:
#   - the control program, which imports or loads them the careless way, gets every
#     planted DLL (so the setting does what this test relies on);
#   - update.exe, started in its wizard mode (which loads the RichEdit before it finds
#     no desktop), gets none: its imports are KnownDLLs, comctl32 comes from the
#     side-by-side store through the manifest, the others are loaded from the system
#     folder;
#   - the probes, the program's own code for version.dll, the RichEdit, the start-up
#     call and WinHTTP, get none, and each call works with the system's DLL.
# version.dll is not overridden for update.exe and the HTTP probe: Wine's own user32.dll
# imports version.dll (Windows' does not), which would load the planted one into any
# program that imports user32. The import table check and the platform probe, which
# imports no user32, cover version.dll instead.
set -euo pipefail

wine_run=$1
prefix=$2
objdump=$3
update=$4
control=$5
platform_probe=$6
http_probe=$7
planted=$8

fail() { echo "FAIL: $*" >&2; exit 1; }

# Imported DLLs are looked up before the program's first line runs. Only KnownDLLs,
# which Windows maps from the system folder whatever lies beside the program, and
# comctl32, which the manifest takes to the side-by-side store, may be among them.
imports=$("$objdump" -p "$update" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort)
echo "update.exe imports:" $imports
[ -n "$imports" ] || fail "no import table read from $update"
for dll in $imports; do
  case $dll in
    kernel32.dll | user32.dll | gdi32.dll | advapi32.dll | shell32.dll | ws2_32.dll | msvcrt.dll | comctl32.dll) ;;
    *) fail "update.exe imports $dll, which Windows looks for beside the program first" ;;
  esac
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vel-planting-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
app=$tmp/app
markers=$tmp/markers
mkdir -p "$app" "$markers"
cp "$update" "$control" "$platform_probe" "$http_probe" "$planted"/*.dll "$app/"
for dll in version winhttp comctl32 msftedit netapi32; do
  [ -f "$app/$dll.dll" ] || fail "no planted $dll.dll in $planted"
done
export VEL_PLANTED_MARKERS="Z:$markers"
all_planted="version,winhttp,comctl32,msftedit,netapi32"
but_version="winhttp,comctl32,msftedit,netapi32"

# run <overridden names> <program> [args...]: the program's copy in the folder of planted
# DLLs, with its output; its exit code in $status.
run() {
  local names=$1 program=$2
  shift 2
  rm -f "$markers"/*
  status=0
  WINEDLLOVERRIDES="$names=n,b" "$wine_run" "$prefix" "$app/$(basename "$program")" "$@" 2>&1 || status=$?
}
loaded() { (cd "$markers" && ls | sed 's/\.loaded$//' | sort | tr '\n' ' ' | sed 's/ $//'); }

echo "--- control"
run "$all_planted" "$control"
got=$(loaded)
echo "loaded: ${got:-nothing}"
[ "$got" = "comctl32 msftedit netapi32 version winhttp" ] ||
  fail "the control program did not load every planted DLL (${got:-none}): this Wine does not look beside the program, so the checks below would prove nothing"

echo "--- update.exe --version"
out=$(run "$but_version" "$update" --version)
echo "$out"
got=$(loaded)
echo "loaded: ${got:-nothing}"
[[ $out == "update (Vellumark Auto Update) "* ]] || fail "update.exe did not start beside the planted DLLs"
[ -z "$got" ] || fail "update.exe loaded the planted $got"

echo "--- update.exe -enableUpdate (no desktop)"
out=$(run "$but_version" "$update" -enableUpdate 'C:\Programme\Vellumark\Vellumark.exe')
echo "$out"
got=$(loaded)
echo "loaded: ${got:-nothing}"
[[ $out == *"Das Fenster des Update-Assistenten konnte nicht angelegt werden"* ]] ||
  fail "update.exe's wizard mode did not get as far as its window"
[ -z "$got" ] || fail "update.exe's wizard mode loaded the planted $got"

echo "--- platform probe"
run "$all_planted" "$platform_probe" "Z:$app/$(basename "$update")" >"$tmp/out"
cat "$tmp/out"
got=$(loaded)
echo "loaded: ${got:-nothing}"
[ -z "$got" ] || fail "the program's own loading took the planted $got"
[ "$status" -eq 0 ] || fail "the platform probe's calls did not all work with the system's DLLs (exit code $status)"
grep -q "version resource: 0.9.0.0" "$tmp/out" || fail "the platform probe read no version 0.9.0.0 from update.exe"

echo "--- HTTP probe"
run "$but_version" "$http_probe" >"$tmp/out"
cat "$tmp/out"
got=$(loaded)
echo "loaded: ${got:-nothing}"
[ -z "$got" ] || fail "the HTTP client took the planted $got"
[ "$status" -eq 0 ] || fail "the HTTP client did not work with the system's WinHTTP (exit code $status)"
echo "PASS"
