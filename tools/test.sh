#!/usr/bin/env bash
# Sets up, builds and runs every test: the optimised build runs all of them, the
# ASan+UBSan build (clang) runs the ones labelled "san" (CPU, parsers) and the bounded fuzz runs.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 900)

CC=clang CXX=clang++ cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORN_SANITIZE=ON -DVORN_FUZZ=ON -DVORN_BENCH=OFF >/dev/null
cmake --build build-san -j"$jobs"
(cd build-san && ctest -L san --output-on-failure -j"$jobs" --timeout 900)
