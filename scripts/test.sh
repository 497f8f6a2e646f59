#!/usr/bin/env bash
# Builds everything and runs every test; then builds the suite a second time with
# AddressSanitizer and UndefinedBehaviorSanitizer and the byte scans' plain twins in place
# of their fast forms (its own build directory) and runs it again; then builds the tests
# that run threads with ThreadSanitizer and runs those; and, where clang is installed,
# runs the fuzz targets for a short while (see scripts/fuzz.sh). Fails when any build or
# test fails. Each step says when it ends, in seconds from the start.
#
# The whole must stay within 10 minutes on two cores, so each extra run builds only what
# it needs. The plain twins get no build of their own: the sanitized build takes them, so
# that the suite runs once on the fast forms (the first build) and once on the twins, and
# the fuzz targets, built with ASan and UBSan and the fast forms, hold the fast forms to
# their twins under the sanitizers on every input. ThreadSanitizer builds the four test
# programs that hold the tests labelled `threads` (tests/CMakeLists.txt), of only the
# sources that hold those, and the program they drive, and runs that label alone. The
# sanitized builds leave the install and package tests to the first one. The tests that
# repeat a run many times repeat it fewer times under the sanitizers (tests/support/
# sanitized.h). Measured from a fresh clone on two cores (taskset -c 0,1), 9 min 17 s in
# all: the first build 98 s with the set-up and its tests 64 s; the sanitized build 120 s
# and its tests 148 s; the ThreadSanitizer build 54 s and its tests 30 s; the fuzz
# targets' build and runs 42 s.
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
echo "== build and test under ASan and UBSan, the byte scans plain ($source_dir/build-asan)"
# Line tables are all the sanitizers' reports need, and cost less to build than full debug
# information.
cmake -S "$source_dir" -B "$source_dir/build-asan" -G Ninja \
  -DTARVEL_SANITIZE=ON -DTARVEL_PLAIN_SCANS=ON -DTARVEL_TESTS=ON -DTARVEL_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 >/dev/null
cmake --build "$source_dir/build-asan" -j "$jobs"
echo "-- built at ${SECONDS}s"
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
  ctest --test-dir "$source_dir/build-asan" -j "$jobs" --output-on-failure
echo "-- tested at ${SECONDS}s"

# Optimised a little: unoptimised code runs many times slower under ThreadSanitizer.
echo "== build and test the threaded tests under TSan ($source_dir/build-tsan)"
cmake -S "$source_dir" -B "$source_dir/build-tsan" -G Ninja \
  -DTARVEL_TSAN=ON -DTARVEL_TESTS=ON -DTARVEL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" >/dev/null
# Its exit waits a second for the reports of other threads by default, in every test
# program's listing of its tests (at the build) and in every test: not here, where the
# threads still there at a test's end are the kept ones, idle.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:atexit_sleep_ms=0}
cmake --build "$source_dir/build-tsan" -j "$jobs" --target thread_tests
echo "-- built at ${SECONDS}s"
ctest --test-dir "$source_dir/build-tsan" -L threads -j "$jobs" --output-on-failure
echo "-- tested at ${SECONDS}s"

# The readers under random input, for a short while, where clang is there to build them.
if command -v clang++ >/dev/null 2>&1; then
  echo "== fuzz the readers ($source_dir/build-fuzz)"
  "$source_dir/scripts/fuzz.sh" "${TARVEL_FUZZ_SECONDS:-5}"
fi

echo "== all tests passed in ${SECONDS}s"
