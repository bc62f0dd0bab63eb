#!/usr/bin/env bash
# Installs what is missing, builds the host runner, the plug-in and the
# field-unit simulator, then runs the demo: the simulator inside the runner
# on a free port of 127.0.0.1, polled with the shipped example configuration
# and signal file. Extra arguments go to meltrix7c-host (e.g. --registers).
# MELTRIX_BUILD_DIR names another build directory than build/ of the source
# tree. The demo runs in the caller's directory, so relative paths in the
# arguments (--events events.jsonl) and in MELTRIX_BUILD_DIR are the caller's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/setup-deps.sh"
jobs=$(nproc 2>/dev/null || echo 2)

build=${MELTRIX_BUILD_DIR:-$root/build}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target meltrix7c-host meltrix7c_1 meltrix7c-fieldsim
exec "$build/tools/host-runner/meltrix7c-host" --demo "$@"
