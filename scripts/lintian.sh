#!/usr/bin/env bash
# lintian on every package that scripts/packages.sh built for the given
# architectures (build-deb/<arch>/): fails on any error or warning. Tags
# overridden on purpose are in debian/*.lintian-overrides, each with why.
#
#   scripts/lintian.sh ARCH...
set -euo pipefail
cd "$(dirname "$0")/.."
changes=()
for arch in "$@"; do changes+=(build-deb/"$arch"/meltrix7c_*_"$arch".changes); done
for file in "${changes[@]}"; do [ -f "$file" ] || { echo "no $file: build the packages first" >&2; exit 1; }; done
jobs=${MELTRIX_JOBS:-$(nproc 2>/dev/null || echo 2)}
echo "== lintian ${changes[*]}"
status=0
log=$(lintian --jobs "$jobs" --fail-on error,warning --display-info "${changes[@]}" 2>&1) || status=$?
# As root lintian says so on every run; the packages are only read.
grep -v '^running with root privileges is not recommended!$' <<<"$log" || true
[ "$status" -eq 0 ] || { echo "== lintian: errors or warnings (status $status)" >&2; exit 1; }
echo "== lintian: no error, no warning"
