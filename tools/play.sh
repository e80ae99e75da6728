#!/usr/bin/env bash
# Sets up, builds the program and runs it on the game image (or unpacked folder) given.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if ! grep -q '^vorn:' <(cmake --build "$root/build" --target help 2>/dev/null | sed 's/^\.\.\. //'); then
  echo "play: the program (vorn) is not built yet in this version; only the emulator core and its tests are." >&2
  exit 1
fi
cmake --build "$root/build" -j"$(nproc)" --target vorn
exec "$root/build/host/vorn" "$@"
