#!/usr/bin/env bash
# Runs clang-tidy with the root .clang-tidy (and tests/.clang-tidy for the
# tests) over every C++ file of a build's compile_commands.json, building
# nothing, and fails on any finding. Not part of the test command: it takes
# minutes (docs/testing.md).
#
#   scripts/tidy.sh [BUILD_DIR]     (default build/, configured if missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=${MELTRIX_JOBS:-$(nproc 2>/dev/null || echo 2)}
if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELTRIX_BUILD_BENCH=ON >/dev/null
fi
log=$(mktemp)
trap 'rm -f -- "$log"' EXIT
run-clang-tidy -p "$build" -j "$jobs" -quiet "$PWD/(unidata|values|plugin|host|tools|fuzz|tests|bench)/" \
  2>&1 | tee "$log"
# The rules ask for no finding at all: any warning fails.
findings=$(grep -c 'warning: ' "$log" || true)
echo "== clang-tidy: $findings findings"
[ "$findings" -eq 0 ]
