#!/usr/bin/env bash
# Shows that meltrix7c-history and meltrix7c-host --cache read a history
# file in constant memory: it checks and exports a small history of a demo
# run and the same frames repeated to a large file, restores the demo's
# device from each (--cache, --rounds 0), and prints the peak memory
# (maximum resident set) of each run. The two peaks should be about the same.
#
#   scripts/history-memory.sh [BUILD_DIR] [DOUBLINGS]
#
# BUILD_DIR defaults to build; the large file holds 10 * 2^DOUBLINGS frames
# (default 15: 327680 frames, 127 MB), written to a temporary directory that
# is removed at the end.
set -euo pipefail

build=${1:-build}
doublings=${2:-15}
root=$(cd "$(dirname "$0")/.." && pwd)
host="$build/tools/host-runner/meltrix7c-host"
tool="$build/tools/history/meltrix7c-history"
for program in "$host" "$tool"; do
  [ -x "$program" ] || { echo "$program is missing: build first" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing: scripts/setup-deps.sh installs it" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$host" --demo --rounds 10 --interval 0 --quiet --history "$work/small.bin" >"$work/demo.out"
# The demo's device, as its frames name it: the example configuration at the
# demo's simulator. Restoring needs no unit: --rounds 0 polls nothing.
unit=$(sed -n 's/.*listening on \(127\.0\.0\.1:[0-9]*\).*/\1/p' "$work/demo.out" | head -n 1)
cp "$work/small.bin" "$work/large.bin"
for _ in $(seq "$doublings"); do
  cat "$work/large.bin" "$work/large.bin" >"$work/twice.bin"
  mv "$work/twice.bin" "$work/large.bin"
done

measure() {  # name, then the command
  local name=$1
  shift
  /usr/bin/time -o "$work/time" -f '%M %e' "$@" >"$work/out" 2>"$work/err" || true
  read -r kb seconds <"$work/time"
  printf '%-28s %8s KB peak  %6s s\n' "$name" "$kb" "$seconds"
}

for file in small large; do
  path="$work/$file.bin"
  frames=$(($(stat -c %s "$path") / 387))
  echo "$file: $frames frames, $(($(stat -c %s "$path") / 1024)) KB"
  measure "  check" "$tool" check "$path"
  measure "  export (registers)" "$tool" export "$path" -o "$work/out.csv"
  measure "  export --map" "$tool" export "$path" --map "$root/examples/register-map.ini" \
    -o "$work/out.csv"
  measure "  meltrix7c-host --cache" "$host" --config "$root/examples/config-mode1.json" \
    --unit "$unit" --workdir "$root/examples" --rounds 0 --cache "$path"
  grep -q 'restored the last record' "$work/out" || echo "  (--cache restored no record)"
done
