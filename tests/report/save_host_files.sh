#!/usr/bin/env bash
# save_host_files.sh <build dir> <journal file> <registry file>: runs host_session.zs in the stand-in
# host with Zelvin loaded, which saves its journal and its registry to the two files.
set -euo pipefail
build=$1 journal=$2 registry=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -f "$journal" "$registry"
ZELVIN_WINEPREFIX=${ZELVIN_WINEPREFIX:-$build/wineprefix} "$here/../../cmake/wine-run.sh" \
  "$build/bin/zelvin_host.exe" --plugin "$build/bin/Zelvin.dll" \
  -e "\$journalFile = \"$journal\"; \$registryFile = \"$registry\";" "$here/host_session.zs" \
  >/dev/null 2>&1 </dev/null
[ -s "$journal" ] && [ -s "$registry" ] || { echo "the host saved no files" >&2; exit 1; }
