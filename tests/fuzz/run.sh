#!/bin/sh
# Builds the archive fuzzer with clang, libFuzzer, AddressSanitizer and UBSan,
# and runs it for a bounded time. Exits non-zero when it finds a crash; the
# input that caused it is left in <build>/fuzz-artifacts/.
#
#   tests/fuzz/run.sh SECONDS [BUILD_DIR [LIBFUZZER_FLAG...]]
set -eu

if [ $# -lt 1 ]; then
  echo "usage: $0 SECONDS [BUILD_DIR [LIBFUZZER_FLAG...]]" >&2
  exit 2
fi
seconds=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${2:-$root/build-fuzz}
shift $(($# < 2 ? $# : 2))

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DSTORELIFT_SANITIZE=ON -DSTORELIFT_FUZZ=ON -DSTORELIFT_TESTS=ON -DSTORELIFT_WERROR=OFF >/dev/null
ninja -C "$build" -j "${FUZZ_BUILD_JOBS:-6}" fuzz_admin_archive

# Work on a copy so that the inputs the run discovers do not pile up in the
# repository's seed corpus.
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp "$root"/tests/fuzz/corpus/* "$corpus"/
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"

ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  "$build/bin/fuzz_admin_archive" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=8192 \
  -dict="$root/tests/fuzz/archive.dict" -artifact_prefix="$artifacts/" \
  -print_final_stats=1 "$@" "$corpus"
