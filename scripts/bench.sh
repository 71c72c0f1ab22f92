#!/usr/bin/env bash
# Builds and runs every benchmark program in bench/ (each add_executable of a bench/*/CMakeLists.txt)
# under Wine, one after another, each printing its figures and its key=value lines. Run nothing
# else on the machine meanwhile: the figures are only as steady as the machine.
#   --brief   fewer rounds and pairs in each (about two minutes in all instead of about ten)
#   NAME...   only these programs
set -euo pipefail
cd "$(dirname "$0")/.."
brief=0
if [ "${1:-}" = --brief ]; then
  brief=1
  shift
fi
names=${*:-$(sed -n 's/^add_executable(\([A-Za-z0-9_]*\).*/\1/p' bench/*/CMakeLists.txt)}
brief_args() {
  case $1 in
    bench_tracer) echo 100000 3 ;;    # pairs per figure, rounds
    bench_threads) echo --brief ;;
    bench_journal) echo 3 200000 ;;   # rounds, pairs
    bench_stacks) echo 100000 3 ;;    # pairs per figure, rounds
    scan_bench) echo 5 ;;             # rounds
  esac
}
bash scripts/setup.sh
cmake --preset default >/dev/null
# shellcheck disable=SC2086 # one target per name
cmake --build --preset default --target $names
for name in $names; do
  args=()
  if [ $brief = 1 ]; then read -r -a args <<<"$(brief_args "$name")"; fi
  echo "=== $name ${args[*]}"
  start=$(date +%s)
  cmake/wine-run.sh "build/bin/$name.exe" "${args[@]}"
  echo "=== $name: $(($(date +%s) - start)) s"
done
