#!/usr/bin/env bash
# Runs every fuzzing program of a VELLUMARK_FUZZ build for a bounded time and prints, per
# target, the executions, the coverage reached and whether it found anything.
#   tools/fuzz.sh <build dir> <seconds per target> [target ...]
# An input that runs longer than VELLUMARK_FUZZ_TIMEOUT seconds (10 by default; more on
# a machine busy with other work) counts as a hang.
# New inputs go to a scratch folder, never into fuzz/corpus/; a finding is kept in
# <build dir>/fuzz-findings/ with the output that explains it. Exit status 1 on a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?build directory}"
seconds="${2:?seconds per target}"
shift 2
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
source tools/sanitizers/env.sh

findings="$build/fuzz-findings"
mkdir -p "$findings"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

failed=0
printf '%-20s %12s %8s %8s %8s  %s\n' target executions cov ft corpus result
for t in "${targets[@]}"; do
  program="$build/fuzz/fuzz_$t"
  [ -x "$program" ] || { echo "$t: $program is missing" >&2; failed=1; continue; }
  mkdir -p "$scratch/$t"
  log="$findings/$t.log"
  status=0
  # A slow input (a hang or a quadratic case) is a finding like a crash: -timeout.
  "$program" "$scratch/$t" "fuzz/corpus/$t" -max_total_time="$seconds" \
    -timeout="${VELLUMARK_FUZZ_TIMEOUT:-10}" \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/$t-" \
    >"$log" 2>&1 || status=$?
  done_line="$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)"
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")"
  ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")"
  corp="$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$done_line")"
  result=ok
  if [ "$status" -ne 0 ]; then
    result="FINDING (exit $status, see $log)"
    failed=1
  fi
  printf '%-20s %12s %8s %8s %8s  %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$result"
  if [ "$status" -ne 0 ]; then
    grep -E 'ERROR|SUMMARY|runtime error|broken promise|Test unit written' "$log" | head -n 20 >&2 || true
  fi
done
exit "$failed"
