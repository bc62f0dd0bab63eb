#!/bin/bash
# Instructions of one poll round under callgrind, repeatable from run to run:
# the plug-in's round with its own code and libmodbus (the host stand-in's
# calls are left out), against the same round written straight on libmodbus.
#   bench/round_instructions.sh [build directory, default build]
set -euo pipefail
build=${1:-build}
bench="$build/bench/poll_round_bench"
[[ -x "$bench" ]] || { echo "no $bench: configure with -DMELTRIX_BUILD_BENCH=ON" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Prints the instructions per round of one benchmark: collection is on inside
# $2 and switched off again inside every further pattern. A toggle flips
# collection, so the further patterns name only calls made inside rounds (a
# pattern also matched outside, as by Init, would switch collection on).
# Symbols are bound at load time, so that no round pays for the first
# lookup of a library function, which only the first rounds would.
count() {
  local name=$1 inside=$2 file="$out/${1//[:\/]/_}"
  shift 2
  local toggles=(--toggle-collect="$inside")
  for pattern in "$@"; do toggles+=(--toggle-collect="$pattern"); done
  LD_BIND_NOW=1 valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$file" \
    --collect-atstart=no "${toggles[@]}" \
    "$bench" --benchmark_filter="^$name\$" --benchmark_min_time=0.2 >/dev/null 2>&1
  local total rounds
  total=$(callgrind_annotate "$file-01" | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
  # Every round makes one context.
  rounds=$(callgrind_annotate --threshold=100 --tree=calling "$file-01" 2>/dev/null |
    grep -m1 -E "> .*modbus_new_tcp \(" | grep -oE "\([0-9,]+x\)" | tr -d '(,x)')
  echo $((total / rounds))
}

raw=$(count BM_RawRound/real_time '*::RawRound(*')
echo "raw libmodbus round: $raw instructions"
# Back to back, rounds share a second; at a 1 s interval each has its own.
for seconds in 0 1; do
  plugin=$(count "BM_PollRound/new_second:$seconds/real_time" 'ModbusDevice<*>::RefreshStatus()' \
    'SMDVDevice::SendSP(*' 'SMDVDevice::Reset()' 'SMDVDevice::DoBatchCheckThreshold(*' \
    'SMDVDevice::SaveDeviceHistory(*' 'get_ttime(*')
  awk -v a="$plugin" -v b="$raw" -v s="$seconds" 'BEGIN {
    printf "plug-in round (own code and libmodbus), %s: %d instructions, %.3fx raw\n",
      s ? "a second of its own" : "seconds shared", a, a / b }'
done
