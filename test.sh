#!/bin/sh
# Builds everything twice (a Release build as packagers make it, and one with
# AddressSanitizer and UndefinedBehaviorSanitizer), warnings as errors in
# both, and runs all tests of both builds.
set -e
cd "$(dirname "$0")"
tools/setup.sh --tests
JOBS="$(nproc)"
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Release -DKAVRIT_WERROR=ON -DKAVRIT_SANITIZE=OFF >/dev/null
cmake --build build-test -j"$JOBS"
ctest --test-dir build-test --output-on-failure -j"$JOBS"
cmake -S . -B build-asan -DKAVRIT_SANITIZE=ON -DKAVRIT_WERROR=ON >/dev/null
cmake --build build-asan -j"$JOBS"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j"$JOBS"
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
