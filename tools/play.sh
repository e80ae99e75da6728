#!/usr/bin/env bash
# Sets up, builds the program and runs it on the game image (or unpacked folder) given.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup.sh"
log="$root/build/play-build.log"
mkdir -p "$root/build"
if ! { cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build "$root/build" -j"$(nproc)" --target vorn; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "play: the build failed (log: $log)" >&2
  exit 1
fi
exec "$root/build/host/vorn" "$@"
