#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test: the normal
# build, then the unit tests again under AddressSanitizer and UBSan, then a
# bounded fuzzing run of the archive reader, then the Windows build with its
# tests under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --test
jobs=$(nproc)

echo "== build (warnings are errors)"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DSTORELIFT_WERROR=ON -DSTORELIFT_BENCH=ON >/dev/null
ninja -C "$root/build"
echo "== tests"
(cd "$root/build" && ctest --output-on-failure -j"$jobs")

echo "== format and static checks"
sources() { (cd "$root" && find "$@" -name '*.c' -o -name '*.cpp' -o -name '*.h' | sort); }
(cd "$root" && sources launcher lib src tests bench | xargs clang-format --dry-run --Werror)
# The Windows files are checked by the Windows build (they need its headers).
(cd "$root" && find lib src -name '*.cpp' ! -name '*-win32.cpp' | sort |
   xargs -P "$jobs" -n 4 clang-tidy -p "$root/build" --quiet 2>/dev/null)

echo "== tests under AddressSanitizer and UBSan"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DSTORELIFT_WERROR=ON -DSTORELIFT_SANITIZE=ON >/dev/null
ninja -C "$root/build-asan"
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
   UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j"$jobs")

if [[ -x "$root/tests/fuzz/run.sh" ]]; then
  echo "== fuzzing the archive reader (bounded)"
  "$root/tests/fuzz/run.sh" "${STORELIFT_FUZZ_SECONDS:-60}"
fi
echo "== Windows build and its tests under Wine"
"$root/scripts/build-windows.sh" "$root/build-windows"
echo "== all tests passed"
