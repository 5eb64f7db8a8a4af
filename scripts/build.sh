#!/usr/bin/env bash
# Builds Torban into build/<kind>: "release" for the demo, "test" with sanitizers for tests,
# "clang" a quick build with clang (no optimisation, no sanitizers) in which an ignored
# [[nodiscard]] result is an error: clang sees it on virtual calls too, GCC does not. The
# clang tree also holds the compile commands scripts/tidy.sh reads.
set -euo pipefail
kind=${1:-release}
root=$(cd "$(dirname "$0")/.." && pwd)
case "$kind" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release -DTORBAN_SANITIZE=OFF) ;;
  test) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORBAN_SANITIZE=ON) ;;
  clang)
    flags=(-DCMAKE_BUILD_TYPE=None -DTORBAN_SANITIZE=OFF -DCMAKE_C_COMPILER=clang
      -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-Werror=unused-result
      -DCMAKE_EXPORT_COMPILE_COMMANDS=ON) ;;
  *) echo "usage: $0 [release|test|clang]" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$root/build/$kind" "${flags[@]}" >/dev/null
cmake --build "$root/build/$kind" -j "$(nproc)"
