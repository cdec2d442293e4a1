#!/bin/sh
# Times the full and the keeping wipe of a large store side by side with the
# system's tools doing the same removals, in interleaved rounds with the
# caches dropped before each side (bench/interleave.py, which also reads the
# CPU time and the peak memory of each run), and reports the wipe's peak
# memory on a small and a large store (it should not grow with the file
# count).
# Usage: bench/datadir/compare.sh [--cores N] BUILD_DIR [CLIENTS] [ITEMS]
# --cores N runs both sides on the first N processors; RUNS sets the rounds
# (default 5). Run as root so that the caches can be dropped.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cores=0
if [ "${1:-}" = --cores ]; then
  cores=$2
  shift 2
fi
build=${1:?build directory}
clients=${2:-200}
items=${3:-500}
tool="$build/bin/bench_datadir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
store="$work/Corvane"
populate="rm -rf $store && $tool populate $store $clients $items"
side() { python3 "$here/../interleave.py" --runs "${RUNS:-5}" --cores "$cores" --prepare "$populate" "$@"; }

side --label 'full wipe' \
  "whackDataDirectory full=$tool wipe $store full" \
  "rm -rf (same entries)=rm -rf $store/admin.syncdb $store/data.version $store/conflict.count $store/TFSM $store/ClientsWithChanges $store/clientdata"

side --label 'keeping wipe' \
  "whackDataDirectory keeping=$tool wipe $store keeping" \
  "rm -rf + find (same entries)=sh -c \"rm -rf $store/data.version $store/conflict.count $store/TFSM $store/ClientsWithChanges && find $store/clientdata -mindepth 2 -maxdepth 2 ! -name clientname.txt ! -regex '.*/[^/.]\\{40\\}' -exec rm -rf {} +\""

for size in 10 "$clients"; do
  rm -rf "$store"
  "$tool" populate "$store" "$size" "$items"
  printf '%s clients x %s items: ' "$size" "$items"
  /usr/bin/time -v "$tool" wipe "$store" full 2>&1 | grep 'Maximum resident'
done
