#!/usr/bin/env bash
# Installs every Debian package that building, testing and the demo need.
# Safe to run more than once: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev libgl-dev
  libcurl4-openssl-dev curl
  libgtest-dev libgmock-dev googletest
  libcpp-httplib-dev
  libsodium-dev minisign libssl-dev openssl
  clang libclang-rt-14-dev
  lintian xdg-utils
  binutils-mingw-w64-x86-64
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libgcrypt-mingw-w64-dev wine64 wine fonts-wine
  xvfb xauth xdotool xclip x11-apps imagemagick fonts-dejavu-core
  hyperfine time libx11-dev python3 strace
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
