#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh" -DMORVEX_BUILD_TESTS=ON
cd "$root/build"
ctest --output-on-failure --timeout 900 "$@"
