#!/usr/bin/env bash
# Installs the Debian packages that building needs; with --package also what
# cpack's Debian package needs, with --test also what the tests need; with
# --windows, those of the Windows build and its tests under Wine
# (scripts/build-windows.sh). Does nothing when they are all present.
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config libsqlite3-dev libsystemd-dev nlohmann-json3-dev)
# cpack's dependency scan runs dpkg-shlibdeps (dpkg-dev) and file.
package=(dpkg-dev file)
case "${1:-}" in
  "") ;;
  --package) packages+=("${package[@]}") ;;
  --test)
    packages+=("${package[@]}" clang-format clang-tidy libgtest-dev libgmock-dev libbenchmark-dev
               dbus-daemon dbus-bin sqlite3 clang libclang-rt-14-dev systemd man-db groff-base
               hyperfine time
               # symbols in the fuzzer's reports (clang's sanitizers need it)
               llvm
               # the package check; strace for the fault tests; the shells whose
               # completion is tested
               lintian strace bash-completion zsh)
    ;;
  --windows)
    # The Windows build: mingw-w64's -posix compilers (std::thread), Wine to
    # run the tests, Tcl, make and a C compiler with its C library for
    # SQLite's amalgamation, apt's source tools for Debian's sqlite3 sources,
    # GoogleTest's sources to build it for mingw, and the JSON headers.
    packages=(cmake ninja-build g++-mingw-w64-x86-64-posix wine64 tcl make gcc libc6-dev
              dpkg-dev xz-utils googletest nlohmann-json3-dev)
    ;;
  *) echo "usage: setup.sh [--package | --test | --windows]" >&2; exit 2 ;;
esac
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
