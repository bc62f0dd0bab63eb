#!/usr/bin/env bash
# The device kit from outside: a device type's plug-in file driven through
# the host contract alone, by the host runner against the field-unit
# simulator on loopback, both as installed (or as built in this tree).
#
#   device_kit.sh [--workdir DIR] [--map FILE] [--bound SECONDS] [--history-tool PROGRAM]
#                 HOST FIELDSIM PLUGIN DATA_ID READS [READELF]
#
# READS are the reads the unit must see, written out by hand as
# "start:count,start:count..." from register 0 up. DIR is the type's folder,
# where its ini/ lies as in a host's working directory (its signal file and
# default register map): the kit runs the runner in a temporary directory
# and copies DIR/ini there. FILE is a register map for a type that gives no
# default one: every device of the kit names it ("appSetting"."register_map").
# PROGRAM is meltrix7c-history (default: the one beside HOST).
#
# The kit checks that
#   - a round against a clean unit publishes every register read, as served,
#     in as many reads as given, and the record carries the configured data
#     id in its bytes 0-3;
#   - a round against a unit that closes after the last of those reads
#     publishes (it reads no more); one that loses any one of its reads
#     (connection closed, exception answer) or cannot connect publishes
#     nothing;
#   - a device whose configured data id is not the type's publishes every
#     round, its records carrying that id in bytes 0-3, not the type's;
#   - the register map in force (the type's default, or FILE) loads against
#     the registers read, and a mode-5 threshold on each of its values, at
#     the middle of what it decodes from registers all 0x0000 and all
#     0x4000, is raised once and cleared once while the simulator serves
#     those images in turn (replayed from a history that PROGRAM writes); a
#     type with no map in force is said to have none: its values go
#     unchecked;
#   - the plug-in file exports get_providers alone.
#
# Bound: each run of the runner gets SECONDS (default 20), then SIGTERM
# (the runner leaves a call into the plug-in that has not returned 5 s
# later), then SIGKILL 10 s after SIGTERM. A run that does not end within
# SECONDS fails the kit and ends it: a plug-in that hangs in Init,
# InitSetting, RefreshStatus or its destructor fails the kit within
# SECONDS + 10 s of that run's start. The simulator ends by itself
# SECONDS + 30 s after it starts, and its start is awaited 30 s at most.
set -euo pipefail
usage() { sed -n '6,7p' "$0" | sed 's/^#   //' >&2; exit 2; }
workdir='' map='' bound=20 history_tool=''
while [ $# -gt 0 ]; do
  case $1 in
    --workdir) workdir=${2:?}; shift 2 ;;
    --map) map=${2:?}; shift 2 ;;
    --bound) bound=${2:?}; shift 2 ;;
    --history-tool) history_tool=${2:?}; shift 2 ;;
    --*) usage ;;
    *) break ;;
  esac
done
[ $# -ge 5 ] || usage
host=$1 fieldsim=$2 plugin=$3 data_id=$4 reads=$5 readelf=${6:-readelf}
[[ $bound =~ ^[1-9][0-9]*$ ]] || { echo "--bound takes whole seconds: $bound" >&2; exit 2; }
if [ -n "$map" ]; then
  map=$(realpath -e "${workdir:-.}/$map" 2>/dev/null || realpath -e "$map") ||
    { echo "--map: no file $map" >&2; exit 2; }
fi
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
finish() {
  [ "$failures" -eq 0 ] || { echo "== device kit: $failures failed" >&2; exit 1; }
  echo "== device kit: passed"
  exit 0
}
[ -z "$workdir" ] || [ ! -d "$workdir/ini" ] || cp -R "$workdir/ini" "$work/ini"

read_count=0 register_count=0
IFS=, read -r -a read_list <<<"$reads"
for read in "${read_list[@]}"; do
  start=${read%%:*} count=${read##*:}
  [ "$start" -eq "$register_count" ] || { echo "reads must follow each other from 0: $reads" >&2; exit 2; }
  register_count=$((start + count)) read_count=$((read_count + 1))
done

start_server() {  # OPTIONS...: the simulator on a free port; sets port
  : >"$work/server.out"
  "$fieldsim" --port 0 --static --seconds $((bound + 30)) "$@" >"$work/server.out" 2>&1 &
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
config() {  # DATA_ID [APP-SETTINGS [MORE-MEMBERS]]: a device of the simulator
  local settings=${2:-}
  [ -z "$map" ] || settings="\"register_map\": \"$map\"${settings:+, $settings}"
  printf '{"data_id": %s, "ip": "127.0.0.1", "port": %s, "appSetting": {%s}%s}\n' \
    "$1" "$port" "$settings" "${3:+, $3}" >"$work/config.json"
}
run_host() {  # [RUNNER-OPTIONS...]: the runner's status; its output in $work/host.out
  local status=0
  # --foreground: the runner alone gets the time-out's signal, once; without
  # it timeout signals its process group too, and the runner, taking the
  # second SIGTERM for a user's second, ends without naming the call it waits for.
  timeout --foreground -k 10 "$bound" "$host" --plugin "$plugin" --config "$work/config.json" --workdir "$work" \
    --rounds "$rounds" --interval 50 --registers "$@" >"$work/host.out" 2>&1 || status=$?
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    cat "$work/host.out" >&2
    fail "the runner did not end within $bound s: the plug-in hangs (the kit stops here)"
    finish
  fi
  return $status
}
summary_is() {  # PUBLISHED FAILED
  grep -q "summary: $rounds rounds\?, $1 published, $2 failed" "$work/host.out"
}

# The registers of every published record against the simulator's pattern
# (register n: high byte n + 1, low byte 0xA0 ^ n), and its data id.
check_records() {  # DATA_ID
  awk -v count="$register_count" -v id="$1" '
    function bit_xor(a, b,   result, bit) {
      for (bit = 1; a > 0 || b > 0; bit *= 2) {
        if (a % 2 != b % 2) result += bit
        a = int(a / 2); b = int(b / 2)
      }
      return result + 0
    }
    / registers \(decimal\), data id / {
      table = 1; n = 0; ++records
      carried = $0; sub(/.* data id /, "", carried); sub(/,.*/, "", carried)
      if (carried != id) { printf "bytes 0-3 of a record hold data id %s, not the configured %s\n", carried, id; bad = 1; exit 1 }
      next
    }
    table && $1 == "+0" { next }
    table && $1 ~ /^[0-9]+$/ && NF > 1 { for (i = 2; i <= NF; ++i) value[n++] = $i; next }
    table { table = 0 }
    END {
      if (bad) exit 1
      if (records == 0) { print "no record was published"; exit 1 }
      if (n != count) { printf "%d registers published, %d read\n", n, count; exit 1 }
      for (r = 0; r < count; ++r) {
        expected = (r + 1) % 256 * 256 + bit_xor(160, r % 256)
        if (value[r] != expected) { printf "register %d holds %s, served %d\n", r, value[r], expected; exit 1 }
      }
    }' "$work/host.out"
}

echo "== clean unit: $rounds rounds, $register_count registers in $read_count reads, data id $data_id"
start_server
config "$data_id"
if run_host && summary_is "$rounds" 0; then
  why=$(check_records "$data_id") || fail "clean unit: $why"
else
  cat "$work/host.out" >&2; fail "clean unit: not every round published"
fi
cp "$work/host.out" "$work/clean.out"
stop_server

echo "== unit closing after the last read: every round published"
start_server --close-at $((read_count + 1))
config "$data_id"
run_host && summary_is "$rounds" 0 || { cat "$work/host.out" >&2; fail "the round makes more reads than $reads"; }
stop_server

# Each read lost in turn: closed, answered with an exception; then no unit.
cases=()
for ((k = 1; k <= read_count; ++k)); do cases+=("--close-at $k" "--exception-at $k"); done
cases+=("--refuse")
for faults in "${cases[@]}"; do
  echo "== unit with $faults: nothing published"
  # shellcheck disable=SC2086  # the options are words
  start_server $faults
  config "$data_id"
  run_host || true
  summary_is 0 "$rounds" || { cat "$work/host.out" >&2; fail "$faults: a round published"; }
  stop_server
done

other=$((data_id + 1))
echo "== a device of data id $other, not the type's: every round published, its records carrying $other"
start_server
config "$other"
if run_host && summary_is "$rounds" 0; then
  why=$(check_records "$other") || fail "data id $other: $why"
else
  cat "$work/host.out" >&2; fail "data id $other: rounds not published"
fi
stop_server

# The map in force, as the plug-in says at InitSetting: "TYPE ADDRESS:
# register map PATH: N values", or another line about the map when it
# cannot be used.
map_line=$(grep -E '^[^ ]+ [0-9.]+:[0-9]+: register map ' "$work/clean.out" | head -n 1 || true)
in_force=$(sed -nE 's/^[^ ]+ [0-9.]+:[0-9]+: register map (.+): [0-9]+ values?$/\1/p' <<<"$map_line")
if [ -z "$map_line" ]; then
  echo "== no register map in force: the type gives no default map${map:+ and FILE was not read}; its values are not checked"
  [ -z "$map" ] || fail "the plug-in said nothing of the register map $map"
elif [ -z "$in_force" ]; then
  fail "the register map does not load against the type's $register_count registers: $map_line"
else
  case $in_force in /*) ;; *) in_force=$work/$in_force ;; esac
  echo "== each value of the register map ${in_force#"$work"/} raised and cleared by a mode-5 threshold"
  # Three records: every register 0x0000, then 0x4000, then 0x0000 again:
  # images that decode differently for every value type.
  {
    printf 'time,device,data_id'
    for ((r = 0; r < register_count; ++r)); do printf ',reg_%d' "$r"; done
    printf '\n'
    for image in 0 16384 0; do
      printf '2030-01-01T00:00:00,0x00000001,%s' "$data_id"
      for ((r = 0; r < register_count; ++r)); do printf ',%d' "$image"; done
      printf '\n'
    done
  } >"$work/images.csv"
  if [ -z "$history_tool" ]; then
    history_tool=$(dirname "$host")/meltrix7c-history
    [ -x "$history_tool" ] || history_tool=$(command -v meltrix7c-history) ||
      { echo "no meltrix7c-history beside $host nor on the path (--history-tool)" >&2; exit 2; }
  fi
  "$history_tool" import "$work/images.csv" -o "$work/images.bin" >"$work/import.out" 2>&1 ||
    { cat "$work/import.out" >&2; echo "the history tool cannot write the register images" >&2; exit 1; }
  rounds=3
  start_server --replay "$work/images.bin"
  config "$data_id"
  run_host --map "$in_force" || true
  stop_server
  # Each value as the map decodes the first two records; a threshold at
  # their middle, above or below as the second decodes higher or lower.
  thresholds=$(awk '
    / values, data id / { ++record; table = record <= 2; header = 1; next }
    table && header { header = 0; next }
    table && /^  [A-Za-z0-9_]/ { value[$1, record] = $2; if (record == 1) names[++count] = $1; next }
    { table = 0 }
    END {
      for (i = 1; i <= count; ++i) {
        name = names[i]; low = value[name, 1]; high = value[name, 2]
        if (!((name, 2) in value) || low == high) { printf "same %s %s %s\n", name, low, high; continue }
        kind = high + 0 > low + 0 ? "Up" : "Low"
        printf "%s %s %.9g\n", kind, name, (low + high) / 2
      }
    }' "$work/host.out")
  if [ -z "$thresholds" ]; then
    cat "$work/host.out" >&2; fail "no value of the register map was decoded from the simulator's records"
  else
    members='' n=0
    while read -r kind name middle high; do
      [ "$kind" != same ] || { fail "$name decodes to '$middle' and '$high' from 0x0000 and 0x4000"; continue; }
      n=$((n + 1))
      members+="${members:+, }\"$n\": {\"ID\": \"$((1000 + n))\", \"SignalName\": \"$name\", \"${kind}Value\": \"$middle\", \"${kind}ReconverValue\": \"$middle\", \"${kind}AlarmLevel\": \"1\"}"
    done <<<"$thresholds"
    start_server --replay "$work/images.bin"
    config "$data_id" '"b_mode": 5' "\"thresholdSetting\": {$members}"
    run_host || true
    stop_server
    summary_is 3 0 || { cat "$work/host.out" >&2; fail "mode 5: not every record of the simulator was published"; }
    while read -r kind name middle _; do
      [ "$kind" != same ] || continue
      raised=$(grep -c "^\[host\] device 0: alarm [0-9]* raised on $name at " "$work/host.out" || true)
      cleared=$(grep -c "^\[host\] device 0: alarm [0-9]* cleared on $name at " "$work/host.out" || true)
      [ "$raised" -eq 1 ] && [ "$cleared" -eq 1 ] ||
        fail "the threshold at $middle on $name: raised $raised times and cleared $cleared times over 0x0000, 0x4000, 0x0000 (once each expected)"
    done <<<"$thresholds"
  fi
  rounds=2
fi

echo "== the plug-in file exports get_providers alone"
exports=$("$readelf" --dyn-syms --wide "$plugin" |
          awk '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $7 != "UND" {print $8}')
[ "$exports" = get_providers ] || fail "exports: $(echo $exports)"

finish
