#!/usr/bin/env bash
# The demo (tools/web/demo-run.sh) from a build tree, stopped as a person or
# a service manager stops it:
#   - SIGTERM, SIGINT or SIGHUP to the demo's pid (not its group) ends it
#     within a few seconds, with nothing of it left running, its port closed
#     and its own state folder removed;
#   - SIGKILL to the demo's pid takes everything inside with it;
#   - a port where another program listens already: a clear message, a
#     non-zero exit and no "up" line; scripts/demo.sh says so before it
#     installs or builds anything;
#   - a state folder given again: the earlier run's "ready" and
#     "lighttpd.pid" are gone from the start (with scripts/demo.sh too,
#     before anything is built); the new ones are there when the demo says
#     it is up, "ready" with the new address, "lighttpd.pid" with the pid of
#     this demo's web server (stopped by it, the web server answers nothing
#     until it goes on), and both are gone once the demo has ended;
#     a rules file there is named at the start, with its lines; after its
#     banner the demo shows this run's journal lines only, and the journal
#     marks where each run begins.
#
#   demo_run_test.sh BUILD_DIR
#
# The demo's processes are found by a marker in their environment (every
# process of the demo inherits it), never by name. Exit 77 (skipped) where
# lighttpd, jquery or namespaces are not to be had.
#
# Time: the demo promises to stop within a few seconds of the signal (the
# isolated runner kills what is left 5 s after passing it on); the test
# allows STOP_BOUND seconds for that, room for a busy machine where every
# step of the stop (each a new process) waits for a processor. Coming up has
# no promised bound; UP_BOUND only keeps a demo that never comes up from
# holding the test.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: demo_run_test.sh BUILD_DIR}" && pwd)

skip() { echo "SKIPPED: $*"; exit 77; }
command -v lighttpd >/dev/null || skip "no lighttpd"
command -v setpriv >/dev/null || skip "no setpriv"
# The system's python3 where there is one, as the demo takes it (a version
# manager's shim costs seconds per call on a busy machine).
python=python3
[ ! -x /usr/bin/python3 ] || python=/usr/bin/python3
command -v "$python" >/dev/null || skip "no python3"
[ -f /usr/share/javascript/jquery/jquery.js ] || skip "no libjs-jquery"
id www-data >/dev/null 2>&1 || skip "no user www-data"
"$root/tools/run-isolated" true 2>/dev/null || skip "namespaces cannot be made here"

STOP_BOUND=20
UP_BOUND=120

work=$(mktemp -d)
marker=HSD_DEMO_TEST_MARK=demo-run-test-$$
failures=0
passed=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Pids of the processes that carry this test's marker: one grep over every
# process's environment (a process that ends meanwhile is skipped).
marked() {
  grep -lzxF -- "$marker" /proc/[0-9]*/environ 2>/dev/null | sed -n 's|^/proc/\([0-9]*\)/environ$|\1|p' | grep -vx "$$"
}

free_port() {
  "$python" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Whether the page at address $1 comes within $2 seconds.
fetches() {
  "$python" -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1], timeout=float(sys.argv[2])).read()' \
    "$1" "$2" 2>/dev/null
}

# Starts the demo in its own session with the marker; sets demo (pid),
# port, tmp (the folder where the demo makes its state folder) and log.
start_demo() {
  port=$(free_port)
  tmp=$work/tmp-$1
  log=$work/demo-$1.log
  mkdir -p "$tmp"
  env "$marker" TMPDIR="$tmp" HSD_DEMO_PORT="$port" HSD_DEMO_PASSWORD=pw \
    setsid bash "$root/tools/web/demo-run.sh" "$build" > "$log" 2>&1 < /dev/null &
  demo=$!
  log_shows 'zuFiles demo is up'
}

# Waits up to UP_BOUND seconds, while the demo runs, for a line of its log
# that matches PATTERN (with grep's OPTIONs, e.g. -xF); status 0 once there
# is one.
log_shows() {
  local deadline=$((SECONDS + UP_BOUND))
  while [ $SECONDS -lt $deadline ]; do
    grep -q "${@:2}" -- "$1" "$log" && return 0
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.1
  done
  grep -q "${@:2}" -- "$1" "$log"
}

# Waits up to STOP_BOUND seconds for the demo's pid, every process of the
# demo and its port to be gone (what is inside the namespaces ends a moment
# after the demo's pid, as the kernel takes the namespace down); then checks
# what is left.
expect_all_gone() {
  local what=$1 left deadline=$((SECONDS + STOP_BOUND))
  while [ $SECONDS -lt $deadline ]; do
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$demo" 2>/dev/null; then
    fail "$what: the demo still runs ${STOP_BOUND}s later"
    kill -KILL "$demo" 2>/dev/null
  fi
  while [ $SECONDS -lt $deadline ]; do
    [ -z "$(marked)" ] && ! answers "$port" && break
    sleep 0.1
  done
  left=$(marked)
  if [ -n "$left" ]; then
    fail "$what: processes of the demo are left: $(ps -o pid=,args= -p "$(echo $left | tr ' ' ,)" | tr '\n' ';')"
    kill -KILL $left 2>/dev/null
  fi
  if answers "$port"; then
    fail "$what: port $port still answers"
  fi
}

for sig in TERM INT HUP; do
  if ! start_demo "$sig"; then
    fail "SIG$sig: the demo did not come up: $(cat "$log")"
    kill -KILL "$demo" 2>/dev/null
    continue
  fi
  answers "$port" || fail "SIG$sig: the demo said it is up, but port $port does not answer"
  [ -n "$(ls -A "$tmp")" ] || fail "SIG$sig: the demo made no state folder in TMPDIR"
  before=$failures
  kill -s "$sig" "$demo"
  expect_all_gone "SIG$sig"
  wait "$demo"
  rc=$?
  [ $rc = 0 ] || fail "SIG$sig: the demo's exit status is $rc, not 0"
  [ -z "$(ls -A "$tmp")" ] || fail "SIG$sig: the state folder is left: $(ls -A "$tmp")"
  grep -q 'demo: stopping' "$log" || fail "SIG$sig: no stop message: $(cat "$log")"
  [ $failures = "$before" ] && passed=$((passed + 1))
done

# Killed outright: the isolated runner and everything inside die with it.
if start_demo KILL; then
  before=$failures
  kill -KILL "$demo"
  expect_all_gone SIGKILL
  wait "$demo" 2>/dev/null
  [ $failures = "$before" ] && passed=$((passed + 1))
else
  fail "SIGKILL: the demo did not come up: $(cat "$log")"
  kill -KILL "$demo" 2>/dev/null
fi

# One state folder given to three runs in turn, each stopped by another
# signal. Each run finds there a "ready" (as a SIGKILL leaves it) that must
# not stand for its own: once the demo has started its launcher, a "ready"
# there holds the new address, and it is there once the demo says that it
# is up. The rules file left there (rules the start does not call on)
# is named before the launcher's output, with its lines. After the banner
# (from its "Password:" line on) the demo shows this run's journal lines,
# and no earlier run's. Once the demo has ended, its "ready" is gone (with a
# state folder of the demo's own, the whole folder is: see above). In the
# end the journal holds each run's start mark, in order, before the
# daemon's start of that run.
state=$work/state
mkdir -p "$state/run"
printf 'LinkDevice appStatus=-14200\n\nUnlinkDevice delay=5000\n' > "$state/run/rules"
journal=$state/run/hsd.journal
ports=""
for sig in TERM INT HUP; do
  what="reused state, run stopped by SIG$sig"
  echo "http://127.0.0.1:1/zuFiles/index.html" > "$state/run/ready"
  # An earlier run's web server pid, taken by another process since.
  echo "$$" > "$state/run/lighttpd.pid"
  earlier=$(stat -c %s "$journal" 2>/dev/null || echo 0)
  head -c "$earlier" "$journal" 2>/dev/null | sed 's/^/hsd | /' > "$work/earlier"
  port=$(free_port)
  ports="$ports $port"
  log=$work/demo-reused-$sig.log
  env "$marker" HSD_DEMO_STATE="$state" HSD_DEMO_PORT="$port" HSD_DEMO_PASSWORD=pw \
    setsid bash "$root/tools/web/demo-run.sh" "$build" > "$log" 2>&1 < /dev/null &
  demo=$!
  before=$failures
  log_shows '^== StartHSD'
  # From here on a ready is either absent or this run's (written as the
  # demo comes up; renamed into place, so never read half written).
  address="http://127.0.0.1:$port/zuFiles/index.html"
  if [ -e "$state/run/ready" ] && [ "$(cat "$state/run/ready" 2>/dev/null || echo "$address")" != "$address" ]; then
    fail "$what: the earlier run's ready is still there after the launcher started"
  fi
  [ "$(cat "$state/run/lighttpd.pid" 2>/dev/null)" != "$$" ] ||
    fail "$what: the earlier run's lighttpd.pid is still there after the launcher started"
  # What the demo said before the launcher's output.
  said=$(awk '/^== StartHSD/ { exit } { print }' "$log")
  { grep -qF "rules file $state/run/rules is in force" <<<"$said" &&
    grep -qx ' *LinkDevice appStatus=-14200' <<<"$said" &&
    grep -qx ' *UnlinkDevice delay=5000' <<<"$said"; } ||
    fail "$what: the rules file and its lines are not named at the start: $(cat "$log")"
  if log_shows 'zuFiles demo is up'; then
    # Written before the demo says that it is up.
    [ "$(cat "$state/run/ready" 2>&1)" = "$address" ] ||
      fail "$what: ready does not hold the new address when the demo says it is up: $(cat "$state/run/ready" 2>&1)"
    # This demo's web server: held, it answers nothing; let go, it answers.
    server=$(cat "$state/run/lighttpd.pid" 2>&1)
    if [ "$(cat "/proc/$server/comm" 2>/dev/null)" != lighttpd ] || ! marked | grep -qx "$server"; then
      fail "$what: lighttpd.pid does not hold this demo's web server when the demo says it is up: $server"
    else
      kill -STOP "$server"
      ! fetches "$address" 1 || fail "$what: the web server answered while it was stopped"
      fetches "$address" 60 &
      fetching=$!
      kill -CONT "$server"
      wait "$fetching" || fail "$what: the web server did not answer once it went on"
    fi
    # Nothing calls the daemon once the demo is up: the journal's last line
    # is the last one to be shown.
    log_shows "hsd | $(tail -n 1 "$journal")" -xF
    shown=$(sed -n '/^ *Password: /,$p' "$log" | grep '^hsd | ')
    if grep -qxFf "$work/earlier" <<<"$shown"; then
      fail "$what: an earlier run's journal lines follow the banner: $(grep -xFf "$work/earlier" <<<"$shown" | head -n 3)"
    elif [ "$shown" != "$(tail -c +$((earlier + 1)) "$journal" | sed 's/^/hsd | /')" ]; then
      fail "$what: the banner is not followed by this run's journal lines alone: $(cat "$log")"
    fi
  else
    fail "$what: the demo did not come up: $(cat "$log")"
  fi
  kill -s "$sig" "$demo" 2>/dev/null
  expect_all_gone "$what"
  wait "$demo" 2>/dev/null
  [ ! -e "$state/run/ready" ] || fail "$what: ready is still there after the demo ended"
  [ ! -e "$state/run/lighttpd.pid" ] || fail "$what: lighttpd.pid is still there after the demo ended"
  [ $failures = "$before" ] && passed=$((passed + 1))
done
# The marks, each with its run's port, and the daemon's starts, in the
# journal's order.
order=$(awk '$2 == "demo-start" { print "mark", $3 } $2 == "start" { print "start" }' "$journal" 2>/dev/null | tr '\n' ' ')
expected=$(for p in $ports; do printf 'mark port=%s start ' "$p"; done)
before=$failures
[ "$order" = "$expected" ] ||
  fail "reused state: the journal's run marks and daemon starts are \"$order\", not \"$expected\""
bad=$(awk '$2 == "demo-start"' "$journal" 2>/dev/null |
  grep -vE '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z demo-start port=[0-9]+$')
[ -z "$bad" ] || fail "reused state: run marks not in the journal's style: $bad"
[ $failures = "$before" ] && passed=$((passed + 1))

# A port that another program listens on, before the demo starts: refused
# at once, nothing started.
port=$(free_port)
"$python" - "$port" "$work/listener-ready" <<'PY' &
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen()
open(sys.argv[2], "w").close()
time.sleep(300)
PY
listener=$!
deadline=$((SECONDS + UP_BOUND))
while [ ! -e "$work/listener-ready" ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
log=$work/demo-taken.log
env "$marker" HSD_DEMO_PORT="$port" HSD_DEMO_PASSWORD=pw \
  timeout 60 bash "$root/tools/web/demo-run.sh" "$build" > "$log" 2>&1 < /dev/null
rc=$?
before=$failures
[ $rc != 0 ] && [ $rc != 124 ] || fail "taken port: exit status $rc"
grep -q "port $port on 127.0.0.1 is already in use" "$log" || fail "taken port: no clear message: $(cat "$log")"
! grep -q 'demo is up' "$log" || fail "taken port: the demo said it is up: $(cat "$log")"
[ -z "$(marked)" ] || fail "taken port: processes of the demo are left"
[ $failures = "$before" ] && passed=$((passed + 1))

# The same through scripts/demo.sh: refused before anything is installed or
# built (a fresh clone would otherwise build for minutes first). Stand-ins
# for the installer and the build tools note any call.
stubs=$work/stubs
mkdir -p "$stubs"
for t in cmake apt-get dpkg-query; do
  printf '#!/bin/sh\necho "%s $*" >> "%s"\nexit 1\n' "$t" "$work/stub-calls" > "$stubs/$t"
  chmod +x "$stubs/$t"
done
log=$work/demo-sh-taken.log
echo "http://127.0.0.1:1/zuFiles/index.html" > "$state/run/ready"
echo "$$" > "$state/run/lighttpd.pid"
env "$marker" PATH="$stubs:$PATH" HSD_DEMO_PORT="$port" HSD_DEMO_STATE="$state" \
  timeout 60 bash "$root/scripts/demo.sh" > "$log" 2>&1 < /dev/null
rc=$?
before=$failures
[ ! -e "$state/run/ready" ] || fail "demo.sh, reused state: the earlier run's ready is still there"
[ ! -e "$state/run/lighttpd.pid" ] || fail "demo.sh, reused state: the earlier run's lighttpd.pid is still there"
[ $rc = 1 ] || fail "demo.sh, taken port: exit status $rc, not 1: $(cat "$log")"
grep -q "port $port on 127.0.0.1 is already in use" "$log" || fail "demo.sh, taken port: no clear message: $(cat "$log")"
[ ! -e "$work/stub-calls" ] || fail "demo.sh, taken port: went on to install or build: $(cat "$work/stub-calls")"
[ -z "$(marked)" ] || fail "demo.sh, taken port: processes of the demo are left"
[ $failures = "$before" ] && passed=$((passed + 1))
kill "$listener" 2>/dev/null
wait "$listener" 2>/dev/null

rm -rf "$work"
echo "$passed passed, $failures failed"
[ $failures = 0 ]
