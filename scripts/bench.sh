#!/usr/bin/env bash
# Builds and runs every benchmark in bench/, one after another, each printing its figures and its
# key=value lines: the programs (each add_executable of a bench/*/CMakeLists.txt, run under Wine),
# the build targets that run one (add_custom_target(bench_...)) and the Python ones
# (bench/*/bench_*.py). Run nothing else on the machine meanwhile: the figures are only as steady
# as the machine.
#   --brief   fewer rounds and pairs in each (about two and a half minutes in all instead of about a
#             quarter of an hour)
#   NAME...   only these benchmarks
set -euo pipefail
# Started with no environment (`env -i`), bash makes up a PATH of its own but does not export it:
# the programs it starts would find nothing.
export PATH
cd "$(dirname "$0")/.."
brief=0
if [ "${1:-}" = --brief ]; then
  brief=1
  shift
fi
programs=$(sed -n 's/^add_executable(\([A-Za-z0-9_]*\).*/\1/p' bench/*/CMakeLists.txt)
targets=$(sed -n 's/^add_custom_target(\(bench_[A-Za-z0-9_]*\).*/\1/p' bench/*/CMakeLists.txt)
scripts=$(for f in bench/*/bench_*.py; do [ -e "$f" ] && basename "$f" .py; done)
names=${*:-$programs $targets $scripts}
brief_args() {
  case $1 in
    bench_tracer) echo 100000 2 ;;    # pairs per figure, rounds
    bench_registry) echo 300000 3 ;;  # pairs, rounds
    bench_threads) echo --brief ;;
    bench_level) echo --brief ;;
    bench_journal) echo 3 200000 ;;   # rounds, pairs
    bench_stacks) echo 100000 3 ;;    # pairs per figure, rounds
    scan_bench) echo 3 ;;             # rounds
    bench_reach) echo --rounds 3 ;;
    bench_reader) echo --rounds 1 --lines 300000 --rows 100000 ;;
  esac
}
is_one_of() { [[ " $(echo $2) " == *" $1 "* ]]; }
bash scripts/setup.sh
cmake --preset default >/dev/null
build=()
for name in $names; do is_one_of "$name" "$programs" && build+=("$name"); done
if [ ${#build[@]} -gt 0 ]; then cmake --build --preset default --target "${build[@]}"; fi
for name in $names; do
  args=()
  if [ $brief = 1 ]; then read -r -a args <<<"$(brief_args "$name")"; fi
  echo "=== $name ${args[*]}"
  start=$(date +%s)
  if is_one_of "$name" "$programs"; then
    cmake/wine-run.sh "build/bin/$name.exe" "${args[@]}"
  elif is_one_of "$name" "$targets"; then
    cmake --build --preset default --target "$name"
  elif is_one_of "$name" "$scripts"; then
    python3 bench/*/"$name.py" "${args[@]}"
  else
    echo "no benchmark named $name" >&2
    exit 1
  fi
  echo "=== $name: $(($(date +%s) - start)) s"
done
