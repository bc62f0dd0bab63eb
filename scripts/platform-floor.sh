#!/usr/bin/env bash
# Prints what the plug-in file of a tested build directory needs of the unit
# (docs/platform-floor.md), from its meltrix7c_1_platform_floor test.
#
#   scripts/platform-floor.sh BUILD_DIR
set -euo pipefail
dir=$1
floor=$(ctest --test-dir "$dir" -R '^meltrix7c_1_platform_floor$' -V 2>&1 |
        sed -n -e '/^[0-9]*: \(Test command\|Working Directory\|Test timeout\)/d' -e 's/^[0-9]*: //p')
echo "== $dir: the plug-in file's platform needs"
sed 's/^/   /' <<<"$floor"
