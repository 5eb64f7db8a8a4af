#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything from scratch with sanitizers and runs
# every test (unit, fuzz and end-to-end).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
rm -rf "$root/build/test"
"$root/scripts/build.sh" test
cd "$root/build/test"
ctest --output-on-failure -j "$(nproc)" --timeout 900
