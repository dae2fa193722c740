#!/usr/bin/env bash
# Builds KORVALD and shows it at work on the bundled sample RA installation:
# the boards, a dry run, a posting to every user with security level 10 into
# a Hudson area and into a JAM area, the listing of what landed in each base,
# a check of each, and the undo of both postings. Each command is printed before it runs, as you would
# type it from the top of the source, so you can repeat it by hand.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
KORVALD_NEED_TMUX=0 "$root/scripts/deps.sh"

cd "$root"
echo "Building korvald, korvald-list, korvald-check, korvald-undo and korvald-fixture in build/ ..."
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" \
  --target korvald korvald-list korvald-check korvald-undo korvald-fixture >/dev/null

# Prints a command as typed, then runs it.
run() {
  printf '\n\033[1m$ %s\033[0m\n' "$1"
  eval "$1"
}
if [ ! -t 1 ] || [ -n "${NO_COLOR:-}" ]; then
  run() {
    printf '\n$ %s\n' "$1"
    eval "$1"
  }
fi

echo
echo "In $root:"
# The sample: an RA installation below build/sample, whose "c" folder is
# drive C: (sample/installation.txt), and the notice to post.
run "rm -rf build/sample && build/korvald-fixture sample/installation.txt build/sample"
run "cp sample/notice.txt build/sample/notice.txt"
# What korvald needs to find the installation: RA names the RemoteAccess
# directory as RA stores it, KORVALD_DRIVE_C the host folder of drive C:.
run "export KORVALD_DRIVE_C=\"\$PWD/build/sample/c\" RA='C:\\RA'"
run "cd build/sample"

run "../korvald-list --areas"
run "../korvald --dry-run S 10 1 notice.txt Maintenance A"
run "../korvald S 10 1 notice.txt Maintenance A"
# Area 6 keeps its messages in a JAM base (C:\RA\JAM\FILES, as MESSAGES.RA
# says); korvald posts there as a JAM writer does.
run "../korvald S 10 6 notice.txt Maintenance A"
run "../korvald-list --brief 'C:\\RA\\MSGBASE'"
run "../korvald-check 'C:\\RA\\MSGBASE'"
# The tools find a JAM base through MESSAGES.RA, or by its path.
run "../korvald-list --brief --area 6"
run "../korvald-check 'C:\\RA\\JAM\\FILES'"
runs=$(run "../korvald-undo --list")
echo "$runs"
# Each run is taken back in its own base.
for board in 6 1; do
  id=$(grep -m 1 -E "^[0-9].*  board $board  " <<<"$runs" | cut -d ' ' -f 1)
  run "../korvald-undo --yes $id"
done
run "../korvald-list --brief 'C:\\RA\\MSGBASE'"
run "../korvald-list --brief --area 6"

echo
echo "The programs are in build/; export PATH=\"$root/build:\$PATH\" to call them by name."
