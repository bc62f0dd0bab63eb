#!/usr/bin/env bash
# Cross-builds everything for one ARM target into build-<arch>/ and runs the
# whole test suite there under qemu user-mode emulation:
#
#   scripts/build-arm.sh armhf    32-bit ARMv7-A hard-float (the supervision unit)
#   scripts/build-arm.sh arm64    64-bit ARM
#
# Installs what is missing first (the dpkg architecture, the cross compiler,
# the target's libraries, qemu-user); needs root or sudo only for that.
# scripts/test.sh runs both targets after the native builds.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  armhf) toolchain=cmake/toolchains/armhf-linux-gnueabihf.cmake ;;
  arm64) toolchain=cmake/toolchains/aarch64-linux-gnu.cmake ;;
  *) echo "usage: $0 armhf|arm64" >&2; exit 2 ;;
esac
scripts/setup-deps.sh "$1"
exec scripts/suite.sh "build-$1" "" "$toolchain"
