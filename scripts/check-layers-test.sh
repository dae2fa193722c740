#!/usr/bin/env bash
# The layer check must catch what it exists for: each case below plants one
# include or call in a copy of src/ of its own and expects
# scripts/check-layers.sh to fail on it, at the planted line (and to pass on
# the untouched copy, so a failure means the plant). The cases run side by
# side, so the whole takes about as long as one check.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "${1:-$here/../src}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp -R "$src" "$work/src"
# The untouched copy is checked beside the cases; its verdict is read first.
{ bash "$here/check-layers.sh" "$work/src" >/dev/null 2>&1 && echo passed >"$work/untouched"; } &

# layer (the plant goes into its first .cpp file) or file | line added at
# the top; "new:" and a file makes that file (and its folder) with the line.
cases=(
  "terminal|#include \"screen.h\""
  "terminal|#include \"build_info.h\""
  "driver|#include platform/file.h"
  "driver|#include \"./driver/run.h\""
  "platform/terminfo_posix.cpp|#include <unistd.h>"
  "platform/syscalls_posix.cpp|#include <sys/mman.h>"
  "new:extra/planted.cpp|int Planted() { return 0; }"
  "msgbase|static void Planted() { std::exit(1); }"
  "msgbase|static void Planted() { std::abort(); }"
  "msgbase/hudson|static void Planted() { _exit(1); }"
  "msgbase|static void Planted() { korvald::platform::FlushOutput(); }"
  "driver|#include <time.h>"
  "driver|#include <iconv.h>"
  "driver|#include <windows.h>"
  "platform/path.cpp|#include <windows.h>"
  "platform/syscalls_posix.cpp|#include <windows.h>"
  "driver|#include <cerrno>"
  "terminal|#include \"platform/../msgbase/message_base.h\""
  "msgbase|#include \"../driver/setup.h\""
  "terminal|#include \"console/console.h\""
  "terminal|#include \"platform/no_such_header.h\""
  "common|#include <unistd.h>"
  "msgbase|#include \"platform/host_io.h\""
  "platform|int Planted() { return static_cast<int>(::write(2, \"\", 0)); }"
  "platform/terminal_win32.cpp|static void Planted() { ::CloseHandle(nullptr); }"
  "terminal|static const char* planted = std::getenv(\"TERM\");"
  "driver|static const int planted = errno;"
  "msgbase|static void Planted() { korvald::platform::WriteErrorLine(\"x\"); }"
  "driver|#include \"driver/startup.h\""
  "terminal/renderer.cpp|#include \"terminal/screen.h\""
  "msgbase/jam|#include \"msgbase/hudson/hudson.h\""
  "msgbase/jam|#include \"msgbase/hudson/msg_hdr_record.h\""
  "msgbase/hudson|#include \"msgbase/jam/jam.h\""
  "msgbase/receipt.cpp|#include \"msgbase/hudson/hudson.h\""
  "msgbase/records/config_record.cpp|#include \"msgbase/jam/jam.h\""
)
# Plants case $1 in a copy of its own under $work/$2 and runs the check
# there; $work/$2/verdict says "caught" or what went wrong (a case that
# ends without one failed too).
plant_and_check() {
  local layer=${1%%|*} line=${1#*|} case_dir=$work/$2 file expected
  mkdir "$case_dir"
  # Linked, not copied: the plant replaces its file, never writes through a link.
  cp -al "$work/src" "$case_dir/src"
  if [[ $layer == new:* ]]; then
    # A folder the table of layers does not name: the check names the folder.
    file=${layer#new:}
    mkdir -p "$case_dir/src/$(dirname "$file")"
    echo "$line" >"$case_dir/src/$file"
    expected="^src/${file%%/*} is not a layer"
  elif [[ $layer == *.cpp ]]; then
    file=$layer
    [ -f "$case_dir/src/$file" ] || { echo "no $file to plant in" >"$case_dir/verdict"; return; }
  else
    file=$(cd "$case_dir/src" && find "$layer" -maxdepth 1 -name '*.cpp' | sort | head -n 1)
    [ -n "$file" ] || { echo "no .cpp file in $layer to plant in" >"$case_dir/verdict"; return; }
  fi
  if [ -z "${expected:-}" ]; then
    { echo "$line"; cat "$case_dir/src/$file"; } >"$case_dir/src/$file.new"
    mv "$case_dir/src/$file.new" "$case_dir/src/$file"
    expected="^$file:1:"
  fi
  if bash "$here/check-layers.sh" "$case_dir/src" >"$case_dir/out" 2>&1; then
    echo "not caught: $line in $file" >"$case_dir/verdict"
  elif ! grep -q "$expected" "$case_dir/out"; then
    { echo "caught, but not as $expected: $line"; cat "$case_dir/out"; } >"$case_dir/verdict"
  else
    echo caught >"$case_dir/verdict"
  fi
}

parallel=$(nproc 2>/dev/null || echo 2)
for i in "${!cases[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  plant_and_check "${cases[$i]}" "case$i" &
done
wait

if [ "$(cat "$work/untouched" 2>/dev/null)" != passed ]; then
  echo "the untouched sources fail the check already"
  exit 1
fi
status=0
for i in "${!cases[@]}"; do
  verdict=$(cat "$work/case$i/verdict" 2>/dev/null || echo "no verdict: ${cases[$i]}")
  if [ "$verdict" != caught ]; then
    echo "$verdict"
    status=1
  fi
done
[ $status = 0 ] && echo "layer check: every planted include and call caught"
exit $status
