#!/usr/bin/env bash
# Builds everything and runs every test:
#   1. native build with clang, AddressSanitizer and UndefinedBehaviorSanitizer
#      (plus the fuzz targets, run briefly as tests);
#   2. cross build for 32-bit ARM (armhf) in the shipped form (a plain Release
#      build: static programs, see cmake/Shipping.cmake), a check that every
#      object uses 64-bit file offsets, the same tests under qemu-arm-static.
# Usage: scripts/test.sh [--native-only | --arm-only] [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

do_native=1
do_arm=1
case "${1:-}" in
  --native-only) do_arm=0; shift ;;
  --arm-only) do_native=0; shift ;;
esac

# The native half also runs the browser tests: lighttpd, jquery, chromium,
# firefox-esr under Xvfb, node.
HSD_WANT_ARM=$do_arm HSD_WANT_WEB=$do_native HSD_WANT_BROWSER=$do_native bash scripts/deps.sh

jobs=$(nproc)
native=$root/build/native
arm=$root/build/armhf

# The native tree is needed by the ARM build too: it holds the host tools.
cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DHSD_SANITIZE=ON -DHSD_BUILD_FUZZERS=ON >/dev/null
cmake --build "$native" -j "$jobs"

status=0
if [ $do_native = 1 ]; then
  # The browser tests' drivers (playwright-core and puppeteer-core from npm,
  # versions locked).
  bash tools/e2e/install.sh "$native/e2e"
  echo "== native tests (ASan + UBSan)"
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    ctest --test-dir "$native" -j "$jobs" --output-on-failure "$@" || status=1
fi

if [ $do_arm = 1 ]; then
  cmake -S . -B "$arm" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/armhf-toolchain.cmake" \
    -DHSD_HOST_TOOLS_DIR="$native" >/dev/null
  cmake --build "$arm" -j "$jobs"
  # qemu-user on a 64-bit host hides 32-bit file offsets (the host kernel
  # forces large-file mode), so the objects themselves are checked.
  echo "== armhf large-file check"
  bash scripts/check-lfs.sh "$arm" || status=1
  echo "== armhf tests (qemu-arm-static)"
  ctest --test-dir "$arm" -j "$jobs" --output-on-failure "$@" || status=1
fi
exit $status
