#!/usr/bin/env bash
# Installs the peers the picture arranger's benchmarks measure against (ImageMagick,
# libvips's command-line tools) and GNU time (which reports a child's peak memory), then
# runs them from a build directory: bench_preview_quality (quality at equal size, time and
# memory against the peers) and bench_zembral (against giflib's decode on one core and on
# all, and under load).
#   scripts/bench-peers.sh [BUILD_DIR [PHOTOS_DIR [KEEP_DIR]]]
set -euo pipefail
"$(dirname "$0")/install-deps.sh" imagemagick libvips-tools time
build=${1:-build/release}
shift || true
"$build/bench/bench_preview_quality" "$@"
"$build/bench/bench_zembral" ${1:+"$1"}
