#!/usr/bin/env bash
# Runs the device kit on a faulty plug-in and passes only when the kit fails
# it (status 1), its output saying each TEXT:
#
#   kit_fails.sh --says TEXT [--says TEXT]... -- KIT-ARGUMENTS...
#
# The kit's output is shown either way.
set -uo pipefail
says=()
while [ "${1:-}" = --says ]; do says+=("$2"); shift 2; done
[ "${1:-}" = -- ] && [ "${#says[@]}" -gt 0 ] || { sed -n '5p' "$0" >&2; exit 2; }
shift
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp "${TMPDIR:-/tmp}/meltrix-kit-fails-XXXXXX")
trap 'rm -f -- "$out"' EXIT
status=0
"$here/device_kit.sh" "$@" >"$out" 2>&1 || status=$?
cat "$out"
[ "$status" -eq 1 ] || { echo "the kit ended with status $status, not 1 (failed)" >&2; exit 1; }
for text in "${says[@]}"; do
  grep -qF -- "$text" "$out" || { echo "the kit failed, but nothing said: $text" >&2; exit 1; }
done
echo "== the kit fails it, saying: $(printf '"%s" ' "${says[@]}")"
