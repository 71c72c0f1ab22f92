#!/usr/bin/env bash
# verdict_check.sh <source dir> <probe exe> <python3>: the test runner's verdict (cmake/test-verdict.sh)
# passes a program that ran to its end and fails every other ending, with its reason.
set -uo pipefail
src=$1
probe=$2
python=$3
verdict=$src/cmake/test-verdict.sh
wine_run=$src/cmake/wine-run.sh
here=$(cd "$(dirname "$0")" && pwd)

status=0
# case <mode> <want: pass|fail> <reason the verdict must give, for a failure> <command...>
case_() {
  local mode=$1 want=$2 reason=$3 out code
  shift 3
  out=$(ZELVIN_PROBE=$mode bash "$verdict" "$@" 2>&1)
  code=$?
  local got=pass
  [ $code -eq 0 ] || got=fail
  if [ "$got" != "$want" ]; then
    echo "FAIL: $mode: the verdict was $got (exit code $code), want $want"
    echo "$out" | tail -n 5
    status=1
  elif [ "$want" = fail ] && ! echo "$out" | tail -n 1 | grep -qF "$reason"; then
    echo "FAIL: $mode: the verdict's reason is not '$reason':"
    echo "$out" | tail -n 1
    status=1
  else
    echo "ok: $mode: $got${reason:+ ($reason)}"
  fi
}
gtest=(gtest "$wine_run" "$probe" --gtest_color=no)
case_ pass         pass ""                                            "${gtest[@]}"
case_ fail         fail "exit code 1"                                 "${gtest[@]}"
case_ crash        fail "the program crashed"                         "${gtest[@]}"
case_ crash-thread fail "the program crashed"                         "${gtest[@]}"
case_ abort        fail "exit code 3"                                 "${gtest[@]}"
case_ throw        fail "exit code 3"                                 "${gtest[@]}"
case_ exit0        fail "before GoogleTest's summary line"            "${gtest[@]}"
case_ exit-process fail "before GoogleTest's summary line"            "${gtest[@]}"
unittest=(unittest "$python" -m unittest discover -s "$here" -p "verdict_probe_test.py")
case_ pass         pass ""                                            "${unittest[@]}"
case_ fail         fail "exit code 1"                                 "${unittest[@]}"
case_ exit0        fail "before unittest's summary line"              "${unittest[@]}"
case_ print-after  pass ""                                            "${unittest[@]}"
case_ import-error fail "exit code 1"                                 "${unittest[@]}"
exit $status
