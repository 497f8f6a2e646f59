#!/usr/bin/env bash
# Installs the Debian packages one purpose needs, only those missing:
#   setup.sh run    building and running the program (run.sh)
#   setup.sh test   that, and the tests: GoogleTest, the benchmark library, tmux for the
#                   real-terminal tests, man and dpkg-dev for the manual and package tests,
#                   the spreadsheet (LibreOffice Calc without its desktop, python3 to read
#                   its cells) and Graphviz for the tests of the clients of the tools' output
#   setup.sh fuzz   building the fuzz targets: clang and its libFuzzer
# Uses sudo when not run as root.
set -euo pipefail

run_packages=(cmake ninja-build g++ libncurses-dev libxxhash-dev)
test_packages=(libgtest-dev googletest libbenchmark-dev tmux man-db dpkg-dev file
               libreoffice-calc-nogui python3 graphviz)
fuzz_packages=(clang libclang-rt-dev)

case "${1:-}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  fuzz) packages=("${run_packages[@]}" "${fuzz_packages[@]}") ;;
  *)
    echo "usage: setup.sh run|test|fuzz" >&2
    exit 2
    ;;
esac

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "setup: not a Debian system; make sure these are installed: ${packages[*]}" >&2
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
((${#missing[@]} == 0)) && exit 0

echo "setup: installing ${missing[*]}" >&2
as_root=()
if ((EUID != 0)); then
  command -v sudo >/dev/null 2>&1 || { echo "setup: need root or sudo to install ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
