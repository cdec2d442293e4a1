#!/usr/bin/env bash
# Builds storelift and runs it on the default data directory; every argument
# is passed through (e.g. -DataDirectory DIR, -WhackNot, --help).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
if [[ ! -f "$root/build/build.ninja" ]]; then
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C "$root/build" storelift_launcher >/dev/null
exec "$root/build/bin/storelift" "$@"
