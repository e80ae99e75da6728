#!/usr/bin/env bash
# The layer check against a planted fault: a scratch copy of the tree whose recompiled-code
# library gains a call to a function that nothing defines. The check must fail and name the
# library and the symbol (its link probe alone is built, so this stays quick).
# Usage: tests/check_layers_test.sh source-folder C++-compiler
set -euo pipefail
src=$(cd "$1" && pwd)
cxx=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir "$scratch/src"
(cd "$src" && tar cf - --exclude='./build*' --exclude=./.git .) | (cd "$scratch/src" && tar xf -)
cat >>"$scratch/src/recomp/recomp.cpp" <<'PLANT'

namespace recomp {
void planted_elsewhere();
void planted_caller() { planted_elsewhere(); }
}  // namespace recomp
PLANT
cmake -S "$scratch/src" -B "$scratch/build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DVORN_TESTS=OFF -DVORN_BENCH=OFF \
  >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; exit 1; }

status=0
"$scratch/src/tools/check_layers.sh" "$scratch/src" "$cxx" "$scratch/build" vorn_recomp >"$scratch/out" 2>&1 || status=$?
cat "$scratch/out"
if ((status == 0)); then
  echo "FAIL: the check passed over an undefined reference"
  exit 1
fi
for want in "vorn_recomp does not link what it uses" "recomp::planted_elsewhere()"; do
  grep -qF "$want" "$scratch/out" || { echo "FAIL: the check does not say \"$want\""; exit 1; }
done
echo "the planted undefined reference fails the check"
