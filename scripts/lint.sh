#!/usr/bin/env bash
# Style and static checks: the include layers, every C++ file as .clang-format wants it (a difference fails), and
# clang-tidy with the repository's .clang-tidy over src/ (any finding fails), the Windows layer included
# when its mingw-w64 build exists.
# Uses the compile commands of build/, which it builds first when needed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/deps.sh" lint

# The include layers of docs/architecture.md: an include that runs up a layer fails.
python3 "$root/scripts/check_layers.py"

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
echo "lint: clang-format on ${#sources[@]} files"
clang-format --dry-run --Werror "${sources[@]}"

"$root/scripts/build.sh" -DMORVEX_BUILD_TESTS=ON >/dev/null
echo "lint: clang-tidy on src/"
run-clang-tidy -p "$root/build" -quiet -j "$(nproc)" "$root/src/" >"$root/build/clang-tidy.log" 2>&1 || {
  grep -E "warning:|error:" "$root/build/clang-tidy.log" >&2 || tail -50 "$root/build/clang-tidy.log" >&2
  echo "lint: clang-tidy found problems (full output in build/clang-tidy.log)" >&2
  exit 1
}
# The Windows layer, on the compile commands of its mingw-w64 build (tests/windows, made by test.sh). clang takes
# the target from the compiler's name; of GCC's headers it is given the C++ library and the Windows headers only,
# as it cannot read GCC's own intrinsics headers.
cross="$root/build/tests/windows/cross"
if [ -f "$cross/compile_commands.json" ]; then
  echo "lint: clang-tidy on the Windows layer"
  gcc_include="$(x86_64-w64-mingw32-g++ -print-file-name=include)"
  machine="$(x86_64-w64-mingw32-g++ -dumpmachine)"
  extra=()
  for dir in "$gcc_include/c++" "$gcc_include/c++/$machine" "$gcc_include/c++/backward" "/usr/$machine/include"; do
    extra+=(-extra-arg="-isystem$dir")
  done
  run-clang-tidy -p "$cross" -quiet -j "$(nproc)" -extra-arg=-nostdinc++ "${extra[@]}" "$root/src/" \
    >"$root/build/clang-tidy-windows.log" 2>&1 || {
    grep -E "warning:|error:" "$root/build/clang-tidy-windows.log" >&2 || tail -50 "$root/build/clang-tidy-windows.log" >&2
    echo "lint: clang-tidy found problems in the Windows layer (full output in build/clang-tidy-windows.log)" >&2
    exit 1
  }
else
  echo "lint: no mingw-w64 build (scripts/test.sh makes it), the Windows layer is not checked"
fi
echo "lint: clean"
