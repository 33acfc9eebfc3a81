#!/usr/bin/env bash
# Runs every libFuzzer target of build-asan/ (built first if needed) for a bounded time each,
# starting from its seeds in fuzz/corpus/<target>/. Fails when any target finds a crash, a
# sanitizer error or a broken invariant; the input is kept under build-asan/fuzz/artifacts/.
# Usage: scripts/fuzz.sh [seconds per target, default 20]
# MORVEX_FUZZ_JOBS sets how many targets run at once (default: the number of cores).
set -euo pipefail
source "$(dirname "$0")/sanitizer-env.sh"
seconds="${1:-${MORVEX_FUZZ_SECONDS:-20}}"
parallel="${MORVEX_FUZZ_JOBS:-$(nproc)}"
build_sanitized

list="$asan_build/fuzz/targets.txt"
mapfile -t targets < <(grep -v '^$' "$list")
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz.sh: no fuzz target listed in $list" >&2
  exit 1
fi
mkdir -p "$asan_build/fuzz/artifacts" "$asan_build/fuzz/logs"

run_target() {
  local target="$1" log="$asan_build/fuzz/logs/$1.log" status=0
  # New inputs go to a working corpus in the build folder; the seeds in the checkout stay as they are.
  local work="$asan_build/fuzz/work/$target" seeds="$root/fuzz/corpus/$target"
  mkdir -p "$work"
  [ -d "$seeds" ] || seeds=""
  "$asan_build/fuzz/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$asan_build/fuzz/artifacts/$target-" \
    "$work" ${seeds:+"$seeds"} >"$log" 2>&1 || status=$?
  echo "$status" >"$log.status"
}

start=$SECONDS
for target in "${targets[@]}"; do
  rm -f "$asan_build/fuzz/logs/$target.log.status"
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
    wait -n || true
  done
  run_target "$target" &
done
wait

passed=0
failed=0
for target in "${targets[@]}"; do
  log="$asan_build/fuzz/logs/$target.log"
  if [ "$(cat "$log.status" 2>/dev/null)" = "0" ]; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    echo "fuzz: $target passed (${runs:-?} inputs in ${seconds}s)"
    passed=$((passed + 1))
  else
    echo "fuzz: $target FAILED, log $log" >&2
    tail -n 60 "$log" >&2
    failed=$((failed + 1))
  fi
done
echo "fuzz: run took $((SECONDS - start)) s for ${#targets[@]} targets, $parallel at a time"
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
