#!/usr/bin/env bash
# Runs clang-tidy with the root .clang-tidy (and tests/.clang-tidy for the
# tests) over every C++ file of a build's compile_commands.json in the
# product's folders, the desk's, the tests, the benchmarks and the fuzz
# targets, building nothing, and fails on any finding. A step of the test
# command, on the native package build (docs/testing.md).
#
#   scripts/tidy.sh [BUILD_DIR]     (default build/, configured if missing)
#
# The files are those of the tree the build was configured from (the
# package build's copy of the tree, for instance), with its .clang-tidy.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=${MELTRIX_JOBS:-$(nproc 2>/dev/null || echo 2)}
if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELTRIX_BUILD_BENCH=ON >/dev/null
fi
build=$(cd "$build" && pwd)
source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
[ -d "$source" ] || { echo "$build names no source tree" >&2; exit 1; }
files="$source/(host|unidata|values|modbus-device|plugin|example-meter|tools|tests|fuzz|bench)/"
# A pattern that matches nothing would pass without checking a file.
checked=$(grep -cE "\"file\": \"$files" "$build/compile_commands.json" || true)
[ "$checked" -gt 0 ] || { echo "no file of $source in $build/compile_commands.json" >&2; exit 1; }
log=$(mktemp)
trap 'rm -f -- "$log"' EXIT
(cd "$source" && run-clang-tidy -p "$build" -j "$jobs" -quiet "$files") 2>&1 | tee "$log"
# The rules ask for no finding at all: any warning fails.
findings=$(grep -c 'warning: ' "$log" || true)
echo "== clang-tidy: $checked files, $findings findings"
[ "$findings" -eq 0 ]
