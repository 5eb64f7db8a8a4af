#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Torban and starts it on the bundled demo: a local
# session in this terminal, as a sysop testing the door would run it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" release
door="$root/build/demo-door"
"$root/demo/make-demo.sh" "$root/build/release" "$door"
cd "$door"
exec ./torban DORINFO1.DEF
