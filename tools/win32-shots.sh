#!/usr/bin/env bash
# Takes the pictures of the Win32 wizard window again (docs/win32-*.png): every page,
# the offer page at 150 % and the message boxes, as Wine draws them on a virtual display.
# Needs the Windows build (tools/build-windows.sh); the folder is build-windows or $1.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
cmake --build "$build" --target render_form
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
bash tools/wine-display-run.sh "$PWD/$build/wine-prefix-shots" "$build/tests/wizard/render_form.exe" "$out"
for bmp in "$out"/win32-*.bmp; do
  convert "$bmp" "docs/$(basename "${bmp%.bmp}").png"
done
ls docs/win32-*.png
