#!/usr/bin/env bash
# Builds the program and starts it in the current directory, where it keeps its data
# files (kurs1.dat, kurs2.dat, web.dat). Arguments go to the program: --demo starts it
# on the demo registers in ./tarvel-demo. Installs only what building and running needs.
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir="$source_dir/build"

"$source_dir/scripts/setup.sh" run
cmake -S "$source_dir" -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir" --target tarvel -j "$(nproc)"
exec "$build_dir/tarvel" "$@"
