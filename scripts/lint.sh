#!/usr/bin/env bash
# Style and static checks: every C++ file as .clang-format wants it (a difference fails), and
# clang-tidy with the repository's .clang-tidy over src/ (any finding fails).
# Uses the compile commands of build/, which it builds first when needed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/deps.sh" lint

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
echo "lint: clean"
