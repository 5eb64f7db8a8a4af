#!/usr/bin/env bash
# Builds the Debian package of Torban from scratch (a release build installed under /usr)
# and prints the package's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
out="$root/build/package"
rm -rf "$out"
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Release -DTORBAN_SANITIZE=OFF \
  -DTORBAN_TESTS=OFF -DTORBAN_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$out" -j "${TORBAN_JOBS:-$(nproc)}" >/dev/null
(cd "$out" && cpack -G DEB >/dev/null)
ls "$out"/torban_*.deb
