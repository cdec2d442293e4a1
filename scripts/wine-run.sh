#!/usr/bin/env bash
# Runs a Windows program under Wine for CMake and CTest (the toolchain's
# CMAKE_CROSSCOMPILING_EMULATOR). Wine's prefix lives in the build tree, not
# in ~/.wine, and Wine itself says nothing unless WINEDEBUG asks it to.
# The prefix is made on first use; scripts/build-windows.sh makes it and
# starts one wineserver and Wine's services for the whole test run before
# the tests start. Without them each program starts its own, which costs
# seconds, and CTest waits until they are gone.
set -euo pipefail
program=$1
shift
build=${STORELIFT_WINE_BUILD_DIR:-}
if [[ -z "$build" ]]; then
  # The program lives in <build>/bin.
  build=$(cd "$(dirname "$program")/.." && pwd)
fi
export WINEPREFIX="$build/wine-prefix"
# Wine links the prefix's user folders to $HOME's; they stay in the build
# tree too (and a chroot without a HOME works the same).
export HOME="$build/wine-home"
mkdir -p "$HOME"
export WINEDEBUG=${WINEDEBUG:--all}
# Wine stores a Windows file name in the Unix locale's encoding: in UTF-8,
# so that every name can be stored (a chroot's default C locale has only
# ASCII), and the same Windows locale on every machine.
export LC_ALL=C.UTF-8
# No desktop, no dialogs: a program that crashes exits instead of waiting.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-winemenubuilder.exe=d;mscoree=d;mshtml=d}
exec /usr/lib/wine/wine64 "$program" "$@"
