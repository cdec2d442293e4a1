#!/usr/bin/env bash
# Builds storelift and runs it on the default data directory; every argument
# is passed through (e.g. -DataDirectory DIR, -WhackNot, --help).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
"$root/scripts/setup.sh"
# What the build prints goes to standard error, so that standard output holds
# the tool's own output only.
if [[ ! -f "$build/build.ninja" ]]; then
  echo "run.sh: first run: configuring and building storelift in build/" >&2
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
fi
# A build with work to do shows its progress; an up-to-date one stays quiet
# instead of saying so before every run.
ninja -C "$build" storelift_launcher |
  { grep --line-buffered -v -e '^ninja: Entering directory' -e '^ninja: no work to do' \
         -e 'Re-checking globbed directories' >&2 || true; } ||
  exit "${PIPESTATUS[0]}"
exec "$build/bin/storelift" "$@"
