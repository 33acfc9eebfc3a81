#!/usr/bin/env bash
# Builds everything with clang, AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/
# and runs the whole test suite there (with each fuzz target's seed inputs), then two minutes of the
# interleave soak (bench/bench_interleave.cpp). Arguments go to ctest.
set -euo pipefail
source "$(dirname "$0")/sanitizer-env.sh"
build_sanitized
cd "$asan_build"
ctest --output-on-failure --timeout 900 "$@"

# The suppressions hide what libcrypto allocates. The tests of our own OpenSSL code run once
# more without them, with full stacks, so that a leak of ours through OpenSSL still fails.
LSAN_OPTIONS="print_suppressions=0" ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0" \
  ctest --output-on-failure --timeout 900 --no-tests=error -R '^tst_secret_store$'

# Every event source at once against the real window for two minutes: a crash, a sanitizer report
# or a broken invariant fails the run. It gets the pinned environment of the tests and a home of its
# own. ASan holds freed memory back (256 MiB by default) to catch a use after free; that filling up
# would pass for growth in the soak's flat-memory check, so the hold is smaller here, still far more
# than what is freed during one request.
soak_home="$asan_build/bench-home"
mkdir -p "$soak_home/data" "$soak_home/config" "$soak_home/runtime"
chmod 700 "$soak_home/runtime"
LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 TZ=Europe/Berlin QT_QPA_PLATFORM=offscreen HOME="$soak_home" \
  XDG_DATA_HOME="$soak_home/data" XDG_CONFIG_HOME="$soak_home/config" XDG_RUNTIME_DIR="$soak_home/runtime" \
  ASAN_OPTIONS="$ASAN_OPTIONS:quarantine_size_mb=32" \
  "$asan_build/bench/bench_interleave" --seconds 120
