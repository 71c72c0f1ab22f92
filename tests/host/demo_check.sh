#!/usr/bin/env bash
# Runs scripts/demo.sh against a build tree and checks that the demo shows the plug-in at work:
# loaded, tracing, the journal printed on the console, debug lines on standard output, the report
# of what one visit left behind, the scan of what is lost, the saved files and page, and the offline
# report with its chart, the scan's findings, the host's frames named (none of them Zelvin's own)
# and the diff of the two registries.
set -uo pipefail
build=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
err=$(mktemp) out=$(mktemp)
trap 'rm -f "$err" "$out"' EXIT
# The demo writes into <build>/demo/: a chart left there by an earlier run must not pass for this one's.
rm -f "$build/demo/heap.svg"
# Bounded: a demo that hangs fails this test, not the whole run.
ZELVIN_BUILD_DIR=$build ZELVIN_WINEPREFIX=${ZELVIN_WINEPREFIX:-$build/wineprefix} \
  timeout 120 bash "$source_dir/scripts/demo.sh" >"$out" 2>"$err" </dev/null
rc=$?
fail=0
expect() {   # expect <file> <extended regex> <what>
  grep -qE "$2" "$1" || { echo "demo: missing $3"; fail=1; }
}
refuse() {   # refuse <file> <extended regex> <what>
  ! grep -qE "$2" "$1" || { echo "demo: shows $3"; fail=1; }
}
[ $rc -eq 0 ] || { echo "demo: exit code $rc"; fail=1; }
tab=$'\t'
expect "$err" "^Zelvin \(v1\.0\.0-release\): init'd$" "the start-up line"
expect "$err" "^Zelvin is enabled\.$" "tracing switched on"
expect "$err" "^0x[0-9a-f]{8}${tab}ALLOC${tab}length=72$" "the ScriptObject's allocation"
expect "$err" "^0x[0-9a-f]{8}${tab}SimObject::onAdd${tab}\.\?AVScriptObject@@$" "the ScriptObject's onAdd"
expect "$err" "^0x[0-9a-f]{8}${tab}SimObject::registerObject${tab}result=1${tab}seen=1$" "a registration"
expect "$err" "^0x[0-9a-f]{8}${tab}SimObject::onRemove$" "an onRemove"
expect "$err" "^0x[0-9a-f]{8}${tab}DEALLOC$" "a release"
expect "$out" "^:::CONSTRUCTED \.\?AVSimSet@@" "the object debug line"
expect "$out" "^Alloc: [0-9a-f]{8}, 80 bytes" "the allocation debug line"
expect "$err" "^Zelvin registry report, generations 1 to 2 \(since mark 1 \"after the warm-up\"\): 3 of 3 rows" "the report since the first mark"
expect "$err" "^ +2 +144  object   ScriptObject +ShopItem +-$" "the items, by script class"
expect "$err" "^ +2 +144  removed  ScriptObject +Tooltip +ShopTip$" "the tooltips taken out, never deleted"
expect "$err" "^Zelvin registry report, generations 2 to 2 \(since mark 2 \"after visit 2\"\): 5 of 5 rows" "the report of the last visit"
expect "$err" "^ +1 +48  block    - +zelvin_host\.exe\+0x[0-9a-f]+( zelvin_host\.exe\+0x[0-9a-f]+){3}$" "a stack of four frames"
expect "$err" "^ +5 +240  total$" "the last visit's total"
expect "$err" "^Zelvin scan: the game was paused [0-9.]+ ms \([0-9]+ threads; the registry locked [0-9.]+ ms\); read 16 tracked blocks" "the scan's pause"
expect "$err" "^ +2 +144  removed  lost +ScriptObject +Tooltip +ShopTip$" "the tooltips found lost"
expect "$err" "^ +2 +96  block    lost +- +- +-$" "the price lists found lost"
expect "$err" "^Zelvin scan total: 4 lost blocks shown of 7 lost \(872 bytes\) and 0 lost, held by lost \(0 bytes\); 9 held" "the scan's total"
expect "$out" "^the latest scan: 7 lost \(872 bytes\)" "the reader's section of the scan"
expect "$err" "^--- saved [0-9]+ journal lines, [0-9]+ registry rows, and the viewer page with [0-9]+ blocks$" "the saves"
expect "$out" "^registry .*registry\.tsv: [0-9]+ live blocks$" "the report reading the saved registry"
expect "$out" "^Peak of live tracked bytes: [0-9.]+ (B|KiB)( \([0-9]+ bytes\))? at line [0-9]+$" "the report's peak"
expect "$out" "^live tracked bytes by journal line$" "the report's chart"
expect "$out" "^Likely leaks: grew in each of the 2 intervals between marks 1 and 3, lost first, then most per interval$" "the verdict first"
expect "$out" "^ +\+72 B +\+1  removed  lost +Tooltip +ShopTip +ScriptObject +zelvin_host\.exe!" "the tooltips in the verdict, lost"
expect "$out" "^ +\+72 B +\+1  object   held +ShopItem +- +ScriptObject +zelvin_host\.exe!" "the items in the verdict, held"
expect "$out" "^mark 2 at [0-9]+\.[0-9]{3} s, before line [0-9]+: after visit 2$" "the labelled marks"
expect "$out" " ShopItem +- +object +ScriptObject$" "the registry's script identity"
expect "$out" "zelvin_host\.exe!Block_allocate\+0x[0-9a-f]+ <- zelvin_host\.exe!Block_reserve\+0x[0-9a-f]+ <- zelvin_host\.exe!cmd_allocDeep\+" "a stack named from the host's map"
expect "$out" "zelvin_host\.exe!entry_SimObject__registerObject <- zelvin_host\.exe!create_object\+" \
  "the hooked registerObject where Zelvin's detour diverts it"
refuse "$err" "Zelvin\.dll[+!]" "a frame of Zelvin's own on the console"
refuse "$out" "Zelvin\.dll[+!]" "a frame of Zelvin's own in the reader's report"
expect "$out" "^Zelvin diff by stack: mark 1 -> mark 2$" "the diff of the two marks"
expect "$out" "^Zelvin diff by script: .*registry-earlier\.tsv -> .*registry\.tsv$" "the diff of the two registries"
expect "$out" "^  \+72 B      \+1  216 B       3          ShopItem +- +ScriptObject +object$" "the items growing between the registries"
grep -q '^<div hidden class="zelvin-registry">' "$build/demo/zelvin-viewer.html" 2>/dev/null ||
  { echo "demo: missing the viewer page with the session"; fail=1; }
[ -s "$build/demo/heap.svg" ] || { echo "demo: missing the SVG chart"; fail=1; }
if [ $fail -ne 0 ]; then
  echo "--- console (standard error)"; cat "$err"
  echo "--- standard output"; cat "$out"
fi
exit $fail
