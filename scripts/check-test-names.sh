#!/usr/bin/env bash
# Fails for a unit test whose name does not lead to its source: tests/unit/<dir>/<name>_test.cpp
# tests <dir>/<name>.cpp (or .h), or one side of it as <dir>/<name>_<aspect>_test.cpp.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
while IFS= read -r test; do
  relative=${test#tests/unit/}
  dir=$(dirname "$relative")
  name=$(basename "$relative" _test.cpp)
  found=
  while [ -n "$name" ]; do
    if [ -f "$dir/$name.cpp" ] || [ -f "$dir/$name.h" ]; then found=1; break; fi
    [[ $name == *_* ]] || break
    name=${name%_*}
  done
  if [ -z "$found" ]; then
    echo "$test: no $dir/$(basename "$relative" _test.cpp).cpp (or a shorter name of it) to test"
    status=1
  fi
done < <(if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files 'tests/unit/*_test.cpp'
else
  find tests/unit -name '*_test.cpp' | sort
fi)
exit $status
