#!/bin/sh
# Builds kavrit and runs it on the simulated machine (KAVRIT_MACHINE, or the
# default machine). Without arguments it updates that machine with a sample
# image made by the image builder for the default machine's model; with
# arguments they go to kavrit as they stand.
set -e
START="$(pwd)"
cd "$(dirname "$0")"
ROOT="$(pwd)"
tools/setup.sh
cmake -S . -B build -DKAVRIT_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target kavrit kavrit-machine kavrit-imgbuild >/dev/null
cd "$START"
if [ "$#" -eq 0 ]; then
  SAMPLE="$ROOT/build/sample-update.bin"
  "$ROOT/build/kavrit-imgbuild" "$SAMPLE" --kind bvdt --size 4M --pattern random:2024 \
    --product KAVRIT-SIM --version 1.00.01
  exec "$ROOT/build/kavrit" "$SAMPLE"
fi
exec "$ROOT/build/kavrit" "$@"
