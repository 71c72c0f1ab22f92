#!/usr/bin/env bash
# Runs the demo in the stand-in host under Wine with Zelvin.dll loaded (scripts/run.sh builds first).
# ZELVIN_BUILD_DIR picks another build tree than build/; the build tree's Wine prefix is used.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZELVIN_BUILD_DIR:-build}
case $build in
  /*) prefix=$build/wineprefix ;;
  *) prefix=$PWD/$build/wineprefix ;;
esac
export ZELVIN_WINEPREFIX=${ZELVIN_WINEPREFIX:-$prefix}
exec cmake/wine-run.sh "$build/bin/zelvin_host.exe" --plugin "$build/bin/Zelvin.dll" host/scripts/demo.zs
