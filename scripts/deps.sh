#!/usr/bin/env bash
# Installs what building and testing KORVALD needs on a Debian or Ubuntu
# machine, and nothing when it is all there already.
set -euo pipefail

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
command -v pkg-config >/dev/null || need+=(pkg-config)
# The terminfo library (libtinfo) and its headers; ncurses-base brings the
# terminal entries.
pkg-config --exists tinfo 2>/dev/null || pkg-config --exists ncurses 2>/dev/null || need+=(libncurses-dev)
if [ "${KORVALD_NEED_TMUX:-1}" = 1 ]; then command -v tmux >/dev/null || need+=(tmux); fi
[ ${#need[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null; then
  echo "Please install: ${need[*]}" >&2
  exit 1
fi
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
echo "Installing ${need[*]} ..." >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}" >/dev/null
