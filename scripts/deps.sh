#!/usr/bin/env bash
# Installs the Debian 12 packages the program and its tests need, when any is missing.
# "cups" brings the cupsd that the tests and the demo mode (--demo) start privately for their printers; the demo's
# documents are drawn with the DejaVu fonts; qt6-translations-l10n holds Qt's German texts, and rsvg-convert
# (librsvg2-bin) renders the windows' icon at build time; tests/desktop runs the program on Xvfb with openbox and the
# accessibility bus (dbus, at-spi2-core), drives it with xdotool, reads its window with xprop (x11-utils) and its
# controls through AT-SPI from Debian's Python (python3-gi, gir1.2-atspi-2.0).
# Optional groups on the command line add the packages of further builds (see below).
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-websockets-dev qt6-serialport-dev qt6-qpa-plugins
  libcups2-dev libsimpleini-dev libssl-dev libcurl4-openssl-dev cups cups-bsd ghostscript
  xvfb xauth fonts-dejavu-core fonts-dejavu-extra curl
  qt6-translations-l10n librsvg2-bin
  openbox xdotool x11-utils dbus at-spi2-core python3-gi gir1.2-atspi-2.0
  desktop-file-utils libglib2.0-bin)
# "sanitize": the clang build with AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer
# (compiler, runtimes, linker, and the symbolizer for readable stack traces); "lint": the format
# and static checks of scripts/lint.sh (python3 runs its layer check); "windows": the mingw-w64
# cross compiler, 64-bit Wine and doctest for the Windows layer's tests (Wine loads libcups2 at
# run time to reach the printers);
# "package": the Debian package of scripts/package.sh (dpkg-shlibdeps, the checks of the desktop
# entry and the AppStream file).
# "screenshot": scripts/screenshot.sh takes the demo's window with ImageMagick's import.
for group in "$@"; do
  case "$group" in
    sanitize) packages+=(clang libclang-rt-14-dev lld llvm-14) ;;
    lint) packages+=(clang-format clang-tidy python3) ;;
    windows) packages+=(g++-mingw-w64-x86-64 wine64 libcups2 doctest-dev) ;;
    package) packages+=(dpkg-dev desktop-file-utils appstream) ;;
    screenshot) packages+=(imagemagick) ;;
    *) echo "deps.sh: unknown package group '$group'" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
