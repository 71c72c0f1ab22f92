#!/usr/bin/env bash
# Runs the demo in the stand-in host under Wine with Zelvin.dll loaded (scripts/run.sh builds first),
# then the offline report and chart of the journal it printed (files in <build>/demo/).
# ZELVIN_BUILD_DIR picks another build tree than build/; the build tree's Wine prefix is used.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZELVIN_BUILD_DIR:-build}
case $build in
  /*) prefix=$build/wineprefix ;;
  *) prefix=$PWD/$build/wineprefix ;;
esac
export ZELVIN_WINEPREFIX=${ZELVIN_WINEPREFIX:-$prefix}
demo=$build/demo
mkdir -p "$demo"
rm -f "$demo/console.log"
cmake/wine-run.sh "$build/bin/zelvin_host.exe" --plugin "$build/bin/Zelvin.dll" --log "$demo/console.log" \
  host/scripts/demo.zs
# The journal's lines from the console log are what a saved journal holds.
grep -E $'^0x[0-9a-f]{8}\t' "$demo/console.log" | tr -d '\r' >"$demo/journal.txt"
echo "--- zelvin-report $demo/journal.txt --svg $demo/heap.svg"
python3 tools/zelvin-report "$demo/journal.txt" --svg "$demo/heap.svg"
