#!/usr/bin/env bash
# Sets up, builds and runs every test; then the same tests once more under
# AddressSanitizer and UndefinedBehaviorSanitizer in a clang build that also makes the
# fuzzing programs, and each fuzzer for a bounded time (VELLUMARK_FUZZ_SECONDS, 60 by
# default, per target).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
ctest --test-dir build --output-on-failure --timeout 600

CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELLUMARK_SANITIZE="address;undefined" -DVELLUMARK_FUZZ=ON
cmake --build build-sanitize
# The Debian packages are checked in the first build: an instrumented program is no
# package to ship.
(
  source tools/sanitizers/env.sh
  ctest --test-dir build-sanitize --output-on-failure --timeout 900 -E '^tools\.debian_packages$'
)
bash tools/fuzz.sh build-sanitize "${VELLUMARK_FUZZ_SECONDS:-60}"
