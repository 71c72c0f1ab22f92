#!/usr/bin/env bash
# Until the stand-in host exists: a minimal 32-bit program loads Zelvin.dll and unloads it.
set -euo pipefail
cd "$(dirname "$0")/.."
exec cmake/wine-run.sh build/bin/zelvin_load.exe build/bin/Zelvin.dll
