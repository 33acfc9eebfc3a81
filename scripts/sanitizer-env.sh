# Sourced by sanitize.sh and fuzz.sh: the clang build with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ (tests, the interleave soak and libFuzzer targets in one
# folder), and the sanitizer settings of every run in it.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
asan_build="${MORVEX_ASAN_BUILD_DIR:-$root/build-asan}"

# Stop at the first error of either sanitizer, with a symbolized stack; leaks are errors too,
# except those of the third-party libraries named in the suppressions file.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:report_error_type=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan-suppressions.txt:print_suppressions=0"
if [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi

build_sanitized() {
  "$root/scripts/deps.sh" sanitize
  # -O1 keeps the run fast and the stacks readable; line tables are all a report needs.
  cmake -S "$root" -B "$asan_build" -G Ninja \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld \
    -DMORVEX_SANITIZE=ON -DMORVEX_FUZZ=ON -DMORVEX_BUILD_TESTS=ON -DMORVEX_BUILD_BENCH=ON -DMORVEX_WERROR=ON
  cmake --build "$asan_build" --parallel
}
