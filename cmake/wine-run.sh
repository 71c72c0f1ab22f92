#!/usr/bin/env bash
# Runs a 32-bit Windows program under Wine in the build tree's own prefix.
# ZELVIN_WINEPREFIX overrides the prefix; by default it is <cwd's build dir>/wineprefix,
# found by walking up to the directory that holds CMakeCache.txt.
set -e
if [ -z "${ZELVIN_WINEPREFIX:-}" ]; then
  d=$PWD
  while [ "$d" != / ] && [ ! -f "$d/CMakeCache.txt" ]; do d=$(dirname "$d"); done
  [ -f "$d/CMakeCache.txt" ] || d=${TMPDIR:-/tmp}
  ZELVIN_WINEPREFIX=$d/wineprefix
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
