#!/usr/bin/env bash
# Runs the demo in the stand-in host under Wine with Zelvin.dll loaded (scripts/run.sh builds first).
# ZELVIN_BUILD_DIR picks another build tree than build/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZELVIN_BUILD_DIR:-build}
exec cmake/wine-run.sh "$build/bin/zelvin_host.exe" --plugin "$build/bin/Zelvin.dll" host/scripts/demo.zs
