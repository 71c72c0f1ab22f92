#!/usr/bin/env bash
# Runs the demo in the stand-in host under Wine with Zelvin.dll loaded (scripts/run.sh builds first),
# then the offline reader on the files it saved (in <build>/demo/): the report of the journal and the
# registry, with the host's frames named from its linker map; what grew between the two marks, by
# stack; what grew between the two saved registries, by script identity.
# ZELVIN_BUILD_DIR picks another build tree than build/; the build tree's Wine prefix is used.
set -euo pipefail
# Started with no environment (`env -i`), bash makes up a PATH of its own but does not export it:
# the programs it starts would find nothing.
export PATH
cd "$(dirname "$0")/.."
build=${ZELVIN_BUILD_DIR:-build}
case $build in
  /*) prefix=$build/wineprefix ;;
  *) prefix=$PWD/$build/wineprefix ;;
esac
export ZELVIN_WINEPREFIX=${ZELVIN_WINEPREFIX:-$prefix}
demo=$build/demo
mkdir -p "$demo"
rm -f "$demo/journal.txt" "$demo/registry.tsv" "$demo/registry-earlier.tsv" "$demo/zelvin-viewer.html"
files="\$journalFile = \"$demo/journal.txt\"; \$registryFile = \"$demo/registry.tsv\";"
files+=" \$earlierRegistryFile = \"$demo/registry-earlier.tsv\"; \$pageFile = \"$demo/zelvin-viewer.html\";"
cmake/wine-run.sh "$build/bin/zelvin_host.exe" --plugin "$build/bin/Zelvin.dll" -e "$files" host/scripts/demo.zs
map=$build/bin/zelvin_host.map
report() { echo "--- zelvin-report $*"; python3 tools/zelvin-report "$@"; }
report "$demo/journal.txt" --registry "$demo/registry.tsv" --symbols "$map" --svg "$demo/heap.svg"
report --diff 1 2 --registry "$demo/registry.tsv" --by stack --symbols "$map"
report --diff "$demo/registry-earlier.tsv" "$demo/registry.tsv" --by script
echo "--- the viewer page: open $demo/zelvin-viewer.html in a browser"
