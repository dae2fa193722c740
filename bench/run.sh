#!/usr/bin/env bash
# Posts one 2 KB message to 10,000 users, first into an empty base and then
# into a base that already holds 50,000 messages, and reports messages per
# second and peak memory of each run. The two rates should be alike: the cost
# of a message must not grow with the base.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
KORVALD_NEED_TMUX=0 "$root/scripts/deps.sh"
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKORVALD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target korvald korvald-bench >/dev/null
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for prefill in 0 50000; do
  "$build/korvald-bench" --korvald "$build/korvald" --users "${USERS:-10000}" --prefill "$prefill" \
    --size 2048 --dir "$dir/run"
done
