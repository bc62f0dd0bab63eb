#!/usr/bin/env bash
# Soak: meltrix7c-host polls meltrix7c-fieldsim on 127.0.0.1 for N rounds
# while a drawn share of the connections gets a fault (by default close at
# request 5 or exception at request 2, so each such round fails). Prints the
# runner's descriptor count and resident memory at the start, middle and
# end, then rounds, published and failed. Exits 1 when the descriptors grow
# (or more than the one socket of a round in flight is open),
# when memory grows from the middle to the end by more than the slack, when
# a clean round was not published or a faulty one was, and 2 on a usage
# error.
#
#   scripts/soak.sh [--rounds N] [--share PERCENT] [--seed N] [--interval MS]
#                   [--faults "SIMULATOR OPTIONS"] [--rss-slack KIB]
#                   [--max-seconds S]
#
# MELTRIX_BUILD_DIR names another build directory than build/; the three
# programs are built there first.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=10000
share=37
seed=$((RANDOM * 32768 + RANDOM))
interval=0
faults="--close-at 5 --exception-at 2"
rss_slack=256
max_seconds=1800

help_text() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }
usage() {
  help_text >&2
  exit 2
}
number() { [[ $2 =~ ^[0-9]+$ ]] || { echo "soak: $1 needs a number, not '$2'" >&2; exit 2; }; }
while (($#)); do
  if [[ $1 == --help || $1 == -h ]]; then
    help_text
    exit 0
  fi
  [[ $# -ge 2 ]] || usage
  case $1 in
    --rounds) number "$1" "$2"; rounds=$2 ;;
    --share) number "$1" "$2"; share=$2 ;;
    --seed) number "$1" "$2"; seed=$2 ;;
    --interval) number "$1" "$2"; interval=$2 ;;
    --faults) faults=$2 ;;
    --rss-slack) number "$1" "$2"; rss_slack=$2 ;;
    --max-seconds) number "$1" "$2"; max_seconds=$2 ;;
    *) usage ;;
  esac
  shift 2
done
((rounds >= 2 && share <= 100)) || usage

build=${MELTRIX_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${MELTRIX_JOBS:-4}" \
  --target meltrix7c-host meltrix7c_1 meltrix7c-fieldsim >/dev/null
sim="$build/tools/fieldsim/meltrix7c-fieldsim"
host="$build/tools/host-runner/meltrix7c-host"

work=$(mktemp -d)
sim_pid=""
host_pid=""
cleanup() {
  for pid in $host_pid $sim_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck disable=SC2086  # the fault options are words on purpose
"$sim" --port 0 --static --fault-share "$share" --fault-seed "$seed" $faults \
  >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$work/sim.out")
  [[ -n $port ]] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
[[ -n $port ]] || { echo "soak: the simulator did not start:" >&2; cat "$work/sim.err" >&2; exit 1; }

# Runs until stopped; stopped once N rounds are done, so that the end is
# sampled while the process still runs.
"$host" --config examples/config-mode1.json --workdir examples --unit "127.0.0.1:$port" \
  --interval "$interval" >"$work/host.out" 2>"$work/host.err" &
host_pid=$!

last_round() {
  tail -n 40 "$work/host.out" | sed -n 's/^\[host\] round \([0-9]*\) .*/\1/p' | tail -n 1
}
# A round in flight holds one socket, so sockets are counted apart: at most
# one may be open, and the other descriptors must not grow.
declare -A at fds sockets rss
sample() {  # sample NAME ROUND
  local links
  at[$1]=$2
  # A descriptor closed while being listed is not counted.
  links=$(find "/proc/$host_pid/fd" -mindepth 1 -maxdepth 1 -printf '%l\n' 2>/dev/null || true)
  fds[$1]=$(grep -c . <<<"$links" || true)
  sockets[$1]=$(grep -c '^socket:' <<<"$links" || true)
  rss[$1]=$(awk '/^VmRSS:/ {print $2}' "/proc/$host_pid/status")
}

middle=$((rounds / 2))
deadline=$((SECONDS + max_seconds))
next=start
while [[ $next != finished ]]; do
  if ! kill -0 "$host_pid" 2>/dev/null; then
    echo "soak: meltrix7c-host ended early:" >&2
    tail -n 5 "$work/host.err" "$work/host.out" >&2
    exit 1
  fi
  if ((SECONDS > deadline)); then
    echo "soak: not done after $max_seconds s (round $(last_round))" >&2
    exit 1
  fi
  round=$(last_round)
  round=${round:-0}
  case $next in
    start) if ((round >= 1)); then sample start "$round"; next=middle; fi ;;
    middle) if ((round >= middle)); then sample middle "$round"; next=end; fi ;;
    end) if ((round >= rounds)); then sample end "$round"; next=finished; fi ;;
  esac
  [[ $next == finished ]] || sleep 0.02
done

kill -TERM "$host_pid"
host_status=0
wait "$host_pid" || host_status=$?
host_pid=""
kill -TERM "$sim_pid"
wait "$sim_pid" || true
sim_pid=""

summary=$(sed -n 's/^\[host\] summary: \([0-9]*\) rounds, \([0-9]*\) published, \([0-9]*\) failed.*/\1 \2 \3/p' \
  "$work/host.out")
stop=$(sed -n 's/.*stopped after [0-9]* requests on \([0-9]*\) connections, \([0-9]*\) of them drawn.*/\1 \2/p' \
  "$work/sim.err")
read -r done_rounds published failed <<<"${summary:-- - -}"
read -r connections drawn <<<"${stop:-- -}"

echo "soak: $rounds rounds at $interval ms, $share % of connections drawn for faults (seed $seed): $faults"
printf '%-8s %8s %12s %8s %10s\n' "" round descriptors sockets rss_kib
for name in start middle end; do
  printf '%-8s %8s %12s %8s %10s\n' "$name" "${at[$name]}" "${fds[$name]}" "${sockets[$name]}" \
    "${rss[$name]}"
done
echo "rounds $done_rounds, published $published, failed $failed;" \
  "connections $connections, drawn for faults $drawn"

problems=()
((host_status == 0)) || problems+=("meltrix7c-host exited with status $host_status")
if [[ $done_rounds == - || $connections == - ]]; then
  problems+=("no summary line from meltrix7c-host or no stop line from meltrix7c-fieldsim")
else
  ((connections == done_rounds)) ||
    problems+=("$connections connections for $done_rounds rounds: the draw no longer matches the rounds")
  ((published == done_rounds - drawn)) ||
    problems+=("$published published, but $((done_rounds - drawn)) rounds were clean")
  ((failed == drawn)) || problems+=("$failed failed, but $drawn rounds had a fault")
fi
others() { echo $((fds[$1] - sockets[$1])); }
(($(others middle) <= $(others start) && $(others end) <= $(others start))) ||
  problems+=("descriptors other than sockets grew: $(others start) $(others middle) $(others end)")
((sockets[start] <= 1 && sockets[middle] <= 1 && sockets[end] <= 1)) ||
  problems+=("sockets left open: ${sockets[start]} ${sockets[middle]} ${sockets[end]}")
((rss[end] <= rss[middle] + rss_slack)) ||
  problems+=("resident memory grew from the middle to the end by $((rss[end] - rss[middle])) KiB")

if ((${#problems[@]})); then
  printf 'soak: FAILED: %s\n' "${problems[@]}"
  exit 1
fi
echo "soak: passed"
