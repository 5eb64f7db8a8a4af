#!/usr/bin/env bash
# Installs the peers the picture arranger's benchmarks measure against (ImageMagick,
# libvips's command-line tools), then runs bench_preview_quality from a build directory.
#   scripts/bench-peers.sh [BUILD_DIR [PHOTOS_DIR [KEEP_DIR]]]
set -euo pipefail
"$(dirname "$0")/install-deps.sh" imagemagick libvips-tools
build=${1:-build/release}
shift || true
exec "$build/bench/bench_preview_quality" "$@"
