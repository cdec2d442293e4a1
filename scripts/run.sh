#!/usr/bin/env bash
# Builds storelift and runs it; every argument is passed through (e.g.
# --status, --dry-run, -DataDirectory DIR, --help). Without -DataDirectory
# the run works on the default data directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" storelift_launcher
exec "$root/build/bin/storelift" "$@"
