# The two trees the tests run in, sourced by tools/test.sh and tools/stress.sh: the optimised gcc
# build runs every test, the clang build with AddressSanitizer and UndefinedBehaviorSanitizer the
# ones labelled "san" and the bounded fuzz runs.
trees=(build build-san)
jobs=$(nproc)

# Configures and builds the tree $1.
build_tree() {
  case $1 in
    build) cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null ;;
    build-san)
      CC=clang CXX=clang++ cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVORN_SANITIZE=ON -DVORN_FUZZ=ON -DVORN_BENCH=OFF >/dev/null
      ;;
  esac
  cmake --build "$1" -j"$jobs"
}

# Runs the tests of the tree $1; further arguments go to ctest.
test_tree() {
  local only=()
  [[ $1 == build-san ]] && only=(-L san)
  (cd "$1" && ctest "${only[@]}" --output-on-failure -j"$jobs" --timeout 900 "${@:2}")
}
