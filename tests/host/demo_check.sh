#!/usr/bin/env bash
# Runs scripts/demo.sh against a build tree and checks that the demo shows the plug-in at work:
# loaded, tracing, the journal printed on the console, debug lines on standard output, and the
# offline report with its chart.
set -uo pipefail
build=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
err=$(mktemp) out=$(mktemp)
trap 'rm -f "$err" "$out"' EXIT
ZELVIN_BUILD_DIR=$build ZELVIN_WINEPREFIX=${ZELVIN_WINEPREFIX:-$build/wineprefix} \
  bash "$source_dir/scripts/demo.sh" >"$out" 2>"$err" </dev/null
rc=$?
fail=0
expect() {   # expect <file> <extended regex> <what>
  grep -qE "$2" "$1" || { echo "demo: missing $3"; fail=1; }
}
[ $rc -eq 0 ] || { echo "demo: exit code $rc"; fail=1; }
tab=$'\t'
expect "$err" "^Zelvin \(v1\.0\.0-release\): init'd$" "the start-up line"
expect "$err" "^Zelvin is enabled\.$" "tracing switched on"
expect "$err" "^0x[0-9a-f]{8}${tab}ALLOC${tab}length=72$" "the ScriptObject's allocation"
expect "$err" "^0x[0-9a-f]{8}${tab}SimObject::onAdd${tab}\.\?AVSimGroup@@$" "the SimGroup's onAdd"
expect "$err" "^0x[0-9a-f]{8}${tab}SimObject::registerObject${tab}result=0${tab}seen=1$" "the refused registration"
expect "$err" "^0x[0-9a-f]{8}${tab}SimObject::onRemove$" "an onRemove"
expect "$err" "^0x[0-9a-f]{8}${tab}DEALLOC$" "a release"
expect "$out" "^:::CONSTRUCTED \.\?AVSimSet@@" "the object debug line"
expect "$out" "^Alloc: [0-9a-f]{8}, 80 bytes" "the allocation debug line"
expect "$err" "^Zelvin registry report, generation 1: " "the registry report"
expect "$err" "^ +1 +[0-9]+  removed  ScriptObject +zelvin_host\.exe\+0x[0-9a-f]+$" "the object taken out, never deleted"
expect "$err" "^--- saved [0-9]+ journal lines and [0-9]+ registry rows$" "the saves"
expect "$out" "^registry .*registry\.tsv: [0-9]+ live blocks$" "the report reading the saved registry"
expect "$out" "^Peak of live tracked bytes: [0-9]+ B at line [0-9]+$" "the report's peak"
expect "$out" "^live tracked bytes by journal line$" "the report's chart"
[ -s "$build/demo/heap.svg" ] || { echo "demo: missing the SVG chart"; fail=1; }
if [ $fail -ne 0 ]; then
  echo "--- console (standard error)"; cat "$err"
  echo "--- standard output"; cat "$out"
fi
exit $fail
