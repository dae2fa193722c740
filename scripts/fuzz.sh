#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each for a short
# fixed time from its seeds; new inputs go to a scratch directory.
#   scripts/fuzz.sh                 every target, 20 s each
#   scripts/fuzz.sh records         one target
#   KORVALD_FUZZ_SECONDS=300 ...    longer
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
KORVALD_NEED_TMUX=0 KORVALD_NEED_FUZZ=1 "$root/scripts/deps.sh"
seconds=${KORVALD_FUZZ_SECONDS:-20}
build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DKORVALD_FUZZ=ON -DKORVALD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$root"/fuzz/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]/#/fuzz_}" >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for target in "${targets[@]}"; do
  mkdir -p "$scratch/$target"
  echo "fuzz_$target: ${seconds} s" >&2
  (cd "$scratch" && "$build/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
     "$scratch/$target" "$root/fuzz/corpus/$target" 2>"$scratch/$target.log") || {
    tail -n 40 "$scratch/$target.log" >&2
    echo "fuzz_$target found a failure; the input is in the log above" >&2
    exit 1
  }
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$scratch/$target.log" | sed "s/^/  /" >&2 || true
done
