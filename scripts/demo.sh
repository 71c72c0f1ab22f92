#!/usr/bin/env bash
# Runs the demo in the stand-in host under Wine with Zelvin.dll loaded (scripts/run.sh builds first),
# then the offline report and chart of the journal and registry it saved (files in <build>/demo/).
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
rm -f "$demo/journal.txt" "$demo/registry.tsv"
cmake/wine-run.sh "$build/bin/zelvin_host.exe" --plugin "$build/bin/Zelvin.dll" \
  -e "\$journalFile = \"$demo/journal.txt\"; \$registryFile = \"$demo/registry.tsv\";" host/scripts/demo.zs
echo "--- zelvin-report $demo/journal.txt --registry $demo/registry.tsv --svg $demo/heap.svg"
python3 tools/zelvin-report "$demo/journal.txt" --registry "$demo/registry.tsv" --svg "$demo/heap.svg"
