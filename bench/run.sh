#!/usr/bin/env bash
# Builds the benchmarks (RelWithDebInfo) and runs the bill download benchmark:
#   1. a manual query for 1,000 bills of 2 KB against the stand-in back office, then the same downloads with one
#      curl process per bill (https, then plain http);
#   2. one bill of 1 MiB and one of 200 MiB, each in a process of its own, so that each peak RSS is its own;
#   3. a log file of 1 MiB and one of 100 MiB sent over a loopback WebSocket the way the tunnel sends it;
#   4. the soak: 1,000 automatic cycles against a back office that fails 10 % of all requests at random, printing
#      through a private CUPS spooler; every ready bill must arrive whole and print exactly once.
# Usage: bench/run.sh [BUILD_DIR]   (default: build-bench in the source tree)
# Installs nothing: scripts/deps.sh provides the packages, curl included.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEX_BUILD_TESTS=ON \
  -DMORVEX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_bills bench_soak bench_log_upload
command -v curl >/dev/null || { echo "curl is missing: run scripts/deps.sh" >&2; exit 1; }

# The window keeps a key for the stored password in the user's data folder: the benchmark gets a home of its own,
# as the tests do, so the real one is never touched.
home="$build/bench-home"
mkdir -p "$home/data" "$home/config" "$home/runtime"
chmod 700 "$home/runtime"
export QT_QPA_PLATFORM=offscreen LANG=de_DE.UTF-8 TZ=Europe/Berlin HOME="$home" XDG_DATA_HOME="$home/data" \
  XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime"

bench="$build/bench/bench_bills"
echo "nproc: $(nproc); CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo
"$bench"

results=()
for mib in 1 200; do
  echo
  output="$("$bench" --big "$mib")"
  echo "$output" | grep -v '^RESULT '
  results+=("$(echo "$output" | grep '^RESULT ')")
done

echo
echo "== Peak memory by bill size (one process each) =="
printf '  %10s %16s %26s %10s\n' "bill [MiB]" "ru_maxrss [KB]" "growth in download [KB]" "wall [s]"
# RESULT big_mib=.. maxrss_kb=.. growth_kb=.. wall_s=.. (fixed order)
for line in "${results[@]}"; do
  read -r _ mib maxrss growth wall <<<"$line"
  printf '  %10s %16s %26s %10s\n' "${mib#*=}" "${maxrss#*=}" "${growth#*=}" "${wall#*=}"
done

echo
echo "== Log upload over the tunnel (one process each) =="
printf '  %8s %10s %16s %12s %20s\n' "log [MiB]" "wall [ms]" "ru_maxrss [KB]" "growth [KB]" "longest stall [ms]"
for mib in 1 100; do
  line="$("$build/bench/bench_log_upload" --mib "$mib" | grep '^RESULT ')"
  # RESULT mib=.. wall_ms=.. count_ms=.. maxrss_kb=.. growth_kb=.. longest_gap_ms=..
  read -r _ m wall _ rss growth gap <<<"$line"
  printf '  %8s %10s %16s %12s %20s\n' "${m#*=}" "${wall#*=}" "${rss#*=}" "${growth#*=}" "${gap#*=}"
done

echo
echo "== Soak: 1,000 cycles, 10 % of requests failing =="
"$build/bench/bench_soak" --cycles 1000 --fail-percent 10
