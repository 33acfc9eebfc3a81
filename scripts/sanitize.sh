#!/usr/bin/env bash
# Builds everything with clang, AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/
# and runs the whole test suite there (with each fuzz target's seed inputs). Arguments go to ctest.
set -euo pipefail
source "$(dirname "$0")/sanitizer-env.sh"
build_sanitized
cd "$asan_build"
ctest --output-on-failure --timeout 900 "$@"

# The suppressions hide what libcrypto allocates. The tests of our own OpenSSL code run once
# more without them, with full stacks, so that a leak of ours through OpenSSL still fails.
LSAN_OPTIONS="print_suppressions=0" ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0" \
  ctest --output-on-failure --timeout 900 --no-tests=error -R '^tst_secret_store$'
