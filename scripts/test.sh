#!/usr/bin/env bash
# Sets up a fresh Debian machine, compiles everything with clang (an ignored [[nodiscard]]
# result fails there), builds everything from scratch with sanitizers and runs every test
# (unit, fuzz and end-to-end).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" clang >/dev/null
rm -rf "$root/build/test"
"$root/scripts/build.sh" test
cd "$root/build/test"
ctest --output-on-failure -j "$(nproc)" --timeout 900
