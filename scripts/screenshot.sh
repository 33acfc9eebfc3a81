#!/usr/bin/env bash
# Refreshes the pictures in docs/: every page of the main window during the demo (--demo) after a while of work, on
# screens of 1366x768 and 1024x600 and at a scale factor of 2 on 1920x1080 (QT_SCALE_FACTOR=2), each on a virtual X
# server with a window manager (openbox), so that the window is framed and placed as on a desktop, in a throwaway
# home folder, so that neither the user's display nor their demo folder is used. docs/main-window.png is the first
# page at 1366x768; the pages go to docs/screenshots/SETUP/NN-page.png. A failed run leaves docs/ as it was.
# Usage: scripts/screenshot.sh [SECONDS]  (how long each demo runs before its pictures; default 40)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-40}"
"$root/scripts/deps.sh" screenshot
"$root/scripts/build.sh" -DMORVEX_BUILD_TESTS=OFF
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
start=$SECONDS
# Debian's Python: its python3-gi reads the window through AT-SPI.
for setup in 1366x768:1366x768 1024x600:1024x600 2x:1920x1080@2; do
  /usr/bin/python3 "$root/scripts/screenshot_pages.py" "$root/build/bin/morvex-connector" "$work/screenshots" \
    "$seconds" "$setup"
done
rm -rf "$root/docs/screenshots"
mv "$work/screenshots" "$root/docs/screenshots"
cp "$root/docs/screenshots/1366x768/01-drucker.png" "$root/docs/main-window.png"
echo "screenshot: $root/docs/main-window.png and $(find "$root/docs/screenshots" -name '*.png' | wc -l) pages in" \
  "$root/docs/screenshots, in $((SECONDS - start)) s"
