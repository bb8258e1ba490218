#!/bin/sh
# Builds everything twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs all tests of both builds.
set -e
cd "$(dirname "$0")"
tools/setup.sh
JOBS="$(nproc)"
cmake -S . -B build-test >/dev/null
cmake --build build-test -j"$JOBS"
ctest --test-dir build-test --output-on-failure -j"$JOBS"
cmake -S . -B build-asan -DKAVRIT_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$JOBS"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j"$JOBS"
