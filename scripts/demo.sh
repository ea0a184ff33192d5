#!/usr/bin/env bash
# The app's main job on this machine: the NAS pieces for real, in a browser.
# Installs what it needs, builds the launcher, the web front end and the
# daemon stand-in, then runs them as on the NAS inside private namespaces
# (tools/web/demo-run.sh): the launcher starts the daemon, lighttpd serves the
# app's pages and its CGI on 127.0.0.1. Ctrl-C, or SIGINT, SIGTERM or SIGHUP
# to this script's pid (e.g. "kill PID"), stops everything.
#
#   HSD_DEMO_PORT=8080 HSD_DEMO_USER=demo HSD_DEMO_PASSWORD=... bash scripts/demo.sh
# (all optional; without a password a random one is made and printed)
#
#   ZUFILES_SERVICE_SITE=https://cloud.example.org bash scripts/demo.sh
# builds the web front end with that service web site (scheme and host) for
# the signed-in page's "Download", "Privacy Policy" and "Terms of service"
# links; it stays in build/demo until given again. Without it the build's
# setting stands, a placeholder by default.
set -euo pipefail
# A state folder named relative to where the demo was started.
if [ -n "${HSD_DEMO_STATE:-}" ]; then
  HSD_DEMO_STATE=$(realpath -m -- "$HSD_DEMO_STATE")
  export HSD_DEMO_STATE
  # An earlier run's "ready" and "lighttpd.pid" would stand for this run's
  # while it builds.
  rm -f -- "$HSD_DEMO_STATE/run/ready" "$HSD_DEMO_STATE/run/lighttpd.pid"
fi
cd "$(dirname "$0")/.."
# A port that another program listens on ends the demo at once, not after
# minutes of installing and building (demo-run.sh looks again before its web
# server starts: the port may be taken meanwhile).
bash tools/web/demo-run.sh --check-port
HSD_WANT_ARM=0 HSD_WANT_WEB=1 bash scripts/deps.sh
site=()
if [ -n "${ZUFILES_SERVICE_SITE:-}" ]; then
  site=(-DZUFILES_SERVICE_SITE="$ZUFILES_SERVICE_SITE")
fi
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DHSD_BUILD_TESTS=OFF "${site[@]}" >/dev/null
cmake --build build/demo -j "$(nproc)" --target StartHSD zuFiles hsd-standin
exec bash tools/web/demo-run.sh build/demo
