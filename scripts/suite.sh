#!/usr/bin/env bash
# Configures, builds and runs the whole test suite in one build directory,
# then prints what the plug-in file asks of the unit (the platform floor).
#
#   scripts/suite.sh BUILD_DIR [SANITIZERS] [TOOLCHAIN_FILE]
#
# With a toolchain file the suite runs under the target's qemu-user. The
# plain native build also compiles the benchmarks. MELTRIX_JOBS sets the
# parallel jobs (default: the processors).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1 sanitize=${2:-} toolchain=${3:-}
jobs=${MELTRIX_JOBS:-$(nproc 2>/dev/null || echo 2)}
[ -n "$toolchain" ] && toolchain=$(realpath "$toolchain")
bench=OFF
[ -z "$sanitize" ] && [ -z "$toolchain" ] && bench=ON

# A directory configured for another target cannot be switched over: start
# it afresh (it holds nothing but this build).
if [ -f "$dir/CMakeCache.txt" ]; then
  cached=$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:[A-Z]*=//p' "$dir/CMakeCache.txt")
  if [ "$cached" != "$toolchain" ]; then
    echo "== $dir was configured for another target: starting it afresh"
    rm -rf -- "${dir:?}"
  fi
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

start=$SECONDS
target=native
[ -n "$toolchain" ] && target=${toolchain##*/}
echo "== $dir (sanitizers: ${sanitize:-none}, target: $target)"
configure=(-S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELTRIX_WERROR=ON
           -DMELTRIX_SANITIZE="$sanitize" -DMELTRIX_BUILD_BENCH="$bench")
# A cross suite keeps the packages' -O2 and carries line tables only: its
# programs run under qemu here and are debugged nowhere.
[ -n "$toolchain" ] && configure+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain"
                                   -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
cmake "${configure[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
built=$SECONDS
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
scripts/platform-floor.sh "$dir"
echo "== $dir: built in $((built - start)) s, tested in $((SECONDS - built)) s"
