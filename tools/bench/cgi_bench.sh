#!/usr/bin/env bash
# Benchmark (not a test): a zuFiles page request end to end against the daemon
# stand-in beside a minimal C program making the same socket exchange.
#
#   cgi_bench.sh [BUILD_DIR] [RUNS]      (defaults: build/demo, 200)
#
# Use a build without sanitizers (scripts/demo.sh makes build/demo). Runs
# inside the isolated runner, as the programs' socket paths are fixed.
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
out=$build/bench
mkdir -p "$out"
# 64-bit file offsets, like every unit of the project.
cc -O2 -Wall -D_FILE_OFFSET_BITS=64 -o "$out/min_exchange" "$here/min_exchange.c"
cc -O2 -Wall -D_FILE_OFFSET_BITS=64 -o "$out/run_measure" "$here/run_measure.c"
"$root/tools/run-isolated" -- python3 "$here/cgi_bench.py" \
  "$standin" "$cgi" "$out/min_exchange" "$out/run_measure" "$runs"
