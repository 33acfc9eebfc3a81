#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh), installs it with apt, checks the installed program
# and its files, and removes it again together with any package its installation brought in, so the
# machine is left as it was. Any failed check ends the script with a non-zero status.
# The package's recommendations are not installed (xdg-utils alone brings some forty packages): that
# each of them can be installed is checked instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
package=morvex-connector
app_id=de.morvex.Connector
program=/usr/bin/morvex-connector

fail() {
  echo "package smoke: FAILED: $*" >&2
  exit 1
}
installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]; }
installed_packages() { dpkg-query -W -f='${db:Status-Status} ${binary:Package}\n' | awk '$1 == "installed" { print $2 }' | sort; }

if installed "$package"; then
  fail "$package is installed on this machine; this test installs and removes it, so remove it first (apt-get remove $package)"
fi

"$root/scripts/package.sh"
debs=("$root/build-package/${package}_"*.deb)
deb="${debs[0]}"
[ -f "$deb" ] || fail "no package in $root/build-package"

work="$(mktemp -d)"
installed_packages >"$work/before"
cleanup() {
  status=$?
  if installed "$package"; then
    $SUDO apt-get remove -y -qq "$package" >/dev/null || echo "package smoke: could not remove $package" >&2
  fi
  installed_packages >"$work/after"
  mapfile -t brought < <(comm -13 "$work/before" "$work/after")
  if [ ${#brought[@]} -gt 0 ]; then
    echo "package smoke: removing what the installation brought in: ${brought[*]}"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y -qq "${brought[@]}" >/dev/null ||
      { echo "package smoke: could not remove ${brought[*]}" >&2; status=1; }
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

echo "package smoke: apt-get install $deb"
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "$deb"
installed "$package" || fail "$package is not installed after apt-get install"
version="$(dpkg-query -W -f='${Version}' "$package")"
recommends="$(dpkg-query -W -f='${Recommends}' "$package")"
for name in ${recommends//,/ }; do
  policy="$(apt-cache policy "$name")"
  grep -q 'Candidate: [^(]' <<<"$policy" || fail "$package recommends $name, which apt cannot install"
done
echo "package smoke: installed version $version; recommended ($recommends) installable"

# The installed program starts, from a folder that is not the checkout, and names the package's version.
cd /
# Qt's notes (XDG_RUNTIME_DIR when run as root) go to stderr; the texts checked are stdout.
out="$(QT_QPA_PLATFORM=offscreen "$program" --version 2>"$work/stderr")" ||
  fail "$program --version ended with $?: $out $(cat "$work/stderr")"
[[ "$out" == "Morvex Connector v$version"* ]] ||
  fail "$program --version printed '$out', expected 'Morvex Connector v$version…' $(cat "$work/stderr")"
echo "package smoke: --version: $out"
out="$(QT_QPA_PLATFORM=offscreen "$program" --help 2>"$work/stderr")" ||
  fail "$program --help ended with $?: $out $(cat "$work/stderr")"
for option in --program-folder --version --help; do
  grep -q -- "$option" <<<"$out" || fail "$program --help does not list $option: $out"
done
echo "package smoke: --help lists --program-folder, --version and --help"
# On a display the window uses Qt's xcb platform plugin: it must load (here on a virtual X server).
out="$(xvfb-run -a env QT_QPA_PLATFORM=xcb "$program" --version 2>"$work/stderr")" ||
  fail "$program on xcb ended with $?: $out $(cat "$work/stderr")"
[[ "$out" == "Morvex Connector v$version"* ]] || fail "$program on xcb printed '$out' $(cat "$work/stderr")"
echo "package smoke: starts on the xcb platform (Xvfb)"

# A short run of the installed copy: it keeps its settings, documents and logs in the user's data folder, never
# beside the executable (even as root, who could write there), and SIGTERM closes it as its window would.
home="$work/home"
mkdir -p "$home/runtime"
chmod 700 "$home/runtime"
status=0
HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen \
  timeout -s TERM -k 30 8 "$program" >"$work/run" 2>&1 || status=$?
# 124: still running after 8 s and then ended by the SIGTERM (a hang after it would be killed: 137).
[ "$status" -eq 124 ] || fail "the short run of $program ended with $status: $(cat "$work/run")"
folder="$home/data/morvex-connector"
logs=("$folder"/Logs/*.log)
[ -f "${logs[0]}" ] || fail "the short run left no log in $folder/Logs: $(cat "$work/run")"
for line in "Programmordner: $folder" "Signal 15: Das Programm wird beendet." "Morvex Tool wurde vom Benutzer beendet"; do
  grep -Fq "$line" "${logs[0]}" || fail "the log of the short run lacks '$line': $(cat "${logs[0]}")"
done
[ -d "$folder/Rechnungen" ] || fail "the short run made no document folders in $folder"
[ ! -e /usr/bin/Logs ] && [ ! -e /usr/bin/MORVEX.ini ] || fail "the installed copy wrote beside $program"
echo "package smoke: a short run keeps its files in $folder and ends on SIGTERM"

libraries="$(ldd "$program")" || fail "ldd $program ended with $?"
if grep -q 'not found' <<<"$libraries"; then
  fail "libraries of $program not found: $(grep 'not found' <<<"$libraries")"
fi
echo "package smoke: ldd resolves all $(wc -l <<<"$libraries") libraries"
# libcurl, OpenSSL and libcups are opened at run time: only the package's own dependencies bring them.
depends="$(dpkg-query -W -f '${Depends}' "$package")"
for late in libcurl4 libssl3 libcups2; do
  grep -q "\b$late (>=" <<<"$depends" || fail "the package does not depend on $late, which the program opens: $depends"
done
echo "package smoke: depends on libcurl4, libssl3 and libcups2, which the program opens at run time"

# The package's files are installed and agree with each other.
files="$(dpkg -L "$package")"
desktop=/usr/share/applications/$app_id.desktop
metainfo=/usr/share/metainfo/$app_id.metainfo.xml
for file in "$program" "$desktop" /usr/share/icons/hicolor/scalable/apps/$app_id.svg "$metainfo"; do
  grep -Fxq "$file" <<<"$files" || fail "dpkg -L $package does not list $file"
  [ -f "$file" ] || fail "$file is listed but not installed"
done
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
appstreamcli validate --no-net "$metainfo" >/dev/null || fail "appstreamcli rejects $metainfo"
[ "$(command -v "$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")")" = "$program" ] ||
  fail "the Exec line of $desktop does not start $program"
grep -Fxq "/usr/share/icons/hicolor/scalable/apps/$(sed -n 's/^Icon=//p' "$desktop").svg" <<<"$files" ||
  fail "the Icon of $desktop is not an icon of the package"
grep -Fq "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "$metainfo does not launch $app_id.desktop"
grep -Fq "<release version=\"$version\"" "$metainfo" || fail "$metainfo has no release $version"
echo "package smoke: $(wc -l <<<"$files") paths installed; desktop entry, icon and AppStream file agree"

# The manual page, gzip'd, and the copyright file in Debian's machine-readable format.
man_page=/usr/share/man/man1/morvex-connector.1.gz
copyright=/usr/share/doc/$package/copyright
for file in "$man_page" "$copyright"; do
  grep -Fxq "$file" <<<"$files" || fail "dpkg -L $package does not list $file"
  [ -f "$file" ] || fail "$file is listed but not installed"
done
gzip -t "$man_page" || fail "$man_page is no whole gzip file"
[ "$(head -1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "$copyright does not start with the Format line of the machine-readable format"
# Every paragraph is "Files" with "Copyright" and "License", or a stand-alone "License"; every license named in a
# Files paragraph has its text in a paragraph of its own.
awk -v RS= '
  { files = ($0 ~ /(^|\n)Files:/); copyr = ($0 ~ /(^|\n)Copyright:/); lic = ($0 ~ /(^|\n)License:/) }
  NR == 1 { next }
  files && !(copyr && lic) { print "paragraph " NR " lacks Copyright or License"; bad = 1 }
  !files && !lic { print "paragraph " NR " is neither Files nor License"; bad = 1 }
  files { match($0, /License: [^\n]*/); used[substr($0, RSTART + 9, RLENGTH - 9)] = 1 }
  !files && lic { match($0, /License: [^\n]*/); given[substr($0, RSTART + 9, RLENGTH - 9)] = 1 }
  END { for (l in used) if (!(l in given)) { print "no text of the license " l; bad = 1 }; exit bad }
' "$copyright" || fail "$copyright is not in the machine-readable format"
if command -v man >/dev/null; then
  # groff's warnings (and man's) go to stderr; the page is rendered as a terminal would show it.
  page="$(MANWIDTH=80 man --warnings -l "$man_page" 2>"$work/man-warnings")" || fail "man -l $man_page ended with $?"
  [ ! -s "$work/man-warnings" ] || fail "man -l $man_page warns: $(cat "$work/man-warnings")"
  # Each option --help prints is described on the page.
  out="$(QT_QPA_PLATFORM=offscreen "$program" --help 2>/dev/null)"
  for option in $(grep -o -- '--[a-z][a-z-]*' <<<"$out" | sort -u); do
    grep -q -- "^ *${option}\b" <<<"$page" || grep -q -- ", ${option}\b" <<<"$page" ||
      fail "the manual page does not describe $option, which --help lists"
  done
  echo "package smoke: man -l renders $man_page without warnings, with every option of --help"
else
  echo "package smoke: man is not installed; the manual page was checked as a gzip file only"
fi

# What the program loads or runs without linking it must come with the package's dependencies (not
# its recommendations): Qt's xcb platform plugin, Qt's OpenSSL TLS backend and the libssl it loads,
# Ghostscript, the font its forms are laid out with, Qt's German texts.
closure="$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
  --no-enhances "$package" | grep -v '^ ' | sort -u)"
gs_path="$(command -v gs)" || fail "gs is not installed"
libssl="$(ldconfig -p | awk '$1 == "libssl.so.3" { print $NF }' | head -1)"
[ -n "$libssl" ] || fail "libssl.so.3 is not installed"
# dpkg knows the files by their real paths (/usr/lib, not /lib).
libssl="$(readlink -f "$libssl")"
for file in '*/qt6/plugins/platforms/libqxcb.so' '*/qt6/plugins/tls/libqopensslbackend.so' "$libssl" \
  "$(readlink -f "$gs_path")" '*/DejaVuSansCondensed.ttf' '*/qt6/translations/qtbase_de.qm'; do
  owner="$(dpkg -S "$file" 2>/dev/null | head -1 | cut -d: -f1)" || true
  [ -n "$owner" ] || fail "no installed package ships $file"
  grep -Fxq "$owner" <<<"$closure" || fail "$owner (ships $file) is not among the dependencies of $package"
  echo "package smoke: $file comes with $owner, a dependency"
done

echo "package smoke: apt-get remove $package"
DEBIAN_FRONTEND=noninteractive $SUDO apt-get remove -y -qq "$package" >/dev/null
! installed "$package" || fail "$package is still installed after apt-get remove"
[ ! -e "$program" ] || fail "$program is still there after apt-get remove"
echo "package smoke: passed"
