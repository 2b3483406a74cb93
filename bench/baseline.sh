#!/usr/bin/env bash
# The same job as one installation run, done with plain tools:
#   baseline.sh <curl config> <work folder> <program folder> <top-level entry>...
# One curl process fetches the update information and every file over one reused
# connection into <work folder>/new (the config names the outputs); one cp backs up
# the old files, one cp puts the new ones in place, and the temporary copies go, as
# the installation run's clean-up removes its own.
set -euo pipefail
config=$1 work=$2 program=$3
shift 3

mkdir -p "$work/backup"
curl --no-progress-meter --fail --create-dirs --config "$config"
(cd "$program" && cp -r -- "$@" "$work/backup/")
cp -rT "$work/new" "$program"
# --durable-baseline: flushed like the installation run flushes before it deletes backups.
if [ "${BENCH_BASELINE_SYNC:-0}" = 1 ]; then sync -f "$program"; fi
rm -rf "$work"
