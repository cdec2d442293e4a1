#!/usr/bin/env bash
# Times the file manager's tree removal against `rm -rf` side by side, on
# identical fresh copies of the same trees, and reads the peak memory of each.
#
#   bench/remove/run.sh [path/to/bench_remove]
#
# Environment: RUNS (timed runs per command, default 10), BENCH_REMOVE_DIR
# (a directory on the file system to measure, default /var/tmp; the trees go
# into a fresh directory inside it, removed at the end).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench=$(realpath "${1:-$here/../../build/bin/bench_remove}")
runs=${RUNS:-10}
scratch=$(mktemp -d "${BENCH_REMOVE_DIR:-/var/tmp}/storelift-bench-remove.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

for tool in hyperfine /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed" >&2; exit 1; }
done
[ -x "$bench" ] || { echo "run.sh: no bench_remove at $bench (configure with -DSTORELIFT_BENCH=ON)" >&2; exit 1; }

# The trees: 200,000 small files in 2,000 directories (20 x 100), one flat
# directory of 100,000 files, and a chain of 2,000 nested directories.
python3 - "$scratch" <<'EOF'
import os, sys
scratch = sys.argv[1]
wide = os.path.join(scratch, "wide")
for t in range(20):
    for s in range(100):
        d = os.path.join(wide, f"t{t:02}", f"s{s:02}")
        os.makedirs(d)
        for f in range(100):
            with open(os.path.join(d, f"f{f:03}"), "w") as out:
                out.write("small file\n")
flat = os.path.join(scratch, "flat")
os.makedirs(flat)
for f in range(100000):
    with open(os.path.join(flat, f"f{f:06}"), "w") as out:
        out.write("small file\n")
os.makedirs(os.path.join(scratch, "chain"))
fd = os.open(os.path.join(scratch, "chain"), os.O_RDONLY | os.O_DIRECTORY)
for level in range(2000):
    os.mkdir("d", dir_fd=fd)
    child = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
    os.close(fd)
    fd = child
os.close(fd)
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

for tree in wide flat chain; do
  template=$scratch/$tree
  prepare="rm -rf $work && cp -a $template $work && sync"
  hyperfine -N --runs "$runs" --prepare "sh -c '$prepare'" --export-json "$scratch/$tree.json" \
    --command-name "bench_remove $tree" "$bench $work" \
    --command-name "rm -rf $tree" "rm -rf $work"
  benchPeak=$(peak "$bench" "$work")
  rmPeak=$(peak rm -rf "$work")
  python3 - "$scratch/$tree.json" "$tree" "$benchPeak" "$rmPeak" >>"$summary" <<'EOF'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
ours, rm = results[0]["median"], results[1]["median"]
print(f"{sys.argv[2]:6} bench_remove {ours * 1000:8.1f} ms  rm -rf {rm * 1000:8.1f} ms  "
      f"ratio {ours / rm:5.2f}  peak RSS {sys.argv[3]} KiB vs {sys.argv[4]} KiB")
EOF
done
echo
echo "medians of $runs runs each (bench_remove / rm -rf):"
cat "$summary"
