#!/usr/bin/env bash
# wine_run_check.sh <source dir> <build dir>: cmake/wine-run.sh, run by hand from the repository
# root as host/README.md shows, uses the build tree's own Wine prefix and never one shared by every
# checkout. A stand-in `wine` on PATH prints the prefix it was given.
set -euo pipefail
src=$1
build=$2
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
printf '#!/bin/sh\necho "$WINEPREFIX"\n' >"$fake/wine"
printf '#!/bin/sh\nexit 0\n' >"$fake/wineboot"
chmod +x "$fake/wine" "$fake/wineboot"

status=0
check() {   # check <what> <expected prefix> <program>
  local got
  got=$(cd "$src" && env -u ZELVIN_WINEPREFIX PATH="$fake:$PATH" "$src/cmake/wine-run.sh" "$3")
  if [ "$got" != "$2" ]; then
    echo "FAIL: $1: prefix $got, want $2"
    status=1
  else
    echo "ok: $1: $got"
  fi
}
check "a program of the build tree" "$build/wineprefix" "$build/bin/zelvin_host.exe"
rel=${build#"$src"/}
if [ "$rel" != "$build" ]; then
  check "the same, as a path from the repository root" "$build/wineprefix" "$rel/bin/zelvin_host.exe"
fi
check "a program outside any build tree" "$src/build/wineprefix" "cmd.exe"
exit $status
