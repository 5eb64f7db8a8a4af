#!/usr/bin/env bash
# Fails for an include that climbs out of its folder ("../"): the layered build sees only the
# folders a layer may use, and a relative climb would reach past that.
set -euo pipefail
cd "$(dirname "$0")/.."
if git grep -n -E '^\s*#\s*include\s*"\.\./' -- '*.cpp' '*.h'; then
  echo "include by a path from the source root instead (\"door/x.h\")" >&2
  exit 1
fi
