#!/bin/sh
# Times a whole update against flashrom writing the same image over the same
# old contents, in turns, and prints medians and ratios.
#
#   bench/flashrom_bench.sh [BUILD_DIR] [PAIRS] [SIZES]
#       BUILD_DIR  default build (run after a build)
#       PAIRS      runs of each program per size, taken in turns; default 5
#       SIZES      part sizes in MB; default "8 32 64"
#
# For each size it makes a machine holding an image and a new image with 1% of
# its 4 KB blocks changed, spread over the part (as bench/update_bench.sh does).
# Each pair resets the simulated machine's flash.bin and flashrom's chip file
# to the old image, then runs
#   kavrit new.bin                                   (machine in KAVRIT_MACHINE)
#   flashrom -p dummy:emulate=VARIABLE_SIZE,size=BYTES,image=chip.bin -w new.bin
# each as a whole process with its output going to a pipe, measured by
# /usr/bin/time. Both must leave the new image. It prints per program the
# median wall time, CPU time (user + system) and peak memory, then the median
# of the pairwise wall ratios and the ratio of the peaks, and the most lines
# kavrit printed in one run. flashrom is Debian's package of that name.
set -e
BUILD="${1:-build}"
PAIRS="${2:-5}"
SIZES="${3:-8 32 64}"
case "$BUILD" in /*) ;; *) BUILD="$(pwd)/$BUILD" ;; esac
for tool in kavrit kavrit-machine kavrit-imgbuild; do
  [ -x "$BUILD/$tool" ] || { echo "no $BUILD/$tool: build first" >&2; exit 2; }
done
FLASHROM="$(command -v flashrom || true)"
[ -n "$FLASHROM" ] || { echo "flashrom is not installed (apt-get install flashrom)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (apt-get install time)" >&2; exit 2; }
WORK="$(mktemp -d "${TMPDIR:-/tmp}/kavrit-vs-flashrom-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
BLOCK=4096

prepare() {  # DIR MEGABYTES
  DIR="$1"
  MB="$2"
  mkdir -p "$DIR"
  BLOCKS=$((MB * 1024 * 1024 / BLOCK))
  CHANGED=$((BLOCKS / 100))
  "$BUILD/kavrit-machine" create "$DIR/machine" "flash.size=${MB}M" >/dev/null
  "$BUILD/kavrit-imgbuild" "$DIR/old.bin" --kind bvdt --size "${MB}M" --pattern random:11 \
    --product KAVRIT-SIM --version 1.00.00
  cp "$DIR/old.bin" "$DIR/new.bin"
  STEP=$((BLOCKS / CHANGED))
  i=0
  while [ "$i" -lt "$CHANGED" ]; do
    printf 'BENCH%05d' "$i" | dd of="$DIR/new.bin" bs=1 seek=$((i * STEP * BLOCK + 16)) conv=notrunc 2>/dev/null
    i=$((i + 1))
  done
  printf '[Log_file]\nFlag=1\n' >"$DIR/platform.ini"
}

# One timed run: "WALL CPU PEAK_KB" appended to the figures file; the
# program's standard output goes through a pipe, its line count to LINES.
# The wall time is read in nanoseconds around the run (time's own has 10 ms
# steps); CPU time and peak memory are time's.
timed() {  # FIGURES LINES COMMAND...
  FIGURES="$1"
  LINES="$2"
  shift 2
  STATUS_FILE="$WORK/status"
  START=$(date +%s%N)
  { /usr/bin/time -f '%U %S %M' -o "$WORK/time" "$@" 2>"$WORK/stderr"; echo $? >"$STATUS_FILE"; } | wc -l >"$LINES"
  END=$(date +%s%N)
  if [ "$(cat "$STATUS_FILE")" != 0 ]; then
    echo "failed ($(cat "$STATUS_FILE")): $*" >&2
    tail -5 "$WORK/stderr" >&2
    exit 1
  fi
  awk -v w="$((END - START))" '{printf "%.3f %.2f %s\n", w / 1e9, $1 + $2, $3}' "$WORK/time" >>"$FIGURES"
}

median() {  # COLUMN FILE
  awk -v c="$1" '{print $c}' "$2" | sort -g | awk '{v[NR] = $1} END {m = int((NR + 1) / 2); print (NR % 2) ? v[m] : (v[m] + v[m + 1]) / 2}'
}

run_size() {  # MEGABYTES
  MB="$1"
  DIR="$WORK/$MB"
  prepare "$DIR" "$MB"
  BYTES=$((MB * 1024 * 1024))
  : >"$DIR/kavrit.fig"
  : >"$DIR/flashrom.fig"
  : >"$DIR/ratios"
  MOST_LINES=0
  n=0
  while [ "$n" -lt "$PAIRS" ]; do
    cp "$DIR/old.bin" "$DIR/machine/flash.bin"
    (cd "$DIR" && KAVRIT_MACHINE="$DIR/machine" timed "$DIR/kavrit.fig" "$DIR/lines" "$BUILD/kavrit" new.bin)
    cmp -s "$DIR/machine/flash.bin" "$DIR/new.bin" || { echo "${MB}M: kavrit left another image" >&2; exit 1; }
    LINES=$(cat "$DIR/lines")
    [ "$LINES" -gt "$MOST_LINES" ] && MOST_LINES=$LINES
    cp "$DIR/old.bin" "$DIR/chip.bin"
    (cd "$DIR" && timed "$DIR/flashrom.fig" "$DIR/lines" "$FLASHROM" \
      -p "dummy:emulate=VARIABLE_SIZE,size=$BYTES,image=$DIR/chip.bin" -w "$DIR/new.bin")
    cmp -s "$DIR/chip.bin" "$DIR/new.bin" || { echo "${MB}M: flashrom left another image" >&2; exit 1; }
    paste -d' ' "$DIR/kavrit.fig" "$DIR/flashrom.fig" | tail -1 | awk '{printf "%.4f\n", ($4 > 0) ? $1 / $4 : 0}' >>"$DIR/ratios"
    n=$((n + 1))
  done
  KW=$(median 1 "$DIR/kavrit.fig"); KC=$(median 2 "$DIR/kavrit.fig"); KM=$(median 3 "$DIR/kavrit.fig")
  FW=$(median 1 "$DIR/flashrom.fig"); FC=$(median 2 "$DIR/flashrom.fig"); FM=$(median 3 "$DIR/flashrom.fig")
  RATIO=$(median 1 "$DIR/ratios")
  echo "${MB}M part, $PAIRS pairs (medians):"
  printf '  kavrit    wall %6.3f s  cpu %5.2f s  peak %7d KB  (most lines printed: %d)\n' "$KW" "$KC" "$KM" "$MOST_LINES"
  printf '  flashrom  wall %6.3f s  cpu %5.2f s  peak %7d KB\n' "$FW" "$FC" "$FM"
  awk -v r="$RATIO" -v k="$KM" -v f="$FM" 'BEGIN {printf "  ratio     wall %.3f (median of the pairs)  peak %.3f\n", r, (f > 0) ? k / f : 0}'
}

for MB in $SIZES; do run_size "$MB"; done
