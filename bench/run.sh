#!/usr/bin/env bash
# Posts one 2 KB message to 10,000 users and reports messages per second and
# peak memory; then posts the same to 5,000 users into a base that already
# holds 60,000 messages, whose rate should match: the cost of a message must
# not grow with the base.
#
# 10,000 messages of 2 KB (nine text blocks each) are more text than one
# Hudson base holds (65,536 blocks of 255 characters), so the 10,000 users
# are reached in two runs of 5,000, each into a fresh base.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
KORVALD_NEED_TMUX=0 "$root/scripts/deps.sh"
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKORVALD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target korvald korvald-bench >/dev/null
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
bench="$build/korvald-bench"
"$bench" --korvald "$build/korvald" --users 5000 --runs 2 --size 2048 --dir "$dir/run"
"$bench" --korvald "$build/korvald" --users 5000 --runs 1 --size 2048 --prefill 60000 --prefill-blocks 15000 \
  --dir "$dir/run"
cmake --build "$build" --target korvald-keystrokes >/dev/null && "$build/korvald-keystrokes" --korvald "$build/korvald"
