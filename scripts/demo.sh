#!/usr/bin/env bash
# The app's main job on this machine. For now it builds the programs.
set -euo pipefail
cd "$(dirname "$0")/.."
HSD_WANT_ARM=0 bash scripts/deps.sh
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHSD_BUILD_TESTS=OFF >/dev/null
cmake --build build/demo -j "$(nproc)"
