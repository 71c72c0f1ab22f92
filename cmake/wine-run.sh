#!/usr/bin/env bash
# Runs a 32-bit Windows program under Wine in the build tree's own prefix, <build dir>/wineprefix.
# ZELVIN_WINEPREFIX overrides the prefix. Otherwise the build dir is the first directory holding
# CMakeCache.txt on the way up from the working directory (tests, run inside the build tree), else
# on the way up from the program (run by hand from the repository root), else this checkout's own
# build/ (the preset's build tree). A prefix is never shared between checkouts.
set -e
build_dir_above() {   # prints the first directory at or above $1 that holds CMakeCache.txt
  local d=$1
  while [ "$d" != / ] && [ "$d" != . ] && [ ! -f "$d/CMakeCache.txt" ]; do d=$(dirname "$d"); done
  [ -f "$d/CMakeCache.txt" ] && (cd "$d" && pwd)
}
if [ -z "${ZELVIN_WINEPREFIX:-}" ]; then
  build=$(build_dir_above "$PWD") ||
    { [ -n "${1:-}" ] && [ -e "$1" ] && build=$(build_dir_above "$(cd "$(dirname "$1")" && pwd)"); } ||
    build=$(cd "$(dirname "$0")/.." && pwd)/build
  ZELVIN_WINEPREFIX=$build/wineprefix
fi
export WINEPREFIX=$ZELVIN_WINEPREFIX
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono/Gecko installers, no desktop integration.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
unset DISPLAY WAYLAND_DISPLAY
if [ "${1:-}" = "--server-start" ]; then
  [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1 </dev/null || true
  # The server detaches; it must not hold our output pipes open.
  wineserver -p >/dev/null 2>&1 </dev/null || true
  # Start the prefix services now, detached from this test's pipes: started by the first test
  # program instead, they would inherit its output pipes and ctest would wait on them for ever.
  wine cmd.exe /c exit >/dev/null 2>&1 </dev/null || true
  exit 0
fi
if [ "${1:-}" = "--server-stop" ]; then
  wineserver -k >/dev/null 2>&1 </dev/null || true
  exit 0
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 </dev/null || true
fi
exec wine "$@"
