#!/usr/bin/env bash
# The app's main job on this machine: the NAS pieces for real, in a browser.
# Installs what it needs, builds the launcher, the web front end and the
# daemon stand-in, then runs them as on the NAS inside private namespaces
# (tools/web/demo-run.sh): the launcher starts the daemon, lighttpd serves the
# app's pages and its CGI on 127.0.0.1. Ctrl-C stops everything.
#
#   HSD_DEMO_PORT=8080 HSD_DEMO_USER=demo HSD_DEMO_PASSWORD=... bash scripts/demo.sh
# (all optional; without a password a random one is made and printed)
set -euo pipefail
cd "$(dirname "$0")/.."
HSD_WANT_ARM=0 HSD_WANT_WEB=1 bash scripts/deps.sh
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHSD_BUILD_TESTS=OFF >/dev/null
cmake --build build/demo -j "$(nproc)" --target StartHSD zuFiles hsd-standin
exec bash tools/web/demo-run.sh build/demo
