#!/usr/bin/env bash
# The demo, in one command: installs Vellumark 1.0.0.0, publishes release 1.4.0.2 signed
# with a key pair made for this run and with zstd patches against 1.0.0.0, serves it on
# the built-in update host and runs the update wizard, built with that key, on the
# installation.
# With a display you click through the wizard yourself; without one it runs under Xvfb
# and is clicked through automatically, with a screenshot of every page.
#
#   bash tools/demo.sh
#
# VEL_BUILD_DIR (default build) and VEL_DEMO_DIR (default out/demo) move its folders.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build=${VEL_BUILD_DIR:-build}
demo=${VEL_DEMO_DIR:-out/demo}
case $build in /*) ;; *) build=$repo/$build ;; esac
case $demo in /*) ;; *) demo=$repo/$demo ;; esac

step() { printf '\n== %s\n' "$*"; }

step "Setting up and building ($build)"
# What building and driving the window need; the test command installs the rest.
bash tools/setup.sh build window
# The build folder is the tests' (tools/test.sh): configured as they are, with the test
# hook, so neither run rebuilds the wizard for the other.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLUMARK_TEST_HOOKS=ON >/dev/null
cmake --build "$build" --target update-publish update-server vellumark-1.0 vellumark-1.4
host=$(sed -n 's/^VELLUMARK_UPDATE_HOST:[A-Z]*=//p' "$build/CMakeCache.txt")
build_keys=$(sed -n 's/^VELLUMARK_UPDATE_PUBLIC_KEYS:[A-Z]*=//p' "$build/CMakeCache.txt")

server_pid=""
keys_changed=""
cleanup() {
  if [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; then
    wait "$server_pid" 2>/dev/null || true
  fi
  # The build folder is shared with the tests: give it back its own keys.
  if [ -n "$keys_changed" ]; then
    echo "Rebuilding $build/app/update with the build's own keys again."
    cmake -S . -B "$build" "-DVELLUMARK_UPDATE_PUBLIC_KEYS=$build_keys" >/dev/null 2>&1 &&
      cmake --build "$build" --target update >/dev/null || true
  fi
}
trap cleanup EXIT

step "Making the demo's signing key in $demo/keys (never kept in the repository)"
rm -rf "$demo"
mkdir -p "$demo/keys"
"$build/tools/update-publish" --make-key --no-password "$demo/keys/demo.pub" "$demo/keys/demo.key"
demo_key=$(sed -n 2p "$demo/keys/demo.pub")

step "Building the wizard with the demo's public key"
keys_changed=yes
cmake -S . -B "$build" "-DVELLUMARK_UPDATE_PUBLIC_KEYS=$demo_key" >/dev/null
cmake --build "$build" --target update

step "Installing Vellumark 1.0.0.0 into $demo/install"
cp -r demo/installed-1.0 "$demo/install"
cp "$build/demo/vellumark-1.0" "$demo/install/Vellumark"
# Release 1.0 as published back then: the files of the installation, kept apart from the
# folder the wizard will update, for the patches of 1.4.
cp -r "$demo/install" "$demo/release-1.0"
cp -r demo/release-1.4 "$demo/release"
cp "$build/demo/vellumark-1.4" "$demo/release/Vellumark"
program=$demo/install/Vellumark
before=$("$program")
echo "$before"

step "Publishing release 1.4.0.2 into $demo/published, with patches against 1.0.0.0"
"$build/tools/update-publish" --version-from "$demo/release/Vellumark" \
  --info demo/info-1.4.rtf --sign "$demo/keys/demo.key" --expires "$(date -u -d '+1 year' +%Y-%m-%d)" \
  --patch-from "$demo/release-1.0" "$demo/release" "$demo/published"
"$build/tools/update-publish" --verify "$demo/keys/demo.pub" "$demo/published"
echo "--- $demo/published/update/update.php"
cat "$demo/published/update/update.php"

step "Serving it on http://$host/ (log: $demo/server.log)"
source tools/lib/serve.sh
# The port may be busy for a while when another demo runs on this machine: wait a minute.
if ! start_update_server "$build/tools/update-server" "$demo/published" "$demo/server.log" 60; then
  cat "$demo/server.log" >&2
  echo "demo: the update server could not start on $host: $serve_error" >&2
  exit 1
fi
head -1 "$demo/server.log"

step "Running $build/app/update -enableUpdate $program"
if [ -n "${DISPLAY:-}" ]; then
  echo "Click \"Weiter >\" through the wizard and \"Beenden\" at the end."
  "$build/app/update" -enableUpdate "$program"
  shots=""
else
  echo "No display: running the wizard under Xvfb and clicking it through."
  bash tools/wizard-drive.sh "$build/app/update" "$program" "$demo"
  shots=$demo/screenshots
fi

step "Update server requests"
tail -n +2 "$demo/server.log"

step "Installed files"
(cd "$demo/install" && find . -type f -printf '%P\t%s bytes\n' | sort)
if diff -r "$demo/release" "$demo/install" >/dev/null; then
  echo "The installation equals release 1.4.0.2 byte for byte."
else
  echo "The installation differs from release 1.4.0.2:"
  diff -r "$demo/release" "$demo/install" || true
fi

step "Versions"
echo "before: $before"
echo "after:  $("$program")"
if [ -n "$shots" ]; then echo "screenshots: $shots"; fi
