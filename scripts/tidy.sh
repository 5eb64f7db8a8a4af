#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every source of the project (the
# compile commands of the clang build, scripts/build.sh clang); fails on any finding.
#   scripts/tidy.sh [REGEX]     only the sources whose path matches REGEX
# It takes minutes, so it is no part of scripts/test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" clang >/dev/null
run-clang-tidy -p "$root/build/clang" -j "$(nproc)" -quiet \
  "${1:-$root/(app|door|comm|exec|platform|zembral|tests|tools|bench)/}"
