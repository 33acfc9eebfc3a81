#!/usr/bin/env bash
# Runs the Windows tests' programs under Wine, in a private prefix and without a display.
#   wine.sh start           makes the prefix anew and starts its Wine session
#   wine.sh run PROGRAM...  runs a Windows program in that session
#   wine.sh stop            ends the session and removes the prefix
# WINEPREFIX names the prefix (a folder of the build, never ~/.wine); MORVEX_WINE is the 64-bit Wine loader.
set -euo pipefail
wine="${MORVEX_WINE:-/usr/lib/wine/wine64}"
wineserver="$(dirname "$wine")/wineserver"
: "${WINEPREFIX:?WINEPREFIX must name the private prefix of the tests}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono and no Gecko: their installers would ask on first start.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Windows go to Wine's null graphics driver (set in the prefix below), never to a display.
unset DISPLAY WAYLAND_DISPLAY

stop_session() {
  if [ -d "$WINEPREFIX" ]; then
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
  fi
}

case "${1:-}" in
  start)
    stop_session
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    log="$WINEPREFIX.log"
    start=$SECONDS
    # Any step that fails says which one, with what Wine wrote.
    trap 'status=$?; echo "wine.sh: \"$BASH_COMMAND\" failed with $status:" >&2; tail -n 40 "$log" >&2; exit $status' ERR
    # Wine's own programs keep running for the session; their output goes to the log, so that no test runner
    # waits on a pipe they inherited.
    if ! "$wine" wineboot -i </dev/null >"$log" 2>&1; then
      echo "wine.sh: creating the prefix $WINEPREFIX failed:" >&2
      tail -n 40 "$log" >&2
      exit 1
    fi
    "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >>"$log" 2>&1
    stop_session
    # The session outlives each test program but not the run: its server ends 60 s after its last program.
    "$wineserver" -p60 </dev/null >>"$log" 2>&1
    "$wine" wineboot </dev/null >>"$log" 2>&1
    echo "wine.sh: prefix $WINEPREFIX ready after $((SECONDS - start)) s ($("$wine" --version))"
    ;;
  run)
    shift
    [ -d "$WINEPREFIX" ] || { echo "wine.sh: no prefix at $WINEPREFIX; run 'wine.sh start' first" >&2; exit 1; }
    exec "$wine" "$@"
    ;;
  stop)
    stop_session
    rm -rf "$WINEPREFIX" "$WINEPREFIX.log"
    ;;
  *)
    echo "usage: wine.sh start | run PROGRAM [ARGUMENT...] | stop" >&2
    exit 2
    ;;
esac
