#!/usr/bin/env bash
# Builds everything and runs every test, then builds the suite a second time with
# AddressSanitizer and UndefinedBehaviorSanitizer (its own build directory) and runs
# it again, and, where clang is installed, runs the fuzz targets for a short while (see
# scripts/fuzz.sh). Fails when any build or test fails. Each step says when it ends, in
# seconds from the start.
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)

"$source_dir/scripts/setup.sh" test

echo "== build and test ($source_dir/build)"
cmake -S "$source_dir" -B "$source_dir/build" -G Ninja -DTARVEL_TESTS=ON >/dev/null
cmake --build "$source_dir/build" -j "$jobs"
echo "-- built at ${SECONDS}s"
ctest --test-dir "$source_dir/build" -j "$jobs" --output-on-failure
echo "-- tested at ${SECONDS}s"

# Unoptimised: the sanitizers find the same faults, and the build is several times faster.
echo "== build and test under ASan and UBSan ($source_dir/build-asan)"
# Line tables are all the sanitizers' reports need, and cost less to build than full debug
# information.
cmake -S "$source_dir" -B "$source_dir/build-asan" -G Ninja \
  -DTARVEL_SANITIZE=ON -DTARVEL_TESTS=ON -DTARVEL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 >/dev/null
cmake --build "$source_dir/build-asan" -j "$jobs"
echo "-- built at ${SECONDS}s"
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
  ctest --test-dir "$source_dir/build-asan" -j "$jobs" --output-on-failure
echo "-- tested at ${SECONDS}s"

# The readers under random input, for a short while, where clang is there to build them.
if command -v clang++ >/dev/null 2>&1; then
  echo "== fuzz the readers ($source_dir/build-fuzz)"
  "$source_dir/scripts/fuzz.sh" "${TARVEL_FUZZ_SECONDS:-10}"
fi

echo "== all tests passed in ${SECONDS}s"
