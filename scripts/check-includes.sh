#!/usr/bin/env bash
# Fails for an include that climbs out of its folder ("../"): the layered build sees only the
# folders a layer may use, and a relative climb would reach past that.
set -euo pipefail
cd "$(dirname "$0")/.."
pattern='^\s*#\s*include\s*"\.\./'
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  found() { git grep -n -E "$pattern" -- '*.cpp' '*.h'; }
else
  found() { grep -rn -E "$pattern" --include='*.cpp' --include='*.h' --exclude-dir=build .; }
fi
if found; then
  echo "include by a path from the source root instead (\"door/x.h\")" >&2
  exit 1
fi
