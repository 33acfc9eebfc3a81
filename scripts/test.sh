#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite, then the package smoke test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" windows
# With the Windows layer: cross-built with mingw-w64, its tests run under Wine (tests/windows).
"$root/scripts/build.sh" -DMORVEX_BUILD_TESTS=ON -DMORVEX_WINDOWS_TESTS=ON
cd "$root/build"
ctest --output-on-failure --timeout 900 "$@"
# The Debian package: built, installed with apt, its program started, removed again.
"$root/scripts/package_smoke.sh"
