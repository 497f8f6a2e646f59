#!/usr/bin/env bash
# Builds the fuzz targets of the data-file reader, the journal reader and the reader of a
# generation's summary with clang's libFuzzer (ASan and UBSan on) in build-fuzz/ and runs
# each for SECONDS seconds (default 20) over its corpus in fuzz/corpus/. A fault stops the
# run and leaves the input that caused it as crash-* in build-fuzz/. A longer campaign:
# scripts/fuzz.sh 3600.
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-20}
build="$source_dir/build-fuzz"

"$source_dir/scripts/setup.sh" fuzz
CXX=clang++ CC=clang cmake -S "$source_dir" -B "$build" -G Ninja -DTARVEL_FUZZ=ON \
  -DTARVEL_TESTS=OFF -DTARVEL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_datafile fuzz_journal fuzz_summary
for target in datafile journal summary; do
  echo "== fuzz $target for ${seconds}s"
  # New inputs go to a scratch copy of the corpus; the one in the repository stays small.
  corpus="$build/corpus-$target"
  mkdir -p "$corpus"
  cp -n "$source_dir/fuzz/corpus/$target/"* "$corpus/"
  log="$build/fuzz-$target.log"
  if ! (cd "$build" && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "./fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$corpus" >"$log" 2>&1); then
    tail -n 40 "$log"
    echo "== fuzz $target found a fault (see $log)" >&2
    exit 1
  fi
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|Done)" "$log" || tail -n 3 "$log"
done
