#!/usr/bin/env bash
# Builds the given targets in build/, installing the Debian packages the build
# needs first; `--package` also installs what `cpack -G DEB` needs. A first
# configure leaves the tests out, since they need packages (GoogleTest and
# more) that running or packaging the tool does not; ./scripts/test.sh turns
# them on in the same tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
setup=()
if [[ "${1:-}" == "--package" ]]; then
  setup=(--package)
  shift
fi
"$root/scripts/setup.sh" "${setup[@]}"
# What the build prints goes to standard error, so that standard output holds
# the tool's own output only.
if [[ ! -f "$build/build.ninja" ]]; then
  echo "build.sh: first run: configuring storelift in build/" >&2
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DSTORELIFT_TESTS=OFF >&2
fi
# A build with work to do shows its progress; an up-to-date one stays quiet
# instead of saying so before every run.
ninja -C "$build" "$@" |
  { grep --line-buffered -v -e '^ninja: Entering directory' -e '^ninja: no work to do' \
         -e 'Re-checking globbed directories' >&2 || true; } ||
  exit "${PIPESTATUS[0]}"
