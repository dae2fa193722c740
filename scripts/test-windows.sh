#!/usr/bin/env bash
# The Windows build, tested under wine on a Debian or Ubuntu machine:
#  1. cross-builds KORVALD and its host-neutral unit tests with MinGW-w64
#     (cmake/mingw-w64.cmake) in build-windows/;
#  2. runs those unit tests (.exe) under wine;
#  3. runs the command-line end-to-end tests of the Linux build (tests/e2e,
#     build/) with korvald, korvald-list, korvald-check and korvald-undo
#     being the .exe files (KORVALD_E2E_WINE): the same installations, the
#     same lines, the same bytes, a kill followed by a recovery, the lock
#     against the Linux lock holder, and a base both hosts share;
#  4. runs the lock tests once more with the lock holder being the Windows
#     one and the programs the Linux ones (KORVALD_E2E_WINE_HOLDER): the lock
#     between the hosts the other way round.
# Left out, since they test what only POSIX has (each list says why):
# pseudo-terminals, symbolic links and FIFOs, signals sent to the process,
# resource limits, a case-sensitive file system, file owners and
# permission bits, terminfo and locales.
# The last line is "N passed, N failed".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
KORVALD_NEED_WINDOWS=1 "$root/scripts/deps.sh"
jobs=$(nproc 2>/dev/null || echo 2)
windows="$root/build-windows"
linux="$root/build"

echo "Cross-building for Windows in ${windows#"$root"/}/ (the compiler's output goes to its build.log) ..."
mkdir -p "$windows"
log="$windows/build.log"
cmake -S "$root" -B "$windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
if ! cmake --build "$windows" -j "$jobs" >>"$log" 2>&1; then
  grep -E 'error|Error' "$log" >&2 || cat "$log" >&2
  exit 1
fi
if grep -q 'warning:' "$log"; then
  echo "The Windows build warns:" >&2
  grep -A 4 'warning:' "$log" >&2
fi
echo "Building the Linux end-to-end tests in ${linux#"$root"/}/ ..."
cmake -S "$root" -B "$linux" >/dev/null
cmake --build "$linux" -j "$jobs" --target test_e2e korvald korvald-list korvald-check korvald-undo \
  korvald-fixture korvald-lockholder >/dev/null

# A wine of its own, made once, with one server for all the runs.
export WINEPREFIX="$windows/wine" WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/korvald-ready" ]; then
  echo "Setting up wine in ${WINEPREFIX#"$root"/}/ ..."
  wineboot -i >/dev/null 2>&1 || true
  touch "$WINEPREFIX/korvald-ready"
fi
# One server for every run (one that is up already is kept).
wineserver -p 2>/dev/null || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

# Unit tests that hold only where the file system is POSIX's or the
# terminal is terminfo's:
posix_only_units=(
  # Windows folds letter case itself: no twins, a name is found as typed.
  'ResolveTest.*' FileTest.OpenModesCreateAndKeep FileTest.FilesOnAMappedDrive
  # Windows keeps an open file's name, and its directory, until it is closed.
  'LookTest.*' NamesTest.ARenameBetweenTwoMessagesIsNoticed RecoveryTest.ARecoveryAloneGivesBackTheBaseAsBeforeTheDeadMessage
  RecoveryTest.TextAnotherHeaderPointsAtIsNotCut JamReaderTest.WithoutItsHeaderFileThereIsNoBaseAndTheOtherFilesMayBeMissing
  # Symbolic links (wine makes none).
  PostMessageTest.AFilePlantedInTheBasesPlaceIsRefusedAtThePostNotARuntimeError WorkFileTest.AFileThatIsNotItsOwnIsRefusedUntouched
  # The arguments come from the wide command line, not from argv.
  Request.HostArgumentsBecomeCodePage437AndAreNotResplit
  # terminfo entries and POSIX locales.
  'Capabilities.*' Glyphs.AnAsciiLocaleGetsStandInsAndNoQuestionMarks ScreenWriter.DisplayIsMonochromeWithoutColour
  KeyboardReader.MouseIsPresentOnTerminalsThatReportIt
)
# End-to-end tests that need what only Linux has:
posix_only_e2e=(
  # A pseudo-terminal (the form, the terminal's ends).
  'Editor.*' 'FormGuard.*' 'TerminalEnds.*' Flags.HelpAndVersionOnATerminalSendNoControls
  JamPost.TheFormPostsIntoAJamArea
  # Symbolic and hard links, FIFOs, devices.
  Refusals.EachBaseFileThatIsNotTheBasesOwnIsRefusedBeforeTheFirstPost
  Refusals.RaFilesThatAreNoRegularFilesOrHaveTwinsAreRefusedWithoutWaiting
  Refusals.ABreakEndsTheWaitOnAFifoMessageFileAtOnce Trust.APipeOrAFifoServesAsTheMessageFile
  Trust.AWorkFileThatIsALinkIsRefusedAndItsTargetLeftAlone Trust.AnEndlessMessageFileIsRefusedWithoutFillingTheDisk
  # Names that differ only in letter case; drive letters that are no drive.
  Host.NamesThatDifferOnlyInCaseAreRefused SetupHint.EachFailureSaysWhatToDoInOneLine
  ToolErrors.BothToolsNameThemselvesAndCallTheTroubleWhatItIs
  # A packer renaming its files onto the ones the program holds open:
  # Windows keeps an open file's name.
  Sharing.APackerRenamingItsFilesIntoPlaceDuringTheWaitGetsTheMessages
  # POSIX signals sent to the program, and resource limits set for it.
  Sharing.SignalsEndTheRunWithoutLeavingTheBaseLocked WorkFile.ARunEndedBySignalDuringTheLockWaitLeavesItBehindNeither
  Trust.ALimitOnFileSizeEndsTheRunWithWholeMessagesOnly Undo.AFailedWriteLeavesEveryMessageWholeDeletedOrNot
  JamPost.ARunKilledWhilePostingLeavesOnlyWholeMessages
  Readers.HeadersThatAllClaimTheWholeTextFileCostNoMoreMemory Trust.ARealFullDiskEndsEachRunWithWholeMessagesOnly
  # A journal the Linux build's own code wrote, which the Windows programs
  # rightly take for the other host's (WindowsHost.* tests that instead).
  Check.ALeftRecordIsJudgedAsTheWriterJudgesIt Trust.ARollbackRecordThatNoLongerFitsIsExplainedAndNothingIsTouched
  Undo.AKillAtAnyInstantLeavesEveryMessageWholeDeletedOrNot Planted.AGenuineRecoveryIsSaidAsTheCheckForetoldIt
  JamPost.ARunCutOffInTheMiddleOfAMessageIsTakenOutByTheNext
  Undo.AKillDuringAJamUndoLeavesEveryMessageWholeDeletedOrNot Undo.RefusalsOfAJamBaseNameItsOwnFiles
  # Files of another account (chown): Windows keeps rights in ACLs, which
  # the platform does not model.
  Planted.AJournalOrReceiptAnotherAccountCouldWriteMovesNothing
  JamTools.AJournalAnotherAccountCouldHaveWrittenIsNamedAsRefused
)
filter() {
  local IFS=:
  echo "-$*"
}

passed=0
failed=0
count() {  # adds up a gtest log's verdicts
  local p f
  p=$(grep -c '^\[       OK \]' "$1" || true)
  f=$(grep -c '^\[  FAILED  \] .* ms)$' "$1" || true)
  passed=$((passed + p))
  failed=$((failed + f))
  [ "$f" = 0 ] || grep '^\[  FAILED  \] .* ms)$' "$1" >&2
}
logs="$windows/test-logs"
rm -rf "$logs" && mkdir -p "$logs"

echo "Unit tests under wine ..."
for test in "$windows"/test_*.exe; do
  name=$(basename "$test" .exe)
  wine "$test" --gtest_filter="$(filter "${posix_only_units[@]}")" >"$logs/$name.log" 2>&1 &
done
wait
for log in "$logs"/test_*.log; do count "$log"; done

echo "End-to-end tests with the Windows programs under wine ..."
# The e2e tests' own names, run side by side in a few processes.
mapfile -t e2e < <("$linux/test_e2e" --gtest_list_tests --gtest_filter="$(filter "${posix_only_e2e[@]}")" |
  awk '/^[^ ]/ {suite=$1} /^  / {print suite $1}')
shards=$(( jobs < 8 ? jobs : 8 ))
for ((i = 0; i < shards; i++)); do
  list=$(printf '%s\n' "${e2e[@]}" | awk -v n="$shards" -v i="$i" 'NR % n == i' | paste -sd:)
  KORVALD_E2E_WINE="$windows" "$linux/test_e2e" --gtest_filter="$list" >"$logs/e2e-$i.log" 2>&1 &
done
wait
for ((i = 0; i < shards; i++)); do count "$logs/e2e-$i.log"; done

echo "The lock tests with the Windows lock holder and the Linux programs ..."
KORVALD_E2E_WINE_HOLDER="$windows" "$linux/test_e2e" \
  --gtest_filter='Sharing.WaitsForAHolderThatGivesTheLockUp:Sharing.GivesUpAfterFifteenSecondsWithoutWritingAnything:DryRun.TheLockIsNeitherTakenNorAskedFor' \
  >"$logs/holder.log" 2>&1 || true
count "$logs/holder.log"

echo "(logs in ${logs#"$root"/}/)"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
