#!/usr/bin/env bash
# save_host_files.sh <build dir> <python>: runs host_session.zs in the stand-in host with Zelvin
# loaded, which saves its journal and its registry, then checks the reader on the two files. They
# go to a directory of this run's own, removed however the run ends.
set -euo pipefail
build=$1 python=$2
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/zelvin-host-files.XXXXXXXX")
trap 'rm -rf "$dir"' EXIT
journal=$dir/host.journal registry=$dir/host.registry
# Bounded: a host that hangs fails this test, not the whole run.
ZELVIN_WINEPREFIX=${ZELVIN_WINEPREFIX:-$build/wineprefix} timeout 120 "$here/../../cmake/wine-run.sh" \
  "$build/bin/zelvin_host.exe" --plugin "$build/bin/Zelvin.dll" \
  -e "\$journalFile = \"$journal\"; \$registryFile = \"$registry\";" "$here/host_session.zs" \
  >/dev/null 2>&1 </dev/null
[ -s "$journal" ] && [ -s "$registry" ] || { echo "the host saved no files" >&2; exit 1; }
"$python" "$here/check_saved.py" "$journal" "$registry"
