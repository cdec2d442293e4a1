#!/usr/bin/env bash
# Installs the Debian packages that building (and, with --test, testing) needs;
# with --windows, those of the Windows build and its tests under Wine
# (scripts/build-windows.sh). Does nothing when they are all present.
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config libsqlite3-dev libsystemd-dev nlohmann-json3-dev)
if [[ "${1:-}" == "--windows" ]]; then
  # The Windows build: mingw-w64's -posix compilers (std::thread), Wine to
  # run the tests, Tcl, make and a C compiler with its C library for SQLite's
  # amalgamation, apt's source tools for Debian's sqlite3 sources,
  # GoogleTest's sources to build it for mingw, and the JSON headers.
  packages=(cmake ninja-build g++-mingw-w64-x86-64-posix wine64 tcl make gcc libc6-dev
            dpkg-dev xz-utils googletest nlohmann-json3-dev)
fi
if [[ "${1:-}" == "--test" ]]; then
  packages+=(clang-format clang-tidy libgtest-dev libgmock-dev libbenchmark-dev dbus-daemon dbus-bin sqlite3
             clang libclang-rt-14-dev systemd man-db groff-base hyperfine time
             # cpack's dependency scan, the package check; strace for the fault tests
             dpkg-dev file lintian strace)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "setup: need root or sudo to install ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
