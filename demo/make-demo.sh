#!/usr/bin/env bash
# Lays out a door directory for the demo: the programs, the configuration and drop file.
# usage: make-demo.sh BUILD_DIR DOOR_DIR
set -euo pipefail
build=$1
door=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$door"
cp "$build/torban" "$door/torban"
[ -x "$build/zembral/zembral" ] && cp "$build/zembral/zembral" "$door/zembral"
cp "$here/TORBAN.CFG" "$here/DORINFO1.DEF" "$door/"
