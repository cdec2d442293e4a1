#!/usr/bin/env bash
# Runs the two client passes over an admin database of 100,000 clients and
# 300,000 sync states beside the same change made by plain SQL statements, in
# one run, and prints the medians and the ratio of each pass to its SQL.
#
#   bench/admin/run.sh [path/to/bench_admin]
#
# Environment: BENCH_ADMIN_DIR (scratch directory, default /var/tmp).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench=$(realpath "${1:-$here/../../build/bin/bench_admin}")
command -v python3 >/dev/null || { echo "run.sh: python3 is needed" >&2; exit 1; }
[ -x "$bench" ] || { echo "run.sh: no bench_admin at $bench (configure with -DSTORELIFT_BENCH=ON)" >&2; exit 1; }

report=$(mktemp)
trap 'rm -f "$report"' EXIT
"$bench" --benchmark_report_aggregates_only=true --benchmark_out="$report" \
  --benchmark_out_format=json >/dev/null

python3 - "$report" <<'EOF'
import json, sys

medians = {}
for entry in json.load(open(sys.argv[1]))["benchmarks"]:
    if entry.get("aggregate_name") == "median":
        medians[entry["run_name"].split("/")[0].removeprefix("BM_")] = entry["real_time"]

print(f"{'median (ms)':>12}  benchmark")
for name, ms in medians.items():
    print(f"{ms:12.1f}  {name}")
print()
limit = 2.0
worst = 0.0
for name, ms in medians.items():
    if "_" in name:
        continue
    for baseline in (f"{name}_PlainSQL", f"{name}_PlainSQL64MiBCache"):
        ratio = ms / medians[baseline]
        worst = max(worst, ratio)
        print(f"{name} / {baseline}: {ratio:.2f}x")
print(f"\nworst ratio {worst:.2f}x (limit {limit:.1f}x): {'ok' if worst <= limit else 'TOO SLOW'}")
sys.exit(0 if worst <= limit else 1)
EOF
