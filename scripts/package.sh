#!/usr/bin/env bash
# Builds the Debian package korvald_<version>_<arch>.deb from a release
# build of its own (build-package/, no tests) and copies it into out/.
# The last line printed is the package's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
KORVALD_NEED_TMUX=0 KORVALD_NEED_PACKAGING=1 "$root/scripts/deps.sh"

# The build date that --version shows is the last commit's, so two builds of
# one commit make the same programs.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi

build="$root/build-package"
jobs=$(nproc 2>/dev/null || echo 2)
# The flags Debian builds its own packages with: optimised and hardened
# (stack protector, fortified calls, read-only relocations).
cd "$root"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=None -DKORVALD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
rm -f "$build"/korvald_*.deb
(cd "$build" && cpack -G DEB >/dev/null)

debs=("$build"/korvald_*.deb)
mkdir -p "$root/out"
cp "${debs[0]}" "$root/out/"
echo "$root/out/$(basename "${debs[0]}")"
