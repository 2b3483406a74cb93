#!/usr/bin/env bash
# Builds update.exe for 64-bit Windows and its tests (build-windows/, or the folder given).
# The tests run under Wine: ctest --test-dir build-windows
#
#   build-windows.sh [folder [cmake options...]]
#
# The test command adds -DVELLUMARK_TEST_HOOKS=ON; an update.exe to hand out is built
# without it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
shift $(($# > 0 ? 1 : 0))
# Release: without debug information the statically linked programs link in a fraction
# of the time (Wine's backtraces would not use it anyway).
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja --toolchain cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
  "${launcher[@]}" "$@"
cmake --build "$build"
