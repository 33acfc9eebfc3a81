#!/usr/bin/env bash
# Builds the Debian package of the program into build-package/ (a Release build without the tests),
# checks its desktop entry and AppStream file, and prints the path of the .deb on the last line.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-package"
"$root/scripts/deps.sh" package

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVEX_WERROR=ON -DMORVEX_BUILD_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" --parallel

echo "package: checking the desktop entry and the AppStream file"
desktop-file-validate "$root/packaging/de.morvex.Connector.desktop"
appstreamcli validate --no-net --explain "$build/packaging/de.morvex.Connector.metainfo.xml"

# A package of an earlier version must not be taken for this one.
rm -f "$build"/morvex-connector_*.deb
(cd "$build" && cpack -G DEB)
debs=("$build"/morvex-connector_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "package: cpack made no single morvex-connector package in $build" >&2
  exit 1
fi
echo "package: ${debs[0]}"
