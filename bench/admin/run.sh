#!/usr/bin/env bash
# Runs the two client passes and the old archive's import beside the same
# change made by plain set-based SQL, in one run, and prints the medians, the
# ratio of each to its SQL, and the cost per client of each size.
#
#   bench/admin/run.sh [--sweep] [path/to/bench_admin]
#
# The default size is 100,000 clients (300,000 sync states). --sweep runs
# 10,000, 100,000 and 1,000,000 clients, to show that the cost per client
# stays flat; the million takes several minutes and about 4 GB of memory.
# Environment: BENCH_ADMIN_CLIENTS (comma-separated sizes, overrides both),
# BENCH_ADMIN_DIR (scratch directory, default /var/tmp).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
sizes=100000
if [ "${1:-}" = "--sweep" ]; then
  sizes=10000,100000,1000000
  shift
fi
sizes=${BENCH_ADMIN_CLIENTS:-$sizes}
bench=$(realpath "${1:-$here/../../build/bin/bench_admin}")
command -v python3 >/dev/null || { echo "run.sh: python3 is needed" >&2; exit 1; }
[ -x "$bench" ] || { echo "run.sh: no bench_admin at $bench (configure with -DSTORELIFT_BENCH=ON)" >&2; exit 1; }

report=$(mktemp)
trap 'rm -f "$report"' EXIT
# Repetitions of all the benchmarks in a random order, so that a change in
# the machine's load during the run falls on both sides of every ratio.
BENCH_ADMIN_CLIENTS=$sizes "$bench" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_out="$report" \
  --benchmark_out_format=json >/dev/null

python3 - "$report" <<'EOF'
import json, sys

medians = {}  # (pass, size) -> ms
for entry in json.load(open(sys.argv[1]))["benchmarks"]:
    if entry.get("aggregate_name") == "median":
        name, size = entry["run_name"].split("/")[:2]
        medians[(name, int(size))] = entry["real_time"]

sizes = sorted({size for _, size in medians})
passes = [name for name, size in medians if size == sizes[0] and "_" not in name]
print(f"{'median (ms)':>12}  benchmark")
for (name, size), ms in sorted(medians.items(), key=lambda item: (item[0][1], item[0][0])):
    print(f"{ms:12.1f}  {name}/{size}")
print()
limit = 1.2
worst = 0.0
for size in sizes:
    for name in passes:
        for baseline in (f"{name}_PlainSQL", f"{name}_PlainSQLSameCache"):
            ratio = medians[(name, size)] / medians[(baseline, size)]
            worst = max(worst, ratio)
            print(f"{name}/{size} / {baseline}: {ratio:.2f}x")
if len(sizes) > 1:
    print("\nmicroseconds per client (storelift | plain SQL, same cache as the tool):")
    print(f"{'pass':24}" + "".join(f"{size:>22,}" for size in sizes))
    for name in passes:
        cells = "".join(
            f"{medians[(name, size)] * 1000 / size:10.2f} | "
            f"{medians[(name + '_PlainSQLSameCache', size)] * 1000 / size:7.2f}"
            for size in sizes)
        print(f"{name:24}{cells}")
print(f"\nworst ratio {worst:.2f}x (goal {limit:.1f}x): {'ok' if worst <= limit else 'TOO SLOW'}")
sys.exit(0 if worst <= limit else 1)
EOF
