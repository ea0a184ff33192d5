#!/usr/bin/env bash
# Benchmark (not a test): a signed-in zuFiles page request end to end beside
# a minimal C program making the same single socket exchange, both against a
# lean responder with a canned reply (see cgi_bench.py); then the stripped
# sizes of both programs for 32-bit ARM.
#
#   cgi_bench.sh [BUILD_DIR] [RUNS]      (defaults: build/demo, 200)
#
# BUILD_DIR: a plain Release build (scripts/demo.sh makes build/demo), the
# shipped form. The ARM sizes come from the Release build in
# HSD_BENCH_ARM_BUILD (default build/armhf, which scripts/test.sh makes);
# when that folder holds no Release build, build/armhf-bench is configured
# and built (with BUILD_DIR's host tools). HSD_BENCH_ARM=0 skips the sizes.
# Runs inside the isolated runner, as the programs' socket paths are fixed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build/demo}" && pwd)
runs=${2:-200}
cgi=$build/apps/web_front_end/zuFiles.cgi
standin=$build/tools/hsd_standin/hsd-standin
for f in "$cgi" "$standin"; do
  [ -x "$f" ] || { echo "cgi_bench: $f is missing: build first" >&2; exit 1; }
done
if ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt"; then
  echo "cgi_bench: note: $build is not a Release build: not the shipped form" >&2
fi
out=$build/bench
mkdir -p "$out"
# 64-bit file offsets, like every unit of the project.
for p in min_exchange run_measure lean_hsd; do
  cc -O2 -Wall -D_FILE_OFFSET_BITS=64 -o "$out/$p" "$here/$p.c"
done
"$root/tools/run-isolated" -- python3 "$here/cgi_bench.py" \
  "$standin" "$out/lean_hsd" "$cgi" "$out/min_exchange" "$out/run_measure" "$runs"

[ "${HSD_BENCH_ARM:-1}" = 0 ] && exit 0
arm=${HSD_BENCH_ARM_BUILD:-$root/build/armhf}
if ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$arm/CMakeCache.txt" 2>/dev/null; then
  arm=$root/build/armhf-bench
  if ! command -v arm-linux-gnueabihf-g++ >/dev/null; then
    echo "cgi_bench: no ARM cross compiler (HSD_WANT_ARM=1 bash scripts/deps.sh): no ARM sizes" >&2
    exit 0
  fi
  cmake -S "$root" -B "$arm" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/armhf-toolchain.cmake" \
    -DHSD_HOST_TOOLS_DIR="$build" -DHSD_BUILD_TESTS=OFF -DHSD_BUILD_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$arm" -j "$(nproc)" --target zuFiles StartHSD >/dev/null
echo "armhf Release build ($arm), stripped sizes:"
for f in apps/web_front_end/zuFiles.cgi apps/daemon_launcher/StartHSD; do
  arm-linux-gnueabihf-strip -o "$out/armhf-stripped" "$arm/$f"
  needed=$(arm-linux-gnueabihf-readelf -d "$out/armhf-stripped" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
  printf '  %-16s %9d bytes  shared libraries: %s\n' "$(basename "$f")" \
    "$(stat -c %s "$out/armhf-stripped")" "${needed:-none}"
  rm -f "$out/armhf-stripped"
done
