#!/usr/bin/env bash
# Sets up the machine, builds Zelvin.dll and the stand-in host, and runs the demo under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
exec bash scripts/demo.sh
