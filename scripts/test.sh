#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test under Wine.
set -euo pipefail
# Started with no environment (`env -i`), bash makes up a PATH of its own but does not export it:
# the programs it starts would find nothing.
export PATH
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default "$@"
