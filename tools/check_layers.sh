#!/usr/bin/env bash
# Checks the layering of the build: no cycle among its targets; the machine links neither the
# natives, the hi-res renderer nor the world database, and includes of the natives only their
# runtime (the seam in amiga/upper.h is its one way up); the mesh viewer links no machine and
# includes no machine header; the world database's data library and the front end link no
# machine, the front end includes none of the machine's own headers (the emulation over the real
# machine aside), and no file of the world database reaches the natives' machine pointer or calls
# into 68000 code; every static library links what its objects use. The target graph comes from
# CMake's graphviz output of a scratch configuration, the include graph from the compiler's
# dependency lists, the undefined symbols from the link probes of tools/link_probes.cmake, built
# in the given build folder (without one, in the scratch configuration, which then builds every
# library); with library names after it, only their probes.
# Usage: tools/check_layers.sh [source folder] [C++ compiler] [build folder] [library...]
set -euo pipefail
src=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cxx=${2:-c++}
build=${3:-}
only=("${@:4}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() {
  echo "check_layers: $*" >&2
  failed=1
}

cmake -S "$src" -B "$scratch" -G Ninja --graphviz="$scratch/targets.dot" >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log" >&2; exit 1; }
# One "from to" line per link edge: graphviz ends each edge line with a comment naming both ends.
sed -n 's|^ *"node[0-9]*" -> "node[0-9]*" .*// \([^ ]*\) -> \([^ ]*\)$|\1 \2|p' "$scratch/targets.dot" \
  >"$scratch/edges"
[[ -s $scratch/edges ]] || fail "no link edges found in the graphviz output"

if ! tsort "$scratch/edges" >/dev/null 2>"$scratch/tsort.log"; then
  fail "the target graph has a cycle:"
  sed 's/^/  /' "$scratch/tsort.log" >&2
fi

# Every target that `from` links, directly or through others.
reachable() {
  local todo=("$1") seen=" $1 " t d
  while ((${#todo[@]})); do
    t=${todo[0]}
    todo=("${todo[@]:1}")
    for d in $(awk -v t="$t" '$1 == t { print $2 }' "$scratch/edges"); do
      [[ $seen == *" $d "* ]] && continue
      seen+="$d "
      todo+=("$d")
    done
  done
  echo "$seen"
}

# The headers that the given sources include, directly or not, relative to the source folder
# (system headers not found, SDL's say, are taken as they are: the tree's own are all found).
included() {
  local f
  for f in "$@"; do
    "$cxx" -std=c++20 -MM -MG -I"$src" "$f"
  done | tr ' \\' '\n\n' | grep '\.h$' | sed "s|^$src/||" | sort -u
}

machine_links=$(reachable vorn_amiga)
for t in vorn_natives vorn_remaster vorn_world; do
  [[ $machine_links == *" $t "* ]] && fail "vorn_amiga links $t"
done
for h in $(included "$src"/amiga/*.cpp "$src"/native/registry.cpp "$src"/native/calls.cpp); do
  case $h in
    remaster/* | world/* | mesh_viewer/* | host/*) fail "the machine includes $h" ;;
    native/*) [[ $h == native/native.h || $h == native/def.h ]] || fail "the machine includes $h" ;;
  esac
done

viewer_links=$(reachable vorn_mesh_viewer)
for t in vorn_amiga vorn_natives vorn_remaster; do
  [[ $viewer_links == *" $t "* ]] && fail "vorn_mesh_viewer links $t"
done
for h in $(included "$src"/mesh_viewer/*.cpp); do
  case $h in
    amiga/machine.h | amiga/hle.h | native/native.h | native/stops.h) fail "the mesh viewer includes $h" ;;
  esac
done

world_links=$(reachable vorn_world)
[[ $world_links == *" vorn_amiga "* ]] && fail "vorn_world links the machine"
host_links=$(reachable vorn_host)
[[ $host_links == *" vorn_amiga "* ]] && fail "vorn_host links the machine"
# The front end is the host folder but the emulation over the real machine.
front_end=()
for f in "$src"/host/*.cpp; do [[ $f == */machine_emulation.cpp ]] || front_end+=("$f"); done
for h in $(included "${front_end[@]}"); do
  case $h in
    amiga/machine.h | amiga/hle.h | native/native.h | world/apply.h) fail "the front end includes $h" ;;
  esac
done
for h in $(included "$src"/world/*.cpp); do
  case $h in
    native/native.h | native/emu.h | native/access.h) fail "the world database includes $h" ;;
  esac
done

# Each probe links one whole library with its link interface and nothing else.
[[ -n $build ]] || build=$scratch
[[ -s $build/link_probes.txt ]] || fail "no link probes listed in $build"
probes=0
for lib in $(cat "$build/link_probes.txt" 2>/dev/null); do
  ((${#only[@]} == 0)) || [[ " ${only[*]} " == *" $lib "* ]] || continue
  probes=$((probes + 1))
  if ! cmake --build "$build" --target "link_probe_$lib" >"$scratch/probe.log" 2>&1; then
    fail "$lib does not link what it uses:"
    if grep -qE "undefined (reference to|symbol)" "$scratch/probe.log"; then
      grep -oE "undefined (reference to|symbol:) .*" "$scratch/probe.log" | sort -u | sed 's/^/  /' >&2
    else
      tail -n 20 "$scratch/probe.log" | sed 's/^/  /' >&2
    fi
  fi
done

((${#only[@]} == 0 || probes == ${#only[@]})) || fail "not every library named has a link probe: ${only[*]}"

((failed == 0)) && echo "check_layers: $(wc -l <"$scratch/edges") link edges, no cycle; the machine, the mesh viewer, the world database and the front end keep to their layers; $probes libraries link what they use"
exit "$failed"
