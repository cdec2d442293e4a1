#!/usr/bin/env python3
"""Runs commands side by side in interleaved rounds, each on a fresh copy.

    interleave.py --prepare CMD [--runs N] [--cores N] [--files N]
                  [--label TEXT] NAME=COMMAND ... BASELINE=COMMAND

Every round runs each command once, in an order that turns by one each round
(A B, then B A, ...), so a disk that drifts during the run weighs on every
side alike. Before each command: the --prepare shell command (it makes the
fresh copy), `sync`, and, as root, the page, dentry and inode caches dropped,
so no side starts with the tree in memory. Each command runs under
/usr/bin/time -v, which gives its CPU time (user + sys) and peak RSS beside
the wall time. With --cores N both sides run on the first N processors
(taskset). Prints, for every command, the median and the spread (min-max) of
each figure, and its ratio to the last command, the baseline, as the median
of the rounds' ratios with their spread.
"""
import argparse
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import time


def drop_caches():
    subprocess.run(["sync"], check=True)
    if os.geteuid() == 0:
        with open("/proc/sys/vm/drop_caches", "w") as control:
            control.write("3\n")


def timed(command, cores):
    prefix = ["taskset", "-c", f"0-{cores - 1}"] if cores else []
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        start = time.monotonic()
        result = subprocess.run(["/usr/bin/time", "-v", "-o", report.name] + prefix + command,
                                stdout=subprocess.DEVNULL)
        wall = time.monotonic() - start
        fields = {}
        for line in report.read().splitlines():
            key, _, value = line.strip().rpartition(": ")
            fields[key] = value
    if result.returncode != 0:
        sys.exit(f"interleave.py: {shlex.join(command)} failed ({result.returncode})")
    cpu = float(fields["User time (seconds)"]) + float(fields["System time (seconds)"])
    return {"wall": wall, "cpu": cpu, "rss": int(fields["Maximum resident set size (kbytes)"])}


def spread(values, scale=1.0, digits=2):
    values = [v * scale for v in values]
    return (f"{statistics.median(values):.{digits}f} "
            f"({min(values):.{digits}f}-{max(values):.{digits}f})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prepare", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cores", type=int, default=0)
    parser.add_argument("--files", type=int, default=0, help="items per run, for the cost per item")
    parser.add_argument("--label", default="")
    parser.add_argument("commands", nargs="+", metavar="NAME=COMMAND")
    args = parser.parse_args()
    sides = []
    for text in args.commands:
        name, _, command = text.partition("=")
        sides.append((name, shlex.split(command)))
    if os.geteuid() != 0:
        print("interleave.py: not root, so the caches are not dropped", file=sys.stderr)

    results = {name: [] for name, _ in sides}
    for round_ in range(args.runs):
        turn = round_ % len(sides)
        for name, command in sides[turn:] + sides[:turn]:
            subprocess.run(args.prepare, shell=True, check=True)
            drop_caches()
            results[name].append(timed(command, args.cores))

    baseline = results[sides[-1][0]]
    label = f"{args.label}: " if args.label else ""
    cores = f", on {args.cores} cores" if args.cores else ""
    print(f"{label}{args.runs} interleaved rounds{cores}, caches dropped before each side; "
          "median (min-max)")
    for name, _ in sides:
        runs = results[name]
        line = (f"  {name:24} wall {spread([r['wall'] for r in runs])} s  "
                f"cpu {spread([r['cpu'] for r in runs])} s  "
                f"peak RSS {spread([r['rss'] for r in runs], 1 / 1024, 1)} MiB")
        if args.files:
            line += f"  per item {spread([r['wall'] for r in runs], 1e6 / args.files, 1)} us"
        print(line)
        if runs is not baseline:
            ratio = lambda key: [r[key] / b[key] for r, b in zip(runs, baseline)]
            extra = [(r["rss"] - b["rss"]) / 1024 for r, b in zip(runs, baseline)]
            print(f"  {'':24} / {sides[-1][0]}: wall {spread(ratio('wall'))}x  "
                  f"cpu {spread(ratio('cpu'))}x  peak RSS {spread(extra, 1, 1)} MiB more")


if __name__ == "__main__":
    main()
