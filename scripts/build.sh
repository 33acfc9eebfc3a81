#!/usr/bin/env bash
# Configures and builds into build/ (Release with warnings as errors).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEX_WERROR=ON "$@"
cmake --build "$root/build" --parallel
