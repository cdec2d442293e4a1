#!/usr/bin/env bash
# Runs a Windows program under Wine for CMake and CTest (the toolchain's
# CMAKE_CROSSCOMPILING_EMULATOR). Wine's prefix lives in the build tree, not
# in ~/.wine, and Wine itself says nothing unless WINEDEBUG asks it to.
# The prefix is made on first use; scripts/build-windows.sh makes it and
# starts one wineserver for the whole test run before the tests start.
set -euo pipefail
program=$1
shift
build=${STORELIFT_WINE_BUILD_DIR:-}
if [[ -z "$build" ]]; then
  # The program lives in <build>/bin.
  build=$(cd "$(dirname "$program")/.." && pwd)
fi
export WINEPREFIX="$build/wine-prefix"
export WINEDEBUG=${WINEDEBUG:--all}
# No desktop, no dialogs: a program that crashes exits instead of waiting.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-winemenubuilder.exe=d;mscoree=d;mshtml=d}
exec /usr/lib/wine/wine64 "$program" "$@"
