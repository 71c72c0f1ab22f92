#!/usr/bin/env bash
# print_host_journal.sh <build dir> <out file>: runs host_session.zs in the stand-in host with
# Zelvin loaded and keeps the journal it prints, which is what a saved journal holds.
set -euo pipefail
build=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -f "$out.log"
ZELVIN_WINEPREFIX=${ZELVIN_WINEPREFIX:-$build/wineprefix} "$here/../../cmake/wine-run.sh" \
  "$build/bin/zelvin_host.exe" --plugin "$build/bin/Zelvin.dll" --log "$out.log" "$here/host_session.zs" \
  >/dev/null 2>&1 </dev/null
grep -E $'^0x[0-9a-f]{8}\t' "$out.log" | tr -d '\r' >"$out"
