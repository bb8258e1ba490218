#!/bin/sh
# Builds kavrit and runs it with the given arguments on the simulated machine
# (KAVRIT_MACHINE, or the default machine).
set -e
START="$(pwd)"
cd "$(dirname "$0")"
ROOT="$(pwd)"
tools/setup.sh
cmake -S . -B build -DKAVRIT_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target kavrit >/dev/null
cd "$START"
exec "$ROOT/build/kavrit" "$@"
