#!/bin/sh
# Times the full and the keeping wipe of a large store side by side with the
# system's tools doing the same removals, and reports the wipe's peak memory
# on a small and a large store (it should not grow with the file count).
# Usage: bench/datadir/compare.sh BUILD_DIR [CLIENTS] [ITEMS]
set -eu
build=${1:?build directory}
clients=${2:-200}
items=${3:-500}
tool="$build/bin/bench_datadir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
store="$work/Corvane"
# Each side starts with nothing left to write back from the copy.
populate="rm -rf $store && $tool populate $store $clients $items && sync"

hyperfine --warmup 1 --runs 10 --style basic --export-json "$work/full.json" --prepare "$populate" \
  -n 'whackDataDirectory full' "$tool wipe $store full" \
  -n 'rm -rf (same entries)' \
  "rm -rf $store/admin.syncdb $store/data.version $store/conflict.count $store/TFSM $store/ClientsWithChanges $store/clientdata"

hyperfine --warmup 1 --runs 10 --style basic --export-json "$work/keeping.json" --prepare "$populate" \
  -n 'whackDataDirectory keeping' "$tool wipe $store keeping" \
  -n 'rm -rf + find (same entries)' \
  "rm -rf $store/data.version $store/conflict.count $store/TFSM $store/ClientsWithChanges && find $store/clientdata -mindepth 2 -maxdepth 2 ! -name clientname.txt ! -regex '.*/[^/.]\{40\}' -exec rm -rf {} +"

# Medians, and the wipe's time as a fraction of the system tools' time.
python3 - "$work/full.json" "$work/keeping.json" <<'PY'
import json, sys
for path in sys.argv[1:]:
    results = json.load(open(path))["results"]
    ours, theirs = results[0], results[1]
    print(f"{ours['command']}: median {ours['median'] * 1000:.1f} ms; "
          f"{theirs['command']}: median {theirs['median'] * 1000:.1f} ms; "
          f"ratio {ours['median'] / theirs['median']:.2f}")
PY

for size in 10 "$clients"; do
  rm -rf "$store"
  "$tool" populate "$store" "$size" "$items"
  printf '%s clients x %s items: ' "$size" "$items"
  /usr/bin/time -v "$tool" wipe "$store" full 2>&1 | grep 'Maximum resident'
done
