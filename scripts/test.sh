#!/usr/bin/env bash
# The test command. Installs what is missing, checks the formatting and the
# version, then builds and tests, with warnings as errors:
#   - the Debian packages for the build machine (dpkg-buildpackage, which
#     builds and passes the whole test suite and the benchmarks' build);
#   - the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer,
#     and with ThreadSanitizer;
#   - the whole suite cross-built for armhf and arm64 under qemu-user, and,
#     meanwhile, those architectures' packages (cross, nocheck profile);
# then the manual pages of the native build against its programs, clang-tidy
# over its compile_commands.json (scripts/tidy.sh), lintian
# on every package, and the package test (tests/packaging/install_test.sh). docs/testing.md tells
# what each step costs. Each step's output goes to build-logs/<step>.log.
# MELTRIX_JOBS sets the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

start=$SECONDS
scripts/setup-deps.sh armhf arm64
# Each step writes to a log file of its own, named when it starts, and says
# at least once a minute that it still runs; a failed step shows the end of
# its log.
mkdir -p build-logs
steps=()
step() {  # NAME COMMAND...
  local name=$1 began=$SECONDS log ticker status=0
  shift
  log=build-logs/$(tr -c 'a-zA-Z0-9+\n' - <<<"$name").log
  echo "== $name: log $log"
  ( while sleep 60; do echo "   $name: running for $((SECONDS - began)) s (log $log)"; done ) &
  ticker=$!
  "$@" >"$log" 2>&1 || status=$?
  kill "$ticker" 2>/dev/null || true
  wait "$ticker" 2>/dev/null || true
  if [ "$status" -ne 0 ]; then
    tail -n 80 "$log"
    echo "== $name failed (status $status): $log" >&2
    exit "$status"
  fi
  # The step's summary lines: its own and, for the suites, the plug-in
  # file's platform needs.
  grep -E '^(== |   [A-Za-z])' "$log" | tail -n 12 || true
  steps+=("$name: $((SECONDS - began)) s")
}
native=$(dpkg --print-architecture)
native_objects=build-deb/$native/meltrix7c/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)
export MELTRIX_CMAKE_ARGS="-DMELTRIX_WERROR=ON"

step format scripts/format-check.sh
step version scripts/version-check.sh
step "native packages" env MELTRIX_CMAKE_ARGS="$MELTRIX_CMAKE_ARGS -DMELTRIX_BUILD_BENCH=ON" \
  scripts/packages.sh "$native"
step "platform floor" scripts/platform-floor.sh "$native_objects"
step "man pages" scripts/man-pages.sh "$native_objects"
step tidy scripts/tidy.sh "$native_objects"
# The two cross package builds (no tests) run meanwhile, beside the suites,
# whose test runs leave processors idle; they are waited for before lintian.
arm_packages() {
  local pids=() status=0
  scripts/packages.sh armhf & pids+=($!)
  scripts/packages.sh arm64 & pids+=($!)
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  return $status
}
mkdir -p build-deb
echo "== armhf+arm64 packages, in the background: log build-deb/arm-packages.log"
arm_packages >build-deb/arm-packages.log 2>&1 &
arm_packages_pid=$!
# Should a step fail, the script still ends only after them.
trap 'wait "$arm_packages_pid" 2>/dev/null || true' EXIT
wait_arm_packages() {
  local status=0
  wait "$arm_packages_pid" || status=$?
  cat build-deb/arm-packages.log
  return $status
}
step asan+ubsan scripts/suite.sh build-asan "address,undefined"
step tsan scripts/suite.sh build-tsan "thread"
step armhf scripts/build-arm.sh armhf
step arm64 scripts/build-arm.sh arm64
step "armhf+arm64 packages (rest)" wait_arm_packages
step lintian scripts/lintian.sh "$native" armhf arm64
step "package test" tests/packaging/install_test.sh build-deb tests/packaging/tiny_plugin \
  "$native" armhf arm64
echo "== all passed: ${steps[*]/%/;} total $((SECONDS - start)) s"
