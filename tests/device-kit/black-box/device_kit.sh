#!/usr/bin/env bash
# The device kit from outside: a device type's plug-in file driven through
# the host contract alone, by the host runner against the field-unit
# simulator on loopback, both as installed (or as built in this tree).
#
#   device_kit.sh HOST FIELDSIM PLUGIN DATA_ID READS [READELF]
#
# READS are the reads the unit must see, written out by hand as
# "start:count,start:count..." from register 0 up. The kit checks that
#   - a round against a clean unit publishes every register read, as served,
#     in as many reads as given;
#   - a round that loses any one of its reads (connection closed, exception
#     answer) or cannot connect publishes nothing;
#   - a device whose configured data id is not the type's runs the same (the
#     host sets the id per device);
#   - the plug-in file exports get_providers alone.
# Every program it starts ends within its own time bound.
set -euo pipefail
host=$1 fieldsim=$2 plugin=$3 data_id=$4 reads=$5 readelf=${6:-readelf}
rounds=2
work=$(mktemp -d "${TMPDIR:-/tmp}/meltrix-kit-XXXXXX")
server_pid=
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  [ -z "$server_pid" ] || wait "$server_pid" 2>/dev/null || true
  rm -rf -- "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

read_count=0 register_count=0
IFS=, read -r -a read_list <<<"$reads"
for read in "${read_list[@]}"; do
  start=${read%%:*} count=${read##*:}
  [ "$start" -eq "$register_count" ] || { echo "reads must follow each other from 0: $reads" >&2; exit 2; }
  register_count=$((start + count)) read_count=$((read_count + 1))
done

start_server() {  # FAULT-OPTIONS...: the simulator on a free port; sets port
  : >"$work/server.out"
  "$fieldsim" --port 0 --static --seconds 60 "$@" >"$work/server.out" 2>&1 &
  server_pid=$!
  local tries=0
  until grep -q '^listening on ' "$work/server.out"; do
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.out" >&2; echo "the simulator did not start" >&2; exit 1; }
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] || { echo "the simulator did not listen within 30 s" >&2; exit 1; }
    sleep 0.1
  done
  port=$(sed -n 's/^listening on [0-9.]*:\([0-9]*\).*/\1/p' "$work/server.out" | head -n 1)
}
stop_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
}
run_host() {  # DATA_ID: the runner's status; its output in $work/host.out
  printf '{"data_id": %s, "ip": "127.0.0.1", "port": %s}\n' "$1" "$port" >"$work/config.json"
  local status=0
  timeout 60 "$host" --plugin "$plugin" --config "$work/config.json" --workdir "$work" \
    --rounds "$rounds" --interval 50 --registers >"$work/host.out" 2>&1 || status=$?
  return $status
}
summary_is() {  # PUBLISHED FAILED
  grep -q "summary: $rounds rounds, $1 published, $2 failed" "$work/host.out"
}

# The registers of the last published record against the simulator's pattern
# (register n: high byte n + 1, low byte 0xA0 ^ n).
check_registers() {
  awk -v count="$register_count" '
    function bit_xor(a, b,   result, bit) {
      for (bit = 1; a > 0 || b > 0; bit *= 2) {
        if (a % 2 != b % 2) result += bit
        a = int(a / 2); b = int(b / 2)
      }
      return result + 0
    }
    / registers \(decimal\)/ { table = 1; n = 0; next }
    table && $1 == "+0" { next }
    table && $1 ~ /^[0-9]+$/ && NF > 1 { for (i = 2; i <= NF; ++i) value[n++] = $i; next }
    table { table = 0 }
    END {
      if (n != count) { printf "%d registers published, %d read\n", n, count; exit 1 }
      for (r = 0; r < count; ++r) {
        expected = (r + 1) % 256 * 256 + bit_xor(160, r % 256)
        if (value[r] != expected) { printf "register %d holds %s, served %d\n", r, value[r], expected; exit 1 }
      }
    }' "$work/host.out"
}

echo "== clean unit: $rounds rounds, $register_count registers in $read_count reads"
start_server
if run_host "$data_id" && summary_is "$rounds" 0; then
  why=$(check_registers) || fail "clean unit: $why"
else
  cat "$work/host.out" >&2; fail "clean unit: not every round published"
fi
stop_server

echo "== unit closing after the last read: every round published"
start_server --close-at $((read_count + 1))
run_host "$data_id" && summary_is "$rounds" 0 || { cat "$work/host.out" >&2; fail "the round makes more reads than $reads"; }
stop_server

# Each read lost in turn: closed, answered with an exception; then no unit.
cases=()
for ((k = 1; k <= read_count; ++k)); do cases+=("--close-at $k" "--exception-at $k"); done
cases+=("--refuse")
for faults in "${cases[@]}"; do
  echo "== unit with $faults: nothing published"
  # shellcheck disable=SC2086  # the options are words
  start_server $faults
  run_host "$data_id" || true
  summary_is 0 "$rounds" || { cat "$work/host.out" >&2; fail "$faults: a round published"; }
  stop_server
done

echo "== a device of another data id than the type's: every round published"
start_server
other=$((data_id + 1))
run_host "$other" && summary_is "$rounds" 0 || { cat "$work/host.out" >&2; fail "data id $other: rounds not published"; }
stop_server

echo "== the plug-in file exports get_providers alone"
exports=$("$readelf" --dyn-syms --wide "$plugin" |
          awk '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $7 != "UND" {print $8}')
[ "$exports" = get_providers ] || fail "exports: $(echo $exports)"

[ "$failures" -eq 0 ] || { echo "== device kit: $failures failed" >&2; exit 1; }
echo "== device kit: passed"
