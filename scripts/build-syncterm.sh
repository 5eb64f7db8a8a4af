#!/usr/bin/env bash
# Builds the real SyncTERM that the terminal tests run, from the source bundled beside the
# repository (../shared/clients/syncterm), once per build tree: build/syncterm/syncterm.
#   scripts/build-syncterm.sh [OUT_DIR]     prints the program's path
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/syncterm}
client=${TORBAN_SYNCTERM_SOURCE:-$root/../shared/clients/syncterm}
if [ ! -x "$out/syncterm" ]; then
  [ -x "$client/build.sh" ] || [ -f "$client/build.sh" ] || { echo "no SyncTERM source in $client" >&2; exit 1; }
  mkdir -p "$out"
  exec 9>"$out/.lock"
  flock 9
  [ -x "$out/syncterm" ] || bash "$client/build.sh" "$out" >/dev/null
fi
echo "$out/syncterm"
