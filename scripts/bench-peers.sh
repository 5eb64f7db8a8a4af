#!/usr/bin/env bash
# Installs the peers the picture arranger's benchmarks measure against (ImageMagick,
# libvips's command-line tools), then runs bench_preview_quality from a build directory.
#   scripts/bench-peers.sh [BUILD_DIR [PHOTOS_DIR [KEEP_DIR]]]
set -euo pipefail
packages=(imagemagick libvips-tools)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" </dev/null
fi
build=${1:-build/release}
shift || true
exec "$build/bench/bench_preview_quality" "$@"
