#!/usr/bin/env bash
# Builds the trees as tools/test.sh does and runs their whole suite N times (default 10) with one
# busy loop per core beside it, then lists every test that failed at least once and how often: a
# way to see the tests that assume how fast the machine is. Not part of CI. The output of each
# run with a failure stays in <tree>/stress/.
# Usage: tools/stress.sh [N]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
tools/setup.sh
source tools/trees.sh
for tree in "${trees[@]}"; do build_tree "$tree"; done

# The loops are this script's own and end with it, Ctrl-C included (a loop started in the
# background of a script ignores SIGINT).
loops=()
stop_loops() {
  ((${#loops[@]})) || return 0
  kill "${loops[@]}" 2>/dev/null || true
  wait "${loops[@]}" 2>/dev/null || true
}
trap stop_loops EXIT
trap 'exit 130' INT TERM HUP
for ((i = 0; i < $(nproc); i++)); do
  (while :; do :; done) &
  loops+=($!)
done

declare -A failures=()
for ((run = 1; run <= runs; run++)); do
  for tree in "${trees[@]}"; do
    mkdir -p "$tree/stress"
    failed_list=$tree/Testing/Temporary/LastTestsFailed.log
    rm -f "$failed_list"
    log=$tree/stress/run-$run.log
    if test_tree "$tree" >"$log" 2>&1; then
      rm -f "$log"
      echo "stress: run $run/$runs, $tree: all passed (load $(cut -d' ' -f1 /proc/loadavg))"
      continue
    fi
    names=()
    [[ -f $failed_list ]] && mapfile -t names < <(cut -d: -f2- "$failed_list")
    ((${#names[@]})) || names=("(ctest itself)")
    echo "stress: run $run/$runs, $tree: ${#names[@]} failed (load $(cut -d' ' -f1 /proc/loadavg)), see $log"
    for name in "${names[@]}"; do failures["$tree: $name"]=$((${failures["$tree: $name"]:-0} + 1)); done
  done
done

if ((${#failures[@]} == 0)); then
  echo "stress: no test failed in $runs runs"
  exit 0
fi
echo "stress: tests that failed at least once in $runs runs:"
for key in "${!failures[@]}"; do echo "  ${failures[$key]}x $key"; done | sort -k2
exit 1
