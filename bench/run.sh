#!/usr/bin/env bash
# The benchmark a sysop or a developer runs: korvald side by side with the
# floor (bench/floor.cpp, only the file operations the job needs), each pair
# on fresh copies of the same base, the two taking turns at going first.
#
#  1. One 1 KB message to 10,000 users into an empty Hudson base: messages
#     per second, the median ratio korvald / floor (and / floor with the
#     rollback record, which a message that survives a kill needs), the
#     record's share, korvald's peak memory, what each program asks of the
#     kernel per message (system calls, counted by strace on one run more,
#     and write calls and bytes written, the kernel's own counters), and
#     what the receipt that korvald-undo reads back costs each message
#     (time and bytes).
#  2. The same into an empty JAM area, beside the floor's JAM cycle (the
#     JAM files one message needs, and its journal .JRK).
#  3. and 4. The same into a Hudson base and a JAM base that already hold
#     30,000 messages: the rate must not fall with the size of the base.
#  5. A scan of 100,000 users that match nobody, against reading USERS.BBS
#     whole.
#  6. The form: bytes sent per keystroke and processor time while it waits.
#
#   bench/run.sh            PAIRS=15 bench/run.sh   (more pairs, steadier medians)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
KORVALD_NEED_TMUX=0 "$root/scripts/deps.sh"
# strace counts the system calls; without it the benchmark runs and says
# that they are not counted.
KORVALD_NEED_TMUX=0 KORVALD_NEED_BENCH=1 "$root/scripts/deps.sh" ||
  echo "bench/run.sh: strace could not be installed; the system calls will not be counted" >&2
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVALD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" \
  --target korvald korvald-bench korvald-floor korvald-keystrokes >/dev/null
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
bench=("$build/korvald-bench" --korvald "$build/korvald" --floor "$build/korvald-floor" --dir "$dir/run")
pairs=${PAIRS:-9}

echo "1. empty Hudson base"
"${bench[@]}" --users 10000 --size 1024 --pairs "$pairs"
echo "2. empty JAM base"
"${bench[@]}" --users 10000 --size 1024 --pairs "$pairs" --jam
echo "3. a Hudson base of 30,000 messages"
"${bench[@]}" --users 10000 --size 1024 --pairs "$pairs" --prefill 30000 --prefill-blocks 15000
echo "4. a JAM base of 30,000 messages"
"${bench[@]}" --users 10000 --size 1024 --pairs "$pairs" --prefill 30000 --jam
echo "5. the user file"
"${bench[@]}" --users 100000 --security 9999 --pairs 5
echo "6. the form"
"$build/korvald-keystrokes" --korvald "$build/korvald"
