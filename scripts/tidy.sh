#!/usr/bin/env bash
# Runs clang-tidy with the root .clang-tidy (and tests/.clang-tidy for the
# tests) over every C++ file of a build's compile_commands.json, building
# nothing. Not part of the test command: it takes minutes (docs/testing.md).
#
#   scripts/tidy.sh [BUILD_DIR]     (default build/, configured if missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=${MELTRIX_JOBS:-$(nproc 2>/dev/null || echo 2)}
if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELTRIX_BUILD_BENCH=ON >/dev/null
fi
exec run-clang-tidy -p "$build" -j "$jobs" -quiet "$PWD/(unidata|plugin|host|tools|fuzz|tests|bench)/"
