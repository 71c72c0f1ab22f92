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
# Wine maps Windows file names to the Unix ones through the locale's character set: with none set
# (a container's default, `env -i`) a name outside ASCII cannot be made at all. A UTF-8 locale the
# caller chose is kept.
case "$(locale charmap 2>/dev/null)" in
  UTF-8) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono/Gecko installers, no desktop integration.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
unset DISPLAY WAYLAND_DISPLAY
# A new prefix sends a crash to `winedbg --auto`, which ends the process with exit code 0 once any
# of its threads has ended: a crashed test would pass. Without a crash debugger Wine still prints
# "Unhandled ... starting debugger..." and the process ends with the exception code, as on Windows.
crash_debugger_off() {
  local stamp=$WINEPREFIX/.zelvin-no-crash-debugger
  [ -f "$stamp" ] && return 0
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d '' /f \
    >/dev/null 2>&1 </dev/null && touch "$stamp"
}
if [ "${1:-}" = "--server-start" ]; then
  [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1 </dev/null || true
  # The server detaches; it must not hold our output pipes open.
  wineserver -p >/dev/null 2>&1 </dev/null || true
  crash_debugger_off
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
  crash_debugger_off
fi
exec wine "$@"
