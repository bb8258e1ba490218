#!/bin/sh
# fuzz/run.sh TARGET SECONDS [libFuzzer options ...]: runs one fuzz target (ini,
# fuzz_ini, ...) for that long on its seed corpus and what earlier runs found,
# with its dictionary. Findings land in BUILD/fuzz/findings/; the exit status
# is non-zero on any finding. BUILD is $KAVRIT_FUZZ_BUILD or build-fuzz.
set -e
[ $# -ge 2 ] || { echo "usage: fuzz/run.sh TARGET SECONDS [libFuzzer options]" >&2; exit 2; }
HERE="$(cd "$(dirname "$0")" && pwd)"
BUILD="${KAVRIT_FUZZ_BUILD:-$HERE/../build-fuzz}"
NAME="${1#fuzz_}"
SECONDS_TO_RUN="$2"
shift 2
case "$NAME" in
  ini|machine_ini|firmware_answers|region_map) MAX_LEN=4608 ;;
  args) MAX_LEN=2048 ;;
  platform_ini|message_ini) MAX_LEN=8192 ;;
  bvdt|image|protect) MAX_LEN=20480 ;;
  bmp|pcx|tga|gif|jpeg|image_format) MAX_LEN=8192 ;;
  boot_guard|db|file_list|multi_fd|secure_answers) MAX_LEN=4096 ;;
  package|ec_me|secure_ini) MAX_LEN=20480 ;;
  *) echo "fuzz/run.sh: no target $NAME" >&2; exit 2 ;;
esac
TARGET="$BUILD/fuzz/fuzz_$NAME"
[ -x "$TARGET" ] || { echo "fuzz/run.sh: $TARGET is not built (cmake -DKAVRIT_FUZZ=ON with clang)" >&2; exit 2; }
WORK="$BUILD/fuzz/work/$NAME"
FINDINGS="$BUILD/fuzz/findings"
SCRATCH="$BUILD/fuzz/tmp/$NAME"
mkdir -p "$WORK" "$FINDINGS" "$SCRATCH"
# The targets make their scratch machines under TMPDIR: kept beside the build.
export TMPDIR="$SCRATCH"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
exec "$TARGET" -max_total_time="$SECONDS_TO_RUN" -max_len="$MAX_LEN" -timeout=10 -rss_limit_mb=2048 \
  -dict="$HERE/$NAME.dict" -artifact_prefix="$FINDINGS/$NAME-" -print_final_stats=1 "$@" \
  "$WORK" "$BUILD/fuzz/corpus/$NAME"
