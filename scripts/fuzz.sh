#!/usr/bin/env bash
# Runs every fuzz target under libFuzzer, built with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, for a bounded time:
#
#   scripts/fuzz.sh [SECONDS]     (default 120 seconds for each target)
#
# The targets are every LLVMFuzzerTestOneInput program the build knows (build/fuzz/
# fuzz_targets.txt); TORBAN_FUZZ_JOBS of them (default 4) run side by side. Each keeps its
# corpus in build/fuzz/corpus/TARGET, so later runs start where earlier ones stopped; its log
# is build/fuzz/logs/TARGET.log, and an input that fails is kept as build/fuzz/findings/
# TARGET-crash-... (or -leak-, -timeout-, -oom-). The script fails when any target found one.
set -euo pipefail
seconds=${1:-120}
jobs=${TORBAN_FUZZ_JOBS:-4}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"

"$root/scripts/install-deps.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTORBAN_SANITIZE=ON -DTORBAN_LIBFUZZER=ON -DTORBAN_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_targets >/dev/null

mkdir -p "$build/logs" "$build/findings"
mapfile -t targets < "$build/fuzz_targets.txt"

run_one() {
  local program=$1 name
  name=$(basename "$program")
  mkdir -p "$build/corpus/$name"
  "$program" "$build/corpus/$name" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/findings/$name-" \
    > "$build/logs/$name.log" 2>&1
}

failed=0
pids=()
names=()
for program in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run_one "$program" &
  pids+=($!)
  names+=("$(basename "$program")")
done
results=()
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then results+=(ok); else results+=(FOUND); failed=1; fi
done

printf '%-26s %12s %9s %7s %7s %7s  %s\n' target execs execs/s cov ft corpus result
for i in "${!names[@]}"; do
  log="$build/logs/${names[$i]}.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | grep ' cov: ' | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<< "$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<< "$last")
  corpus=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<< "$last")
  printf '%-26s %12s %9s %7s %7s %7s  %s\n' "${names[$i]}" "${execs:-?}" "${rate:-?}" \
    "${cov:-?}" "${ft:-?}" "${corpus:-?}" "${results[$i]}"
done
if ((failed)); then
  echo "findings in $build/findings; logs in $build/logs" >&2
fi
exit "$failed"
