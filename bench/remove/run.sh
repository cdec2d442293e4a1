#!/usr/bin/env bash
# Times the file manager's tree removal against `rm -rf` side by side, on
# identical fresh copies of the same trees with the file system synced
# before each run, and reads the peak memory of each.
#
#   bench/remove/run.sh [--sweep] [path/to/bench_remove]
#
# The trees: 200,000 small files in 2,000 directories (20 x 100), one flat
# directory of 100,000 files, and a chain of 2,000 nested directories.
# --sweep instead removes trees of 10,000, 100,000 and 1,000,000 files (100
# to a directory) and prints the cost per file and the peak memory of each
# size, to show both flat; the million takes several minutes and about 4 GB
# of disk. Environment: RUNS (timed runs per command, default 10; 3 for the
# million), BENCH_REMOVE_DIR (a directory on the file system to measure,
# default /var/tmp; the trees go into a fresh directory inside it, removed at
# the end).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
sweep=false
if [ "${1:-}" = "--sweep" ]; then
  sweep=true
  shift
fi
bench=$(realpath "${1:-$here/../../build/bin/bench_remove}")
runs=${RUNS:-10}
scratch=$(mktemp -d "${BENCH_REMOVE_DIR:-/var/tmp}/storelift-bench-remove.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

for tool in hyperfine /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed" >&2; exit 1; }
done
[ -x "$bench" ] || { echo "run.sh: no bench_remove at $bench (configure with -DSTORELIFT_BENCH=ON)" >&2; exit 1; }

if $sweep; then
  trees="files10k files100k files1m"
else
  trees="wide flat chain"
fi
python3 - "$scratch" $trees <<'EOF'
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
    if tree == "wide":
        for t in range(20):
            for s in range(100):
                d = os.path.join(scratch, "wide", f"t{t:02}", f"s{s:02}")
                os.makedirs(d)
                for f in range(100):
                    small(os.path.join(d, f"f{f:03}"))
    elif tree == "flat":
        os.makedirs(os.path.join(scratch, "flat"))
        for f in range(100000):
            small(os.path.join(scratch, "flat", f"f{f:06}"))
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

summary=$scratch/summary.txt
: >"$summary"
work=$scratch/work

# The peak memory of one run on a fresh copy, prepared as the loop's
# $prepare says.
peak() {
  sh -c "$prepare"
  /usr/bin/time -v "$@" 2>"$scratch/time.txt" >/dev/null
  sed -n 's/.*Maximum resident set size (kbytes): //p' "$scratch/time.txt"
}

for tree in $trees; do
  template=$scratch/$tree
  treeRuns=$runs
  [ "$tree" = files1m ] && treeRuns=${RUNS:-3}
  prepare="rm -rf $work && cp -a $template $work && sync"
  hyperfine -N --runs "$treeRuns" --prepare "sh -c '$prepare'" --export-json "$scratch/$tree.json" \
    --command-name "bench_remove $tree" "$bench $work" \
    --command-name "rm -rf $tree" "rm -rf $work"
  benchPeak=$(peak "$bench" "$work")
  rmPeak=$(peak rm -rf "$work")
  files=$(find "$template" -type f | wc -l)
  python3 - "$scratch/$tree.json" "$tree" "$benchPeak" "$rmPeak" "$files" "$treeRuns" >>"$summary" <<'EOF'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
ours, rm = results[0]["median"], results[1]["median"]
files = max(int(sys.argv[5]), 1)
print(f"{sys.argv[2]:9} {sys.argv[6]:>2} runs  bench_remove {ours * 1000:9.1f} ms  "
      f"rm -rf {rm * 1000:9.1f} ms  ratio {ours / rm:5.2f}  "
      f"per file {ours * 1e6 / files:6.1f} us vs {rm * 1e6 / files:6.1f} us  "
      f"peak RSS {sys.argv[3]} KiB vs {sys.argv[4]} KiB "
      f"({(int(sys.argv[3]) - int(sys.argv[4])) / 1024:+.1f} MiB)")
EOF
done
echo
echo "medians (bench_remove / rm -rf), file system synced before each run:"
cat "$summary"
