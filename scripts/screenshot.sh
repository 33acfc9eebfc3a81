#!/usr/bin/env bash
# Refreshes docs/main-window.png: the main window during the demo (--demo) after a while of work, taken on a
# virtual X server in a throwaway home folder, so that neither the user's display nor their demo folder is used.
# Usage: scripts/screenshot.sh [SECONDS]  (how long the demo runs before the picture; default 40)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-40}"
"$root/scripts/deps.sh" screenshot
"$root/scripts/build.sh" -DMORVEX_BUILD_TESTS=OFF
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"

# Inside the virtual X server: start the demo, wait for its window, let it work, take the window, end the demo.
# (A script of its own: xvfb-run is a POSIX shell script, which does not pass bash functions on.)
cat >"$work/take.sh" <<'TAKE'
set -euo pipefail
program="$1" seconds="$2" picture="$3"
"$program" --demo --demo-interval 3 &
pid=$!
window="$(timeout 60 xdotool search --sync --name 'Morvex Connector.*Demo' | head -1)" || true
if [ -z "$window" ]; then
  kill -TERM "$pid"
  echo "screenshot: the demo's window did not appear" >&2
  exit 1
fi
sleep "$seconds"
import -window "$window" "$picture"
kill -TERM "$pid"
wait "$pid"
TAKE
HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/runtime" \
  xvfb-run -a -s "-screen 0 1280x960x24" bash "$work/take.sh" \
  "$root/build/bin/morvex-connector" "$seconds" "$work/main-window.png"
mv "$work/main-window.png" "$root/docs/main-window.png"
echo "screenshot: $root/docs/main-window.png"
