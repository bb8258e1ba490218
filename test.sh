#!/bin/sh
# Builds everything twice (a Release build as packagers make it, and one with
# AddressSanitizer and UndefinedBehaviorSanitizer), warnings as errors in
# both, and runs all tests of both builds.
set -e
cd "$(dirname "$0")"
tools/setup.sh --tests
JOBS="$(nproc)"
# ctest runs each test in a process of its own, which hides a test that leans
# on what an earlier one left behind. So the unit binary also runs as one
# process in two shuffled orders at once, seeds 7 and 31337 (fixed, so that a
# run's verdict does not hang on the day); both are printed, so a failing
# order can be run again with --gtest_random_seed. HOME is an empty scratch directory with
# KAVRIT_MACHINE and XDG_STATE_HOME unset: the tests must leave it empty
# (no default machine under the user's home).
run_shuffled() {
  BUILD_DIR="$1"
  SCRATCH_HOME="$(mktemp -d)"
  SHUFFLE_FAILED=""
  for SEED in 7 31337; do
    echo "$BUILD_DIR/kavrit_tests --gtest_shuffle --gtest_random_seed=$SEED"
    ( cd "$BUILD_DIR" && env -u KAVRIT_MACHINE -u XDG_STATE_HOME HOME="$SCRATCH_HOME" \
        ./kavrit_tests --gtest_shuffle --gtest_random_seed="$SEED" >"shuffled-$SEED.txt" 2>&1 ||
        echo "$SEED" >"shuffled-$SEED.failed" ) &
  done
  wait
  for FAILED in "$BUILD_DIR"/shuffled-*.failed; do
    [ -e "$FAILED" ] || continue
    SEED="$(cat "$FAILED")"
    echo "unit tests failed in one process with --gtest_shuffle --gtest_random_seed=$SEED:" >&2
    grep -E "^\[  FAILED  \]" "$BUILD_DIR/shuffled-$SEED.txt" >&2 || tail -20 "$BUILD_DIR/shuffled-$SEED.txt" >&2
    SHUFFLE_FAILED="$SHUFFLE_FAILED $SEED"
  done
  rm -f "$BUILD_DIR"/shuffled-*.failed
  if [ -n "$(ls -A "$SCRATCH_HOME")" ]; then
    echo "the unit tests wrote into HOME:" >&2
    find "$SCRATCH_HOME" -mindepth 1 >&2
    SHUFFLE_FAILED="$SHUFFLE_FAILED home"
  fi
  rm -rf "$SCRATCH_HOME"
  [ -z "$SHUFFLE_FAILED" ] || exit 1
}
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Release -DKAVRIT_WERROR=ON -DKAVRIT_SANITIZE=OFF >/dev/null
cmake --build build-test -j"$JOBS"
ctest --test-dir build-test --output-on-failure -j"$JOBS"
run_shuffled build-test
cmake -S . -B build-asan -DKAVRIT_SANITIZE=ON -DKAVRIT_WERROR=ON >/dev/null
cmake --build build-asan -j"$JOBS"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j"$JOBS"
( ASAN_OPTIONS=detect_leaks=1 && export ASAN_OPTIONS && run_shuffled build-asan )
# The fuzz targets, built with clang, each run on its seed corpus for 30
# seconds, all at once; any finding fails the run.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DKAVRIT_FUZZ=ON -DKAVRIT_TESTS=OFF -DKAVRIT_WERROR=ON >/dev/null
cmake --build build-fuzz -j"$JOBS"
rm -rf build-fuzz/fuzz/findings build-fuzz/fuzz/logs
mkdir -p build-fuzz/fuzz/logs
FUZZ_FAILED=""
for target in build-fuzz/fuzz/fuzz_*; do
  name="$(basename "$target")"
  ( fuzz/run.sh "$name" 30 >"build-fuzz/fuzz/logs/$name.txt" 2>&1 || echo "$name" >"build-fuzz/fuzz/logs/$name.failed" ) &
done
wait
for failed in build-fuzz/fuzz/logs/*.failed; do
  [ -e "$failed" ] || continue
  name="$(basename "$failed" .failed)"
  echo "fuzz target $name found a fault:" >&2
  grep -E "ERROR|SUMMARY|fuzz check|runtime error|Test unit written" "build-fuzz/fuzz/logs/$name.txt" >&2 || tail -20 "build-fuzz/fuzz/logs/$name.txt" >&2
  FUZZ_FAILED="$FUZZ_FAILED $name"
done
[ -z "$FUZZ_FAILED" ] || { echo "fuzzing failed:$FUZZ_FAILED" >&2; exit 1; }
echo "fuzzing: $(ls build-fuzz/fuzz/logs | wc -l) targets ran 30 s each, no finding"
