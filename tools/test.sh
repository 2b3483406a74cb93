#!/usr/bin/env bash
# Sets up, builds and runs every test; then builds update.exe for Windows and runs its
# tests under Wine; then the Linux tests once more under
# AddressSanitizer and UndefinedBehaviorSanitizer in a clang build that also makes the
# fuzzing programs, and each fuzzer for a bounded time (VELLUMARK_FUZZ_SECONDS, 60 by
# default, per target).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh all
# Every build here is one for testing: the wizard takes the test's server from
# VELLUMARK_UPDATE_HOST (the Debian packages still carry a wizard without that hook).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLUMARK_TEST_HOOKS=ON
cmake --build build
ctest --test-dir build --output-on-failure --timeout 600

# The Windows build, its tests under Wine in prefixes made fresh for this run. A prefix's
# Wine session outlasts its tests (tools/wine-run.sh): each is ended before its prefix is
# removed and when the tests are through, also when they fail.
bash tools/build-windows.sh build-windows -DVELLUMARK_TEST_HOOKS=ON
stop_wine() {
  local prefix
  for prefix in build-windows/wine-prefix*/; do
    [ -d "$prefix" ] && bash tools/wine-run.sh --stop "$PWD/${prefix%/}"
  done
  return 0
}
stop_wine
rm -rf build-windows/wine-prefix*
trap stop_wine EXIT
ctest --test-dir build-windows --output-on-failure --timeout 600 -j2
stop_wine
trap - EXIT

CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELLUMARK_SANITIZE="address;undefined" -DVELLUMARK_FUZZ=ON -DVELLUMARK_TEST_HOOKS=ON
cmake --build build-sanitize
# The Debian packages are checked in the first build: an instrumented program is no
# package to ship.
(
  source tools/sanitizers/env.sh
  ctest --test-dir build-sanitize --output-on-failure --timeout 900 -E '^tools\.debian_packages$'
)
bash tools/fuzz.sh build-sanitize "${VELLUMARK_FUZZ_SECONDS:-60}"
