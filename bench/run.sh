#!/usr/bin/env bash
# Builds the benchmarks (RelWithDebInfo) and runs the bill download benchmark:
#   1. a manual query for 1,000 bills of 2 KB against the stand-in back office, then the same downloads with one
#      curl process reading them all (curl -K), with bench_floor (the same transfers on libcurl's easy interface),
#      with bench_floor --durable (each file synced and renamed into place, as the program stores it: the durable
#      floor), and with one curl process per bill (https, then plain http);
#   2. one bill of 1 MiB and one of 200 MiB, each in a process of its own, so that each peak RSS is its own, each
#      followed by curl storing the same bill and by bench_floor --durable; three more such runs of the 200 MiB bill
#      for median ratios;
#   3. a log file of 1 MiB and one of 100 MiB sent over a loopback WebSocket the way the tunnel sends it;
#   4. start-up to the main window shown, and log lines per second (the log writer, and the window's AddToLog with and
#      without a session id to mask), each beside its floor (bench_window);
#   4b. 20 label documents pushed over the tunnel with 20,000 files in the label folder: how long each push stalls
#      the window's loop;
#   5. the gaps of a 10 ms timer on the window's thread while 1,000 bills print through a private CUPS spooler, and
#      the same timer idle; then two minutes of the logged-in window with nothing to do (CPU share, memory);
#   6. the soak: 1,000 automatic cycles against a back office that fails 10 % of all requests at random, printing
#      through a private CUPS spooler; every ready bill must arrive whole and print exactly once;
#   7. one table of the figures measured in this run against their floors, as ratios;
#   8. the interleave soak: two minutes of every event source at once (automatic run, tunnel pushes with bursts,
#      scanner page, scale, DATEV, a paused print queue, deleted document folders) with 10 % of requests failing;
#      it prints PASS/FAIL per invariant, and its result is the script's exit status.
# Usage: bench/run.sh [BUILD_DIR]   (default: build-bench in the source tree)
# Installs nothing: scripts/deps.sh provides the packages, curl included.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEX_BUILD_TESTS=ON \
  -DMORVEX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_bills bench_floor bench_soak bench_log_upload bench_window \
  bench_minimal_window bench_interleave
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
bills="$("$bench")"
echo "$bills" | grep -v '^RESULT '

results=()
for mib in 1 200; do
  echo
  output="$("$bench" --big "$mib")"
  echo "$output" | grep -v '^RESULT \|^FLOOR '
  results+=("$(echo "$output" | grep '^RESULT ')")
done
# The throughput against its floors: three more runs of the 200 MiB bill, the medians of the four ratios (each run
# is the program, then curl, then bench_floor --durable right after it; the stand-in shares the machine's two cores
# with each of them).
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$2"; }
big_runs=()
for run in 1 2 3 4; do
  [ "$run" = 1 ] || output="$("$bench" --big 200)"
  floor_line="$(grep '^FLOOR ' <<<"$output")"
  big_runs+=("$(awk -v c="$(field curl_wall_s "$floor_line")" -v d="$(field durable_wall_s "$floor_line")" \
    -v p="$(field wall_s "$(grep '^RESULT ' <<<"$output")")" \
    'BEGIN { printf "%.3f %.3f %.1f %.1f %.1f", c / p, d / p, 200 / p, 200 / c, 200 / d }')")
done
echo
echo "== One 200 MiB bill against curl and the durable floor, four runs =="
printf '  %12s %14s %16s %14s %16s\n' "ratio curl" "ratio durable" "program [MiB/s]" "curl [MiB/s]" "durable [MiB/s]"
printf '  %12s %14s %16s %14s %16s\n' $(printf '%s\n' "${big_runs[@]}")
# The median of four: the mean of the middle two, each column sorted on its own.
median4() { printf '%s\n' "${big_runs[@]}" | awk -v c="$1" '{ print $c }' | sort -g | sed -n 2,3p |
  awk -v d="$2" '{ s += $1 } END { printf "%." d "f", s / 2 }'; }
big_ratio_curl="$(median4 1 2)"
big_ratio_durable="$(median4 2 2)"
big_program="$(median4 3 1)"
big_curl="$(median4 4 1)"
big_durable="$(median4 5 1)"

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

# Start-up: five cold starts of each, alternating, from before the process starts to the window's first paint; the
# median of each.
window="$build/bench/bench_window"
startup_ms() {
  local before paint
  before="$(date +%s%N)"
  paint="$("$@" | sed -n 's/^RESULT startup case=[a-z]* paint_ns=//p')"
  [ -n "$paint" ] || { echo "bench: $* reported no paint" >&2; exit 1; }
  awk -v a="$paint" -v b="$before" 'BEGIN { printf "%.1f", (a - b) / 1e6 }'
}
startup_program=()
startup_minimal=()
for _ in 1 2 3 4 5; do
  startup_program+=("$(startup_ms "$window" --startup program)")
  startup_minimal+=("$(startup_ms "$build/bench/bench_minimal_window")")
done
median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
log_lines="$("$window" --log-lines 100000)"

echo
push="$("$bench" --push 20000)"
echo "$push" | grep -v '^RESULT \|^machine: '

echo
print="$("$bench" --print)"
echo "$print" | grep -v '^RESULT \|^machine: '
echo
idle="$("$bench" --idle 120)"
echo "$idle" | grep -v '^RESULT \|^machine: '

echo
echo "== Soak: 1,000 cycles, 10 % of requests failing =="
"$build/bench/bench_soak" --cycles 1000 --fail-percent 10

# The figures of this run against their floors.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
bill_line="$(grep '^RESULT bills ' <<<"$bills")"
client_s="$(field client_s "$bill_line")"
floor_s="$(field floor_s "$bill_line")"
durable_s="$(field durable_s "$bill_line")"
program_ms="$(median "${startup_program[@]}")"
minimal_ms="$(median "${startup_minimal[@]}")"
writer="$(field writer_per_s "$log_lines")"
plain="$(field plain_per_s "$log_lines")"
with_id="$(field addtolog_id_per_s "$log_lines")"
without_marker="$(field addtolog_plain_per_s "$log_lines")"
plain_without="$(field plain_without_per_s "$log_lines")"
push_line="$(grep '^RESULT push ' <<<"$push")"
print_line="$(grep '^RESULT print ' <<<"$print")"
idle_line="$(grep '^RESULT idle ' <<<"$idle")"
echo
echo "== Against the floors (this run) =="
row() { printf '  %-52s %-28s %-40s %6s  %s\n' "$@"; }
row "what" "the program" "the floor" "ratio" "goal"
row "1,000 small bills, https, printing off" "$client_s s" "$durable_s s (durable: synced, renamed)" \
  "$(ratio "$client_s" "$durable_s")" "at most 1.1"
row "  the same against the earlier floor" "$client_s s" "$floor_s s (curl -K, no sync)" \
  "$(ratio "$client_s" "$floor_s")" ""
row "one 200 MiB bill (throughput, median of 4 runs)" "$big_program MiB/s" \
  "$big_durable MiB/s (durable: synced, renamed)" "$big_ratio_durable" "at least 0.9"
row "  the same against the earlier floor" "$big_program MiB/s" "$big_curl MiB/s (curl, no sync)" \
  "$big_ratio_curl" ""
row "start-up to the main window shown (median of 5)" "$program_ms ms" \
  "$minimal_ms ms (Qt-only QMainWindow)" "$(ratio "$program_ms" "$minimal_ms")" "at most 1.5"
row "log lines per second through AddToLog, id masked" "$with_id" "$plain (open/write/close)" \
  "$(ratio "$with_id" "$plain")" "at least 0.5"
row "  through AddToLog, nothing to mask" "$without_marker" "$plain_without (open/write/close)" \
  "$(ratio "$without_marker" "$plain_without")" "at least 0.5"
row "  the log writer alone (the earlier row)" "$writer" "$plain (open/write/close)" \
  "$(ratio "$writer" "$plain")" ""
row "a push with 20,000 files in the folder (window stall)" \
  "median $(field median_ms "$push_line"), max $(field max_ms "$push_line") ms" \
  "max $(field idle_max_ms "$push_line") ms (1 ms timer idle)" \
  "$(ratio "$(field max_ms "$push_line")" "$(field idle_max_ms "$push_line")")" "under 5 ms"
row "window's loop while 1,000 bills print (10 ms)" \
  "p99 $(field p99_ms "$print_line"), max $(field max_ms "$print_line") ms" \
  "p99 $(field idle_p99_ms "$print_line"), max $(field idle_max_ms "$print_line") ms (idle)" \
  "$(ratio "$(field p99_ms "$print_line")" "$(field idle_p99_ms "$print_line")")" "p99 under 20 ms, max under 50 ms"
row "idle, logged in, all timers running (120 s)" \
  "$(field cpu_percent "$idle_line") % CPU, $(($(field rss_kb "$idle_line") / 1024)) MB" "" "" \
  "under 0.1 % and 60 MB"
echo "  (bench_bills; bench_bills --big 200, four times; bench_window --startup program and bench_minimal_window,"
echo "   5 each, from before the process start to the first paint; bench_window --log-lines 100000;"
echo "   bench_bills --push 20000; bench_bills --print; bench_bills --idle 120)"

# Last, so that a failing invariant (it prints its seed for a replay) still leaves the table above.
echo
echo "== Interleave soak: every source at once for 120 s, 10 % of requests failing =="
"$build/bench/bench_interleave" --seconds 120 --fail-percent 10
