#!/usr/bin/env bash
# test-verdict.sh KIND COMMAND...: runs one test program and passes it only if it ran to its end.
# An exit code of 0 is not enough: a program that crashed, aborted or stopped before its summary
# fails, with the reason as the last line of the output. KIND says what the end looks like:
#   gtest     GoogleTest's summary "[  PASSED  ] N tests." and no "[  FAILED  ]" line
#   unittest  Python unittest's "Ran N tests" and then "OK" (skips and expected failures allowed)
#   exit      the exit code alone (scripts that print no summary of their own)
# Every kind fails on the unhandled-exception text of Wine ("wine: Unhandled page fault ...")
# anywhere in the output, whatever the exit code: a crashed child whose output the test passed on
# is a crash too. The program's own non-zero exit code is passed on (ctest's skip code among them).
set -uo pipefail
kind=$1
shift
case "$kind" in gtest | unittest | exit) ;; *) echo "test-verdict: unknown kind '$kind'" >&2; exit 2 ;; esac

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The output is shown as it comes (ctest keeps it) and kept for the checks below.
"$@" 2>&1 | tee "$log"
code=${PIPESTATUS[0]}

fail() {
  echo "test-verdict: FAILED: $*"
  exit "$((code != 0 ? code : 1))"
}
if grep -aEq '^(wine: )?Unhandled (exception|page fault)|starting debugger\.\.\.' "$log"; then
  fail "the program crashed (Wine's unhandled-exception text above), exit code $code"
fi
[ "$code" -eq 77 ] && { echo "test-verdict: skipped (exit code 77)"; exit 77; }
[ "$code" -eq 0 ] || fail "exit code $code"
case "$kind" in
  gtest)
    grep -aEq '^\[  FAILED  \]' "$log" && fail "a test failed, yet the exit code was 0"
    grep -aEq '^\[  PASSED  \] [0-9]+ tests?\.' "$log" ||
      fail "the program ended before GoogleTest's summary line (an early exit)"
    ;;
  unittest)
    # unittest prints its verdict on standard error: "Ran N tests in Ts", a blank, "OK ..." (what
    # the program prints on standard output may come after it, in whatever order the pipe got it).
    ran=$(grep -anE '^Ran [0-9]+ tests? in ' "$log" | tail -n 1 | cut -d: -f1)
    [ -n "$ran" ] || fail "the program ended before unittest's summary line"
    tail -n "+$ran" "$log" | grep -aEq '^OK( \(.*\))?$' || fail "unittest's summary after its last Ran line is not OK"
    ;;
esac
exit 0
