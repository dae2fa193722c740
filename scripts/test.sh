#!/usr/bin/env bash
# Builds KORVALD with its tests and runs them all.
#   KORVALD_SANITIZE=1 scripts/test.sh   the same under ASan and UBSan
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"

build="$root/build"
sanitize=OFF
if [ "${KORVALD_SANITIZE:-0}" = 1 ]; then build="$root/build-sanitize"; sanitize=ON; fi
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$root" -B "$build" -DKORVALD_SANITIZE=$sanitize >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
