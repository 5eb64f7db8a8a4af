#!/usr/bin/env bash
# Lays out a door directory for the demo: the programs, the configuration, the drop file
# and the picture areas, painted on the spot by the demo picture generator.
# usage: make-demo.sh BUILD_DIR DOOR_DIR
set -euo pipefail
build=$1
door=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$door"
cp "$build/torban" "$door/torban"
if [ -x "$build/zembral/zembral" ]; then cp "$build/zembral/zembral" "$door/zembral"; fi
# The previews' background, made by the picture arranger's build.
if [ -f "$build/TORBAN.GIF" ]; then cp "$build/TORBAN.GIF" "$door/TORBAN.GIF"; fi
cp "$here/DORINFO1.DEF" "$here/PICKS.LST" "$here/../packaging/door/TORBAN.HLP" "$door/"
# The shipped sample configuration with the demo's areas in place of its sample area.
awk -v areas="$here/AREAS.CFG" '
  $0 == "@Sample pictures|pics" { while ((getline line < areas) > 0) print line; next }
  { print }' "$here/../packaging/door/TORBAN.CFG" >"$door/TORBAN.CFG"
# The pictures depend only on the generator, so they are painted once per build of it.
if [ ! -f "$door/pics/.made" ] || [ "$build/tools/demo_pictures" -nt "$door/pics/.made" ]; then
  rm -rf "$door/pics"
  "$build/tools/demo_pictures" "$door/pics"
  touch "$door/pics/.made"
fi
