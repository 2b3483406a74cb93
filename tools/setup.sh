#!/usr/bin/env bash
# Installs the Debian packages a command needs, by group (as root, or with sudo):
#
#   setup.sh [group...]        default: all
#
#   build     compile the Linux tree with its test programs (GCC, CMake, Ninja, Qt 6,
#             libcurl, libproxy, libsodium, OpenSSL, libzstd, GoogleTest, cpp-httplib)
#   test      the programs the Linux tests call (minisign, openssl, strace, lintian, curl,
#             xdg-utils, python3, tinyproxy, nginx as the HTTP/2 server, zstd)
#   window    a virtual display to drive windows on (Xvfb, xdotool, xclip, ImageMagick)
#   windows   the Windows build and its tests under Wine (MinGW-w64, Wine, minisign)
#   sanitize  the clang build under AddressSanitizer/UBSan and the fuzzers
#   bench     the benchmarks (hyperfine, GNU time, curl, Xlib, nginx as the HTTP/2 server, h2load,
#             bsdiff, xdelta3 and zstd for the patch comparison)
#   all       every group (the test command)
#
# One line per group; apt's own output goes to a log file (VEL_SETUP_LOG, default
# /tmp/vellumark-setup.log), shown only when an install fails. Safe to run more than
# once: a group whose packages are all there installs nothing.
set -euo pipefail

declare -A group_packages=(
  [build]="build-essential cmake ninja-build pkg-config git qt6-base-dev libgl-dev
           libcurl4-openssl-dev libgtest-dev libgmock-dev googletest libcpp-httplib-dev
           libsodium-dev libssl-dev libproxy-dev libzstd-dev"
  [test]="minisign openssl strace lintian xdg-utils python3 curl tinyproxy nginx zstd"
  [window]="xvfb xauth xdotool xclip x11-apps imagemagick fonts-dejavu-core"
  [windows]="binutils-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
             libgcrypt-mingw-w64-dev wine64 wine fonts-wine minisign python3 openssl tinyproxy"
  [sanitize]="clang libclang-rt-14-dev"
  [bench]="hyperfine time curl libx11-dev python3 nginx openssl bsdiff xdelta3 zstd nghttp2-client"
)
all_groups=(build test window windows sanitize bench)

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(all)
wanted=()
for g in "${groups[@]}"; do
  if [ "$g" = all ]; then
    wanted+=("${all_groups[@]}")
  elif [ -n "${group_packages[$g]:-}" ]; then
    wanted+=("$g")
  else
    echo "setup.sh: unknown group '$g' (groups: ${all_groups[*]} all)" >&2
    exit 2
  fi
done

log=${VEL_SETUP_LOG:-/tmp/vellumark-setup.log}
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
updated=""
declare -A done_groups=()

for g in "${wanted[@]}"; do
  [ -z "${done_groups[$g]:-}" ] || continue
  done_groups[$g]=1
  read -r -d '' -a packages <<<"${group_packages[$g]}" || true
  missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    printf 'setup: %-8s ready\n' "$g"
    continue
  fi
  printf 'setup: %-8s installing %s (log: %s) ... ' "$g" "${missing[*]}" "$log"
  if { [ -n "$updated" ] || { $SUDO apt-get update && updated=yes; }; } >>"$log" 2>&1 &&
     $SUDO apt-get install -y --no-install-recommends "${missing[@]}" >>"$log" 2>&1; then
    echo "done"
  else
    echo "FAILED"
    echo "--- the last lines of $log:" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
done
