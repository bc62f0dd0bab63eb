#!/usr/bin/env bash
# The manual pages of the three programs are made in the build
# (tools/man-pages: help2man on the programs' own --help and --version) and
# installed with them. This makes them in a build directory and runs their
# tests: each fits 80 columns, has its program's version, every option and
# subcommand of its help and the exit statuses. The pages are then in
# BUILD_DIR/tools/man-pages/ (read one with man -l).
#
#   scripts/man-pages.sh [BUILD_DIR]     (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/CMakeCache.txt" ] || { echo "$build is no configured build directory" >&2; exit 1; }
cmake --build "$build" --target man_pages
ctest --test-dir "$build" --output-on-failure -R '^man_page_'
ls "$build"/tools/man-pages/*.1
