#!/usr/bin/env bash
# The test command. Installs what is missing, then builds and runs the whole
# test suite five times: natively plainly, with AddressSanitizer and
# UndefinedBehaviorSanitizer, and with ThreadSanitizer; then cross-built for
# armhf and arm64 under qemu-user. The plain builds also make the Debian
# packages and install them into a temporary root. Warnings fail the build.
set -euo pipefail
cd "$(dirname "$0")/.."

start=$SECONDS
scripts/setup-deps.sh armhf arm64
steps=()
step() {  # NAME COMMAND...
  local name=$1 began=$SECONDS
  shift
  "$@"
  steps+=("$name: $((SECONDS - began)) s")
}
step native scripts/suite.sh build ""
step asan+ubsan scripts/suite.sh build-asan "address,undefined"
step tsan scripts/suite.sh build-tsan "thread"
step armhf scripts/build-arm.sh armhf
step arm64 scripts/build-arm.sh arm64
echo "== all passed: ${steps[*]/%/;} total $((SECONDS - start)) s"
