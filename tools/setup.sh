#!/bin/sh
# Makes sure the packages the build needs are present: installs them when run
# as root, otherwise prints the one line that installs them. With --tests it
# adds what the tests need besides the build.
set -e
PACKAGES="cmake g++ make pkg-config libpcre3-dev"
# GoogleTest, the terminal for the console tests, clang and its fuzzer runtime
# for the fuzz targets, and the independent references of the
# regular-expression, decoder, certificate database and firmware-volume tests.
TEST_PACKAGES="libgtest-dev python3 tmux clang libclang-rt-dev pcregrep"
TEST_PACKAGES="$TEST_PACKAGES openssl efitools python3-pil imagemagick netpbm libjpeg-turbo-progs giflib-tools ovmf"
[ "$1" = "--tests" ] && PACKAGES="$PACKAGES $TEST_PACKAGES"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing
else
  echo "missing packages:$missing" >&2
  echo "run: sudo apt-get install -y$missing" >&2
  exit 1
fi
