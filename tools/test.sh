#!/usr/bin/env bash
# Sets up, builds and runs every test: the optimised build runs all of them, the
# ASan+UBSan build (clang) runs the ones labelled "san" (CPU, parsers) and the bounded fuzz runs.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
source tools/trees.sh

build_tree build
test_tree build

build_tree build-san
test_tree build-san
