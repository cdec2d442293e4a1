#!/usr/bin/env bash
# Builds the Debian package build/storelift_<version>_<arch>.deb, installing
# what the build and cpack need first (cpack's dependency scan runs
# dpkg-shlibdeps, from dpkg-dev, and file).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" --package
(cd "$root/build" && cpack -G DEB)
