#!/usr/bin/env bash
# Cross-builds storelift for 64-bit Windows with mingw-w64 and runs its tests
# under Wine:
#
#   ./scripts/build-windows.sh [--no-tests] [BUILD_DIR]     (default: build-windows)
#
# On a fresh Debian 12 it first installs what it needs (mingw-w64, Wine,
# Tcl for SQLite's build, Debian's googletest sources). SQLite comes from
# Debian's own sqlite3 source package, fetched through a source list kept
# inside the build directory, so the machine's apt sources stay as they are.
# The Linux launcher, when it is built (build/bin/storelift), is what the
# Windows launcher's --help and --version are compared with.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
run_tests=1
if [[ "${1:-}" == "--no-tests" ]]; then
  run_tests=0
  shift
fi
build=${1:-$root/build-windows}
mkdir -p "$build"
build=$(cd "$build" && pwd)
jobs=$(nproc)
(( jobs > 4 )) && jobs=4

"$root/scripts/setup.sh" --windows

deps=$build/deps
sqlite_version_file=$deps/sqlite-version
if [[ ! -f "$deps/sqlite3.dll" || ! -f "$deps/sqlite3.h" ]]; then
  echo "== SQLite for mingw from Debian's sqlite3 sources"
  apt_dir=$build/apt-sources
  rm -rf "$apt_dir" "$deps"
  mkdir -p "$apt_dir/lists/partial" "$deps"
  echo "deb-src http://deb.debian.org/debian bookworm main" >"$apt_dir/sources.list"
  apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
               -o "Dir::State::Lists=$apt_dir/lists" -o "APT::Sandbox::User=root")
  apt-get -qq "${apt_options[@]}" update
  (cd "$apt_dir" && apt-get -qq "${apt_options[@]}" source sqlite3 >/dev/null)
  source_dir=$(find "$apt_dir" -maxdepth 1 -type d -name 'sqlite3-*' | head -n 1)
  # The amalgamation (one sqlite3.c) is made by the host's compiler and Tcl.
  mkdir -p "$apt_dir/host"
  (cd "$apt_dir/host" && "$source_dir/configure" --disable-tcl >/dev/null &&
     make -j"$jobs" sqlite3.c >/dev/null)
  x86_64-w64-mingw32-gcc-posix -O2 -shared -static-libgcc \
    -DSQLITE_API='__declspec(dllexport)' -DSQLITE_THREADSAFE=1 \
    "$apt_dir/host/sqlite3.c" -o "$deps/sqlite3.dll"
  cp "$apt_dir/host/sqlite3.h" "$deps/sqlite3.h"
  basename "$source_dir" >"$sqlite_version_file"
  rm -rf "$apt_dir"
fi

echo "== Windows build (warnings are errors)"
linux_launcher=()
[[ -x "$root/build/bin/storelift" ]] && linux_launcher=(-DSTORELIFT_LINUX_LAUNCHER="$root/build/bin/storelift")
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DSTORELIFT_WINDOWS_DEPS="$deps" -DSTORELIFT_WERROR=ON "${linux_launcher[@]}" >/dev/null
ninja -C "$build" -j"$jobs"

(( run_tests )) || exit 0
echo "== Windows tests under Wine"
# As scripts/wine-run.sh runs every test program: the prefix and Wine's
# idea of a home directory in the build tree.
export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all HOME=$build/wine-home LC_ALL=C.UTF-8
mkdir -p "$HOME"
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  # First use: Wine makes its prefix (about 5 s), once.
  WINEDLLOVERRIDES="mscoree=d;mshtml=d" /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
fi
# One wineserver for every test process: each then starts in about 0.1 s
# instead of 2.7 s. Wine's own services start with the first program; that
# is wineboot here, so they do not hold CTest's output pipes open after the
# first test. They all go when the tests are done.
/usr/lib/wine/wineserver -p
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
/usr/lib/wine/wine64 wineboot >/dev/null 2>&1 </dev/null
# A test program that Wine fails to start ends at once with no output (seen
# about once in 150 early in a parallel run, never in the test itself); a
# failed test runs once more, so such a start fails the run only twice over,
# and a real failure still fails both times.
(cd "$build" && ctest --output-on-failure --repeat until-pass:2 -j"$jobs")
