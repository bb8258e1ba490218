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
