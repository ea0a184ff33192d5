#!/usr/bin/env bash
# The demo (tools/web/demo-run.sh) from a build tree, stopped as a person or
# a service manager stops it:
#   - SIGTERM, SIGINT or SIGHUP to the demo's pid (not its group) ends it
#     within a few seconds, with nothing of it left running, its port closed
#     and its own state folder removed;
#   - SIGKILL to the demo's pid takes everything inside with it;
#   - a port where another program listens already: a clear message, a
#     non-zero exit and no "up" line.
#
#   demo_run_test.sh BUILD_DIR
#
# The demo's processes are found by a marker in their environment (every
# process of the demo inherits it), never by name. Exit 77 (skipped) where
# lighttpd, jquery or namespaces are not to be had.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: demo_run_test.sh BUILD_DIR}" && pwd)

skip() { echo "SKIPPED: $*"; exit 77; }
command -v lighttpd >/dev/null || skip "no lighttpd"
command -v setpriv >/dev/null || skip "no setpriv"
command -v python3 >/dev/null || skip "no python3"
[ -f /usr/share/javascript/jquery/jquery.js ] || skip "no libjs-jquery"
id www-data >/dev/null 2>&1 || skip "no user www-data"
"$root/tools/run-isolated" true 2>/dev/null || skip "namespaces cannot be made here"

work=$(mktemp -d)
marker=HSD_DEMO_TEST_MARK=demo-run-test-$$
failures=0
passed=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Pids of the processes that carry this test's marker.
marked() {
  local f pid
  for f in /proc/[0-9]*/environ; do
    pid=${f#/proc/}
    pid=${pid%/environ}
    [ "$pid" = $$ ] && continue
    if tr '\0' '\n' 2>/dev/null < "$f" | grep -qxF -- "$marker"; then
      echo "$pid"
    fi
  done
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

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
  for _ in $(seq 300); do
    grep -q 'zuFiles demo is up' "$log" && return 0
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}

# Waits up to SECONDS for the demo's pid to end; then checks what is left.
expect_all_gone() {
  local what=$1 seconds=$2 left
  for _ in $(seq $((seconds * 10))); do
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$demo" 2>/dev/null; then
    fail "$what: the demo still runs ${seconds}s later"
    kill -KILL "$demo" 2>/dev/null
  fi
  sleep 0.3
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
  expect_all_gone "SIG$sig" 5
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
  expect_all_gone SIGKILL 3
  wait "$demo" 2>/dev/null
  [ $failures = "$before" ] && passed=$((passed + 1))
else
  fail "SIGKILL: the demo did not come up: $(cat "$log")"
  kill -KILL "$demo" 2>/dev/null
fi

# A port that another program listens on, before the demo starts: refused
# at once, nothing started.
port=$(free_port)
python3 - "$port" "$work/listener-ready" <<'PY' &
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen()
open(sys.argv[2], "w").close()
time.sleep(60)
PY
listener=$!
for _ in $(seq 50); do [ -e "$work/listener-ready" ] && break; sleep 0.1; done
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
kill "$listener" 2>/dev/null
wait "$listener" 2>/dev/null

rm -rf "$work"
echo "$passed passed, $failures failed"
[ $failures = 0 ]
