#!/usr/bin/env bash
# Sets up the machine, builds what the demo runs (Zelvin.dll and the stand-in host, no tests or
# benchmarks) and runs the demo under Wine. The build's output goes to <build>/run-build.log and is
# shown only when something fails.
set -euo pipefail
# Started with no environment (`env -i`), bash makes up a PATH of its own but does not export it:
# the programs it starts would find nothing.
export PATH
cd "$(dirname "$0")/.."
log=build/run-build.log
mkdir -p build
if ! { bash scripts/setup.sh && cmake --preset default && cmake --build --preset default --target Zelvin zelvin_host; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "run.sh: the build failed (its output above is also in $log)" >&2
  exit 1
fi
exec bash scripts/demo.sh
