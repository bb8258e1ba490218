#!/bin/sh
# Times a whole update on the simulated machine and counts the firmware calls
# by function, from the program's own log ("OVRIX NNh" before every attempt).
#
#   bench/update_bench.sh [BUILD_DIR]      (default: build; run after a build)
#
# For each part size (8M and 32M) it makes a machine holding an image, a new
# image with 1% of its 4 KB blocks changed, runs the update and checks what
# the calls must be: per block one 1Fh(2) and one 14h compare; per changed
# block one 15h, one more 1Fh(2) and one 14h read-back; every other function
# the same count at both sizes (nothing else grows with the part, and the
# current contents come whole through the memory window). It exits 1 when a
# count is off. The timings are the wall-clock time of each run.
set -e
BUILD="${1:-build}"
case "$BUILD" in /*) ;; *) BUILD="$(pwd)/$BUILD" ;; esac
for tool in kavrit kavrit-machine kavrit-imgbuild; do
  [ -x "$BUILD/$tool" ] || { echo "no $BUILD/$tool: build first" >&2; exit 2; }
done
WORK="$(mktemp -d "${TMPDIR:-/tmp}/kavrit-bench-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
BLOCK=4096
STATUS=0

# "FUNCTION COUNT" lines for every function the log announces.
calls_by_function() {
  grep -o '^OVRIX [0-9A-F][0-9A-F]h$' "$1" | sort | uniq -c | awk '{print $3, $1}'
}

count_of() {  # FUNCTION FILE
  awk -v f="$1" '$1 == f {print $2; found = 1} END {if (!found) print 0}' "$2"
}

run_size() {  # MEGABYTES
  MB="$1"
  DIR="$WORK/$MB"
  mkdir -p "$DIR"
  BLOCKS=$((MB * 1024 * 1024 / BLOCK))
  CHANGED=$((BLOCKS / 100))
  # Its firmware runs an older version than the images', as the default
  # version check asks.
  "$BUILD/kavrit-machine" create "$DIR/machine" "flash.size=${MB}M" platform.Version=0.99.00 >/dev/null
  "$BUILD/kavrit-imgbuild" "$DIR/old.bin" --kind bvdt --size "${MB}M" --pattern random:11 \
    --product KAVRIT-SIM --version 1.00.00
  cp "$DIR/old.bin" "$DIR/machine/flash.bin"
  cp "$DIR/old.bin" "$DIR/new.bin"
  # 1% of the blocks, spread over the part (the version table near the end is left alone).
  STEP=$((BLOCKS / CHANGED))
  i=0
  while [ "$i" -lt "$CHANGED" ]; do
    printf 'BENCH%05d' "$i" | dd of="$DIR/new.bin" bs=1 seek=$((i * STEP * BLOCK + 16)) conv=notrunc 2>/dev/null
    i=$((i + 1))
  done
  printf '[Log_file]\nFlag=1\n' >"$DIR/platform.ini"
  START=$(date +%s%N)
  (cd "$DIR" && KAVRIT_MACHINE="$DIR/machine" "$BUILD/kavrit" new.bin >/dev/null) || {
    echo "the update of the ${MB}M part failed" >&2
    exit 1
  }
  END=$(date +%s%N)
  "$BUILD/kavrit-machine" compare "$DIR/machine" "$DIR/new.bin" >/dev/null || {
    echo "the ${MB}M part does not hold the new image" >&2
    exit 1
  }
  calls_by_function "$DIR/BrenoxFlash.Log" >"$DIR/calls"
  WRITTEN=$(grep -c 'State = Write success\.' "$DIR/BrenoxFlash.Log" || true)
  echo "${MB}M part: $BLOCKS blocks, $CHANGED changed, $WRITTEN written, $(((END - START) / 1000000)) ms"
  sed 's/^/  /' "$DIR/calls"
  check "$MB" 15h "$CHANGED" "$DIR/calls" 0
  check "$MB" 14h "$((BLOCKS + CHANGED))" "$DIR/calls" "$BASE_14H"
  check "$MB" 1Fh "$((BLOCKS + CHANGED))" "$DIR/calls" "$BASE_1FH"
}

# Per-block counts must match exactly, apart from a fixed part that must not
# grow with the part (taken from the first size).
check() {  # MB NAME EXPECTED CALLS [FIXED]
  GOT=$(count_of "$2" "$4" | head -1)
  [ -n "$GOT" ] || GOT=0
  EXTRA=$((GOT - $3))
  if [ -n "$5" ] && [ "$EXTRA" -ne "$5" ]; then
    echo "  $2 at ${1}M: $GOT calls, $EXTRA beyond the per-block ones ($5 at the smaller part)" >&2
    STATUS=1
  fi
  if [ "$EXTRA" -lt 0 ]; then
    echo "  $2 at ${1}M: $GOT calls, fewer than the $3 per-block ones" >&2
    STATUS=1
  fi
  eval "LAST_EXTRA_$(echo "$2" | tr -cd '0-9A-F')=$EXTRA"
  return 0
}

BASE_14H=""
BASE_1FH=""
run_size 8
BASE_14H=$LAST_EXTRA_14
BASE_1FH=$LAST_EXTRA_1F
cp "$WORK/8/calls" "$WORK/calls.8"
run_size 32
# Every other function: the same count at both sizes.
grep -v '^14h \|^15h \|^1Fh ' "$WORK/calls.8" >"$WORK/other.8" || true
grep -v '^14h \|^15h \|^1Fh ' "$WORK/32/calls" >"$WORK/other.32" || true
if ! cmp -s "$WORK/other.8" "$WORK/other.32"; then
  echo "calls of other functions grow with the part:" >&2
  diff "$WORK/other.8" "$WORK/other.32" >&2 || true
  STATUS=1
fi
[ "$STATUS" -eq 0 ] && echo "calls as expected: per block 1Fh(2) + 14h, per changed block 15h + 1Fh(2) + 14h;" \
  "the other functions the same at both sizes"
exit "$STATUS"
