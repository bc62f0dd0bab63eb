#!/usr/bin/env bash
# Runs the device kit on a faulty plug-in and passes only when the kit fails
# it (status 1) saying WHY, within the kit's bound:
#
#   kit_fails.sh WHY KIT-ARGUMENTS...
#
# The kit's output is shown either way.
set -uo pipefail
why=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp "${TMPDIR:-/tmp}/meltrix-kit-fails-XXXXXX")
trap 'rm -f -- "$out"' EXIT
status=0
"$here/device_kit.sh" "$@" >"$out" 2>&1 || status=$?
cat "$out"
[ "$status" -eq 1 ] || { echo "the kit ended with status $status, not 1 (failed)" >&2; exit 1; }
grep -qF -- "$why" "$out" || { echo "the kit failed, but not saying: $why" >&2; exit 1; }
echo "== the kit fails it: $why"
