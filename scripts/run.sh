#!/usr/bin/env bash
# Installs what is missing, builds, and starts Morvex Connector.
# The program keeps its settings, documents and logs beside the executable (build/bin), or in
# the folder given with --program-folder DIR.
# --demo runs it against a back office and printers of its own, in ~/.local/share/morvex-connector/demo
# (src/demo/demo_run.h); it needs nothing beyond what deps.sh installs (cupsd from "cups" for its printers).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh" -DMORVEX_BUILD_TESTS=OFF
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting on a virtual X server (xvfb-run)." >&2
  exec xvfb-run -a "$root/build/bin/morvex-connector" "$@"
fi
exec "$root/build/bin/morvex-connector" "$@"
