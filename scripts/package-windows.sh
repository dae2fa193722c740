#!/usr/bin/env bash
# Builds out/korvald-VERSION-win64.zip on Debian or Ubuntu: the four
# programs cross-built for 64-bit Windows with MinGW-w64 (cmake/mingw-w64.cmake,
# a release build of its own in build-windows-package/, no tests, stripped),
# a README for Windows, the manual pages as HTML, the README and the
# licence. Installs what it lacks (mingw-w64, wine for its own check, zip,
# mandoc) through apt-get, and checks the programs under wine before it
# packs them. The last line printed is the zip's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
KORVALD_NEED_TMUX=0 KORVALD_NEED_WINDOWS=1 "$root/scripts/deps.sh"
command -v mandoc >/dev/null || KORVALD_NEED_TMUX=0 KORVALD_NEED_PACKAGING=1 "$root/scripts/deps.sh"

# The build date --version shows is the last commit's, as in the Debian package.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi
version=$(sed -nE 's/^project\(korvald VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
build="$root/build-windows-package"
jobs=$(nproc 2>/dev/null || echo 2)
programs=(korvald korvald-list korvald-check korvald-undo)

cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DKORVALD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target "${programs[@]}" >/dev/null

# Each program starts and names itself under wine.
export WINEPREFIX="$build/wine" WINEDEBUG=-all
for program in "${programs[@]}"; do
  line=$(wine "$build/$program.exe" --version 2>/dev/null | tr -d '\r')
  case "$line" in
    "$program $version "*) ;;
    *) echo "$program.exe --version said: $line" >&2; exit 1 ;;
  esac
done
wineserver -k >/dev/null 2>&1 || true

stage="$build/korvald-$version-win64"
rm -rf "$stage" && mkdir -p "$stage/manual"
for program in "${programs[@]}"; do
  x86_64-w64-mingw32-strip -o "$stage/$program.exe" "$build/$program.exe"
  mandoc -T html -O style=manual.css "$root/man/$program.1" >"$stage/manual/$program.html"
done
cat >"$stage/manual/manual.css" <<'CSS'
body { font-family: sans-serif; max-width: 50em; margin: 2em auto; line-height: 1.4; }
table.head, table.foot { width: 100%; }
td.head-rtitle, td.foot-os { text-align: right; }
pre, code, .Li { font-family: monospace; }
CSS
# Texts a Windows user opens in Notepad get CR LF; the programs' own
# output never does.
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
# The notices of what the programs carry, one file each. JAM's comes from
# the package's copyright file, so the zip and the .deb quote one text: the
# "License: JAM" paragraph, unindented, its "." lines blank.
awk '/^License: JAM$/ { on = 1; next }
     on && /^[^ ]/ { exit }
     on { sub(/^ /, ""); if ($0 == ".") $0 = ""; print }' \
  "$root/cmake/copyright.in" >"$build/JAM-NOTICE.txt"
grep -q "ALL RIGHTS RESERVED" "$build/JAM-NOTICE.txt" ||
  { echo "JAM's notice not found in cmake/copyright.in" >&2; exit 1; }
crlf "$build/JAM-NOTICE.txt" "$stage/JAM-NOTICE.txt"
jam_notice="  JAM-NOTICE.txt       the notice of the JAM message base format"
sed -e "s/@VERSION@/$version/" -e "s/@JAM_NOTICE@/$jam_notice/" "$root/cmake/windows-readme.txt.in" |
  sed '/^$/N;/^\n$/D' >"$build/README.txt"
crlf "$build/README.txt" "$stage/README.txt"
crlf "$root/LICENSE" "$stage/LICENSE.txt"
cp "$root/README.md" "$stage/README.md"

mkdir -p "$root/out"
zip_file="$root/out/korvald-$version-win64.zip"
rm -f "$zip_file"
# Stored in a fixed order with the commit's time, so one commit makes one zip.
find "$stage" -exec touch -h -d "@${SOURCE_DATE_EPOCH:-$(date +%s)}" {} +
(cd "$build" && find "korvald-$version-win64" -type f | LC_ALL=C sort | zip -q -X -@ "$zip_file")
# What README.txt promises is in the zip.
listing=$(zip -sf "$zip_file")
for file in "${programs[@]/%/.exe}" README.txt README.md LICENSE.txt JAM-NOTICE.txt \
            "${programs[@]/#/manual/}"; do
  case "$file" in manual/*) file="$file.html" ;; esac
  grep -qxF "  korvald-$version-win64/$file" <<<"$listing" ||
    { echo "$zip_file lacks $file" >&2; exit 1; }
done
echo "$zip_file"
