#!/usr/bin/env bash
# Installs what is missing, builds, and starts Morvex Connector.
# A rebuild may empty build/, so the program keeps its settings, documents and logs in the user's data folder
# ($XDG_DATA_HOME/morvex-connector, else ~/.local/share/morvex-connector) unless --program-folder DIR says otherwise.
# --demo runs it against a back office and printers of its own, in ~/.local/share/morvex-connector/demo
# (src/demo/demo_run.h); it needs nothing beyond what deps.sh installs (cupsd from "cups" for its printers).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh" -DMORVEX_BUILD_TESTS=OFF
case " $* " in
  *" --program-folder"* | *" --demo "* | *" --help "* | *" -h "* | *" --version "* | *" -v "*) ;;
  *) set -- --program-folder "${XDG_DATA_HOME:-$HOME/.local/share}/morvex-connector" "$@" ;;
esac
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting on a virtual X server (xvfb-run)." >&2
  exec xvfb-run -a "$root/build/bin/morvex-connector" "$@"
fi
exec "$root/build/bin/morvex-connector" "$@"
