#!/usr/bin/env bash
# Times the file manager's tree removal against `rm -rf` side by side, on
# identical fresh copies of the same trees, in interleaved rounds with the
# caches dropped before each side (bench/interleave.py), and reads the CPU
# time and the peak memory of each run beside its wall time.
#
#   bench/remove/run.sh [--sweep] [--cores N] [path/to/bench_remove ...]
#
# The trees: 200,000 small files in 2,000 directories (20 x 100), one flat
# directory of 100,000 files, and a chain of 2,000 nested directories.
# --sweep instead removes trees of 10,000, 100,000 and 1,000,000 files (100
# to a directory), then the flat directory and the chain, and prints the cost
# per item of each, to show it flat; the million takes several minutes and
# about 4 GB of disk. --cores N runs both sides on the first N processors.
# Several bench_remove binaries (say main's build and a change's) run in the
# same rounds, each compared with `rm -rf`.
# Environment: RUNS (rounds, default 5; 3 for a million files), TREES (the
# trees to remove instead, among wide flat chain files10k files100k files1m
# flat1m, the last a flat directory of a million files), BENCH_REMOVE_DIR (a
# directory on the file system to measure, default /var/tmp; the trees go into
# a fresh directory inside it, removed at the end), BENCH_REMOVE_TEMPLATES (a
# directory that keeps the trees' templates between runs instead). Run as
# root so that the caches can be dropped.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
sweep=false
cores=0
while [ $# -gt 0 ]; do
  case $1 in
    --sweep) sweep=true; shift ;;
    --cores) cores=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || set -- "$here/../../build/bin/bench_remove"
scratch=$(mktemp -d "${BENCH_REMOVE_DIR:-/var/tmp}/storelift-bench-remove.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
templates=${BENCH_REMOVE_TEMPLATES:-$scratch/templates}
mkdir -p "$templates"

for tool in /usr/bin/time taskset python3; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed" >&2; exit 1; }
done
sides=()
for bench in "$@"; do
  [ -x "$bench" ] || { echo "run.sh: no bench_remove at $bench (configure with -DSTORELIFT_BENCH=ON)" >&2; exit 1; }
  bench=$(realpath "$bench")
  name=bench_remove
  [ $# -eq 1 ] || name=$bench
  sides+=("$name=$bench $scratch/work")
done

if $sweep; then
  trees=${TREES:-files10k files100k files1m flat chain}
else
  trees=${TREES:-wide flat chain}
fi
python3 - "$templates" $trees <<'EOF'
import os, sys
scratch = sys.argv[1]

def small(path):
    with open(path, "w") as out:
        out.write("small file\n")

def spread(name, files):
    for f in range(files):
        if f % 100 == 0:
            d = os.path.join(scratch, name, f"d{f // 100:05}")
            os.makedirs(d)
        small(os.path.join(d, f"f{f % 100:03}"))

for tree in sys.argv[2:]:
    if os.path.exists(os.path.join(scratch, tree)):
        continue
    if tree == "wide":
        for t in range(20):
            for s in range(100):
                d = os.path.join(scratch, "wide", f"t{t:02}", f"s{s:02}")
                os.makedirs(d)
                for f in range(100):
                    small(os.path.join(d, f"f{f:03}"))
    elif tree in ("flat", "flat1m"):
        os.makedirs(os.path.join(scratch, tree))
        for f in range(100_000 if tree == "flat" else 1_000_000):
            small(os.path.join(scratch, tree, f"f{f:07}"))
    elif tree == "chain":
        os.makedirs(os.path.join(scratch, "chain"))
        fd = os.open(os.path.join(scratch, "chain"), os.O_RDONLY | os.O_DIRECTORY)
        for level in range(2000):
            os.mkdir("d", dir_fd=fd)
            child = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = child
        os.close(fd)
    else:
        spread(tree, {"files10k": 10_000, "files100k": 100_000, "files1m": 1_000_000}[tree])
EOF
sync

work=$scratch/work
for tree in $trees; do
  rounds=${RUNS:-5}
  case $tree in *1m) rounds=${RUNS:-3} ;; esac
  items=$(find "$templates/$tree" -mindepth 1 | wc -l)
  python3 "$here/../interleave.py" --runs "$rounds" --cores "$cores" --files "$items" \
    --label "$tree ($items items)" --prepare "rm -rf $work && cp -a $templates/$tree $work" \
    "${sides[@]}" "rm -rf=rm -rf $work"
done
