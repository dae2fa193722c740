#!/usr/bin/env bash
# Keeps the layers of ARCHITECTURE.md true: a folder under src/ includes only
# itself and the folders beneath it, and only the platform layer includes
# system headers (the C++ standard library is fine everywhere).
set -euo pipefail
src=$(cd "${1:-$(dirname "$0")/../src}" && pwd)

declare -A allowed=(
  [common]="common"
  [platform]="platform common"
  [terminal]="terminal platform common"
  [console]="console terminal platform common"
  [msgbase]="msgbase platform common"
  [forms]="forms console terminal platform common"
  [env]="env console terminal platform common"
  [driver]="driver forms env console msgbase terminal platform common"
)
# Headers of the host system, as opposed to the C++ library's.
system_header='^#include <(unistd|fcntl|termios|dirent|poll|signal|term|curses|ncurses|pthread)\.h>|^#include <sys/'

status=0
for layer in "${!allowed[@]}"; do
  while IFS= read -r hit; do
    file=${hit%%:*}
    used=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$hit")
    if [[ " ${allowed[$layer]} " != *" $used "* ]]; then
      echo "${file#"$src"/}: $layer may not include $used/"
      status=1
    fi
  done < <(grep -rHE '^#include "[a-z_]+/' "$src/$layer" || true)
  if [ "$layer" != platform ]; then
    while IFS= read -r hit; do
      echo "${hit#"$src"/}: only the platform layer includes system headers"
      status=1
    done < <(grep -rHE "$system_header" "$src/$layer" || true)
  fi
done
# Every folder under src/ is a layer of the map.
for dir in "$src"/*/; do
  name=$(basename "$dir")
  [ -n "${allowed[$name]+x}" ] || { echo "src/$name is not a layer of ARCHITECTURE.md"; status=1; }
done
[ $status = 0 ] && echo "layers: every include goes down"
exit $status
