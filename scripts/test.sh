#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite three times:
# plainly, with AddressSanitizer and UndefinedBehaviorSanitizer, and with
# ThreadSanitizer (the concurrency tests carry the label "concurrency").
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

run_suite() {  # build-dir sanitizers ctest-args...
  local dir=$1 sanitize=$2 bench=OFF
  shift 2
  [ -z "$sanitize" ] && bench=ON  # the plain build keeps the benchmarks compiling
  echo "== ${dir} (sanitizers: ${sanitize:-none})"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELTRIX_SANITIZE="$sanitize" \
    -DMELTRIX_BUILD_BENCH="$bench" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

run_suite build ""
run_suite build-asan "address,undefined"
run_suite build-tsan "thread"
