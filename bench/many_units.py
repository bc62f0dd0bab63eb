#!/usr/bin/env python3
"""Many devices on one runner: every device publishes in every interval, and
the runner's CPU time per device-round stays close to that of one device.

Starts one field-unit simulator that answers every request after --delay-ms
and serves all the connections, then runs meltrix7c-host pinned to --cpus
with --devices devices on it, and again with one device. Each run's CPU time
is taken less that of the same runner with --rounds 0 (loading, set-up and
teardown), so only the rounds are compared.

    bench/many_units.py --build build --devices 256 --delay-ms 5 \\
        --interval-ms 1000 --seconds 30 --cpus 0,1
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SET_UP_LINE = re.compile(r"^\[host\] device \d+: ")
ROUND_LINE = re.compile(r"^\[host\] round (\d+) device (\d+) \S+: (published|failed) in ")


def find(build, name):
    for root, _dirs, files in os.walk(build):
        if name in files:
            return os.path.join(root, name)
    sys.exit(f"no {name} under {build}")


def start_simulator(fieldsim, args):
    command = [fieldsim, "--port", "0", "--static", "--delay-ms", str(args.delay_ms),
               "--max-connections", str(args.devices + 16),
               "--seconds", str(3 * args.seconds + 60)]
    if args.sim_cpus:
        command = ["taskset", "-c", args.sim_cpus] + command
    sim = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    line = sim.stdout.readline()
    found = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
    if not found:
        sim.kill()
        sys.exit(f"the simulator said: {line!r}")
    return sim, int(found.group(1))


def write_site(directory, examples, port, devices):
    os.makedirs(os.path.join(directory, "ini"), exist_ok=True)
    shutil.copy(os.path.join(examples, "ini", "5156.ini"), os.path.join(directory, "ini"))
    config = os.path.join(directory, f"devices-{devices}.json")
    with open(config, "w", encoding="utf-8") as out:
        json.dump({"devices": [{"data_id": 5156, "ip": "127.0.0.1", "port": port}
                               for _ in range(devices)]}, out)
    return config


def run_host(host, config, site, args, rounds_zero):
    """Runs the host; returns (CPU seconds, {device: [arrival times of publications]},
    failed rounds, the time polling started, the end time)."""
    command = ["taskset", "-c", args.cpus, host, "--config", config, "--workdir", site,
               "--interval", str(args.interval_ms)]
    if args.jobs:
        command += ["--jobs", str(args.jobs)]
    command += ["--rounds", "0"] if rounds_zero else ["--seconds", str(args.seconds)]
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, text=True, bufsize=1)
    published, failed, start = {}, 0, None
    for line in proc.stdout:
        now = time.monotonic()
        found = ROUND_LINE.match(line)
        if not found:
            # Polling starts once the last device is set up and has said so.
            if SET_UP_LINE.match(line) and not published and not failed:
                start = now
            continue
        if found.group(3) == "published":
            published.setdefault(int(found.group(2)), []).append(now)
        else:
            failed += 1
    end = time.monotonic()
    _pid, status, usage = os.wait4(proc.pid, 0)
    if status != 0:
        sys.exit(f"meltrix7c-host ended with status {status}")
    return usage.ru_utime + usage.ru_stime, published, failed, start, end


def missed_intervals(published, devices, start, end, interval):
    """Whole intervals from the start of polling in which a device published
    nothing: the k-th is [start + k * interval, start + (k + 1) * interval)."""
    whole = int((end - start) / interval)
    missed = 0
    for device in range(devices):
        slots = {int((t - start) / interval) for t in published.get(device, [])}
        missed += sum(1 for k in range(whole) if k not in slots)
    return missed, whole


def measure(host, config, site, args, devices):
    idle_cpu = run_host(host, config, site, args, rounds_zero=True)[0]
    cpu, published, failed, start, end = run_host(host, config, site, args, rounds_zero=False)
    rounds = sum(len(times) for times in published.values()) + failed
    missed, whole = missed_intervals(published, devices, start, end, args.interval_ms / 1000)
    per_round = (cpu - idle_cpu) / rounds if rounds else float("nan")
    print(f"{devices} device(s): {rounds} rounds, {failed} failed, {whole} whole intervals, "
          f"{missed} device-intervals without a publication; CPU {cpu:.3f} s "
          f"(set-up and teardown {idle_cpu:.3f} s), {per_round * 1e6:.0f} us per device-round")
    return per_round, missed, failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--devices", type=int, default=256)
    parser.add_argument("--delay-ms", type=int, default=5)
    parser.add_argument("--interval-ms", type=int, default=1000)
    parser.add_argument("--seconds", type=int, default=30)
    parser.add_argument("--jobs", type=int, help="--jobs of the runner (default: its own)")
    parser.add_argument("--cpus", default="0,1", help="CPUs of the runner (taskset -c)")
    parser.add_argument("--sim-cpus", default="2-5",
                        help="CPUs of the simulator, apart from the runner's ('' for any)")
    args = parser.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    examples = os.path.join(here, "..", "examples")
    host = find(args.build, "meltrix7c-host")
    fieldsim = find(args.build, "meltrix7c-fieldsim")

    sim, port = start_simulator(fieldsim, args)
    try:
        with tempfile.TemporaryDirectory() as site:
            many = measure(host, write_site(site, examples, port, args.devices), site, args,
                           args.devices)
            one = measure(host, write_site(site, examples, port, 1), site, args, 1)
    finally:
        sim.terminate()
        sim.wait(timeout=30)
    ratio = many[0] / one[0]
    print(f"CPU per device-round, {args.devices} devices against one: {ratio:.2f}x (goal 1.2x)")
    met = many[1] == 0 and many[2] == 0 and ratio <= 1.2
    print("goal met" if met else "goal NOT met")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
