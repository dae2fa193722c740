#!/usr/bin/env bash
# Builds KORVALD, writes the bundled sample RA installation, posts the sample
# notice to every user with security level 10 (addressed by handle) and lists
# what landed in the message base, then checks the base it wrote.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
KORVALD_NEED_TMUX=0 "$root/scripts/deps.sh"

build="$root/build"
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target korvald korvald-fixture korvald-list korvald-check >/dev/null

sample="$build/sample"
rm -rf "$sample"
"$build/korvald-fixture" "$root/sample/installation.txt" "$sample"

# The sample installation lives on drive C:, which is this folder.
export KORVALD_DRIVE_C="$sample/c"
export RA='C:\RA'
cp "$root/sample/notice.txt" "$sample/c/NOTICE.TXT"
cd "$sample"
"$build/korvald" S 10 1 'C:\NOTICE.TXT' Maintenance A
echo
"$build/korvald-list" 'C:\RA\MSGBASE'
echo
"$build/korvald-check" 'C:\RA\MSGBASE'
