#!/usr/bin/env bash
# Installs the Debian packages Torban needs to build, test and run its demo; with package
# names, only those (what a benchmark's peers need).
#   scripts/install-deps.sh [PACKAGE...]
set -euo pipefail
packages=("$@")
((${#packages[@]})) || packages=(
  build-essential cmake pkg-config clang-format git
  clang libclang-rt-14-dev libomp-dev clang-tidy
  libgtest-dev libgmock-dev libbenchmark-dev
  libgif-dev libimagequant-dev libtelnet-dev libsixel-dev
  lrzsz telnet tmux faketime attr imagemagick
  file man-db groff-base
  xterm xvfb xfonts-base x11-utils xdotool mlterm putty
  libncurses-dev libx11-dev libxrender-dev libsdl2-dev
  lintian nodejs
  python3 python3-pyte python3-pytest
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  # The lock timeout covers dpkg's lock, not the package lists' lock that another
  # "apt-get update" holds: that one is waited for here, up to the same 15 minutes.
  for ((waited = 0; ; waited += 5)); do
    if output=$($SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq 2>&1); then break; fi
    if ((waited >= 900)) || ! grep -q "Could not get lock" <<< "$output"; then
      echo "$output" >&2
      exit 1
    fi
    sleep 5
  done
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${missing[@]}" </dev/null
fi
