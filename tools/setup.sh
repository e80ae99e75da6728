#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev   # compilers; clang for the sanitizer and fuzz build
  libgtest-dev libgmock-dev libbenchmark-dev       # tests and benchmarks
  libsdl2-dev                                      # the only runtime dependency
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri  # OpenGL tests: surfaceless EGL on Mesa's software rasteriser
  binutils-m68k-linux-gnu                          # assembles 68000 test programs
  unadf                                            # independent ADF reader for cross-checks
  xvfb xdotool imagemagick                         # real-window tests
  exfatprogs exfat-fuse                            # a disk that folds letter case, for the dos tests
  bindfs                                           # a FUSE folder changed behind the mount, for the dos tests
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
