#!/usr/bin/env bash
# Runs the unchanged launcher StartHSD in private namespaces (tools/run-isolated:
# fresh /tmp and /mnt, the link "/usr/bin/StartHSD" added on an overlay) with
# the daemon stand-in hsd-standin installed as the app folder's bin/hsd, and
# checks what the launcher prints, creates and starts. The harness of the
# program tests (tools/test_support/program_test.sh) runs the scenarios.
#
#   start_hsd_test.sh CASE LAUNCHER STANDIN
#
# CASE: normal | already-running | link-table | data-folder-blocked |
#       closed-stdout | ready-at-once | missing-daemon | silent-running-daemon |
#       silent-started-daemon | stopped-running-daemon | stopped-started-daemon |
#       killed-while-waiting
# Exit status: 0 passed, 1 failed, 77 skipped (no namespaces, or the
# programs' architecture cannot run here).
set -u

. "$(dirname "${BASH_SOURCE[0]}")/../../../tools/test_support/program_test.sh"

if [ "${1:-}" != --inside ]; then
  [ $# = 3 ] || { echo "usage: $0 CASE LAUNCHER STANDIN" >&2; exit 2; }
  export TEST_CASE=$1 LAUNCHER=$2 STANDIN=$3
  [ -x "$LAUNCHER" ] || { echo "FAIL: $LAUNCHER is missing (not built?)"; exit 1; }
  pt_require_runnable "$STANDIN"
fi

export ROW=${ROW:-}
fail() { echo "FAIL [$TEST_CASE${ROW:+, $ROW}]: $*"; exit 1; }

# Runs one scenario function inside the runner; extra runner options first.
isolated() {
  local opts=()
  while [ "$1" != -- ]; do opts+=("$1"); shift; done
  shift
  pt_isolated "${opts[@]}" -- bash "$0" --inside "$@"
}

# ---- helpers used inside the namespaces ----

WAIT_LINE="Still waiting for HSD to be ready..."

# Installs the stand-in as an app folder's daemon program (a real file at
# that path, as on the NAS).
install_daemon() {
  mkdir -p "$(dirname "$1")"
  touch "$1"
  mount --bind "$STANDIN" "$1" || fail "cannot bind the stand-in to $1"
}

# run_launcher PROGRAM: runs it with standard output through a pipe into
# /tmp/out and standard error into /tmp/err; fails unless it exits with 0.
run_launcher() {
  "$1" 2>/tmp/err 3<&- | cat >/tmp/out
  local rc=${PIPESTATUS[0]}
  [ "$rc" = 0 ] || fail "the launcher exited with $rc; output: $(cat /tmp/out)"
}

# stamp_lines FILE: copies standard input to FILE and writes the time at
# which each line arrived (microseconds since the epoch) as the line of the
# same number in FILE.times.
stamp_lines() {
  local line
  while IFS= read -r line; do
    echo "${EPOCHREALTIME/[.,]/}" >&3
    printf '%s\n' "$line"
  done >"$1" 3>"$1.times"
  # A last text without a line end.
  printf '%s' "$line" >>"$1"
}

# run_launcher_within SECONDS PROGRAM: run_launcher, but the launcher is
# killed after SECONDS and that fails (a hang must not block the test); the
# lines' arrival times go to /tmp/out.times (stamp_lines).
run_launcher_within() {
  timeout -k 2 "$1" "$2" 2>/tmp/err 3<&- | stamp_lines /tmp/out
  local rc=${PIPESTATUS[0]}
  [ "$rc" != 124 ] && [ "$rc" != 137 ] ||
    fail "the launcher did not end within $1 s; output: $(cat -A /tmp/out)"
  [ "$rc" = 0 ] || fail "the launcher exited with $rc; output: $(cat /tmp/out)"
}

# expect_output PREFIX SUFFIX MIN MAX: /tmp/out is PREFIX, then between MIN
# and MAX waiting lines, then SUFFIX (texts with \n escapes).
expect_output() {
  local n
  n=$(grep -c -x -F "$WAIT_LINE" /tmp/out)
  [ "$n" -ge "$3" ] && [ "$n" -le "$4" ] ||
    fail "$n waiting lines, expected $3..$4; output: $(cat /tmp/out)"
  { printf '%b' "$1"; for ((i = 0; i < n; i++)); do echo "$WAIT_LINE"; done; printf '%b' "$2"; } >/tmp/expected
  cmp -s /tmp/expected /tmp/out ||
    fail "output differs:$(diff <(cat -A /tmp/expected) <(cat -A /tmp/out))"
}

# The 25 s wait, what a request may take beyond it, and room for a slow
# (emulated, sanitized) run on a busy machine: a launcher still running then
# hangs.
SILENT_LIMIT=60
# The longest a wait may take from "start" to the time-out: the deadline, a
# pause and a last request of at least 1 s past it, and room for a slow run.
WAIT_BOUND_S=35
# How late a line may arrive through the pipe, or a pause end, on a busy
# machine: the time checks below allow for it.
SLACK_US=500000

# check_wait_times: the timing of a wait that timed out, from the arrival
# times of the lines of /tmp/out (stamp_lines). What the launcher has
# printed leaves it when a request starts (before its child is forked) and
# when it exits, so "start" arrives as the first request starts, each
# waiting line as the next request starts, and the last one with the
# time-out line as the launcher ends. The number of requests depends on how
# long each takes; what holds is: requests start at least the 1 s pause
# apart; the one before the last failed before the 25 s deadline (counted
# from "start"), so the last starts less than a pause past it; the last
# failed at or past the deadline; and the wait ends in bounded time.
check_wait_times() {
  local lines times i first n
  mapfile -t lines </tmp/out
  mapfile -t times </tmp/out.times
  for ((i = 0; i < ${#lines[@]}; i++)); do
    [ "${lines[i]}" = start ] && break
  done
  first=$i
  n=$(grep -c -x -F "$WAIT_LINE" /tmp/out)
  # starts[k]: when request k+1 started; end: when the launcher ended.
  local starts=("${times[@]:first:n}") end=${times[first + n + 1]} t0=${times[first]}
  local timeline
  timeline=$(paste -d' ' /tmp/out.times /tmp/out |
    awk -v t0="$t0" '{ $1 = sprintf("%+.3f s", ($1 - t0) / 1e6); print }')
  for ((i = 1; i < n; i++)); do
    [ $((starts[i] - starts[i - 1])) -ge $((1000000 - SLACK_US)) ] ||
      fail "requests $i and $((i + 1)) started less than the pause apart:"$'\n'"$timeline"
  done
  if [ "$n" -ge 2 ]; then
    [ $((starts[n - 1] - t0)) -lt $((26000000 + SLACK_US)) ] ||
      fail "the request before the last failed past the deadline:"$'\n'"$timeline"
  fi
  [ $((end - t0)) -ge $((25000000 - SLACK_US)) ] ||
    fail "the wait ended before the deadline:"$'\n'"$timeline"
  [ $((end - t0)) -le $((WAIT_BOUND_S * 1000000)) ] ||
    fail "the wait took longer than $WAIT_BOUND_S s:"$'\n'"$timeline"
}

# The journal line that the stand-in wrote when it started.
start_line() {
  grep -m1 ' start pid=' "$1" 2>/dev/null
}

# stop_accepting PID SOCKET: the daemon PID stops (SIGSTOP) and its listening
# queue at SOCKET fills, as after many callers gave up on it: a connect there
# waits, and nothing is accepted until the daemon goes on (SIGCONT).
FILL_QUEUE=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../../tools/test_support" && pwd)/fill_socket_queue.py
stop_accepting() {
  local py=python3
  [ ! -x /usr/bin/python3 ] || py=/usr/bin/python3
  kill -STOP "$1" || fail "cannot stop the daemon $1"
  "$py" "$FILL_QUEUE" "$2" >/tmp/fill || fail "$(cat /tmp/fill)"
}

# ---- scenarios (inside) ----

# Normal start from /mnt/app: the stand-in listens only after 1.5 s and
# answers the first request it gets with a failure, so the launcher waits
# at least once however fast or slow it runs.
inside_normal() {
  install_daemon /mnt/app/bin/hsd
  mkdir -p /mnt/app/bin && touch /mnt/app/bin/StartHSD
  mount --bind "$LAUNCHER" /mnt/app/bin/StartHSD
  echo stdin-of-the-launcher >/tmp/stdin
  echo 'GetSystemState appStatus=-1 times=1' >/tmp/rules
  export HSD_STANDIN_START_DELAY_MS=1500 LAUNCHER_TEST_MARK="kept as it is" HSD_STANDIN_RULES=/tmp/rules
  umask 077
  env -0 | grep -z -v '^_=' | sort -z >/tmp/env.expected
  # The launcher gets descriptors 3, 4, 9 and 10 to 1999: the daemon keeps 3
  # and loses every one above. So many that the child's listing of its own
  # descriptors takes more than one directory read.
  # (Opened in a subshell that becomes the launcher; 255 is bash's own.)
  (
    ulimit -n 4096
    for ((fd = 10; fd < 2000; fd++)); do
      [ $fd = 255 ] || eval "exec $fd</tmp/stdin"
    done
    exec /usr/bin/StartHSD </tmp/stdin 3</tmp/stdin 4</tmp/stdin 9>/tmp/extra 2>/tmp/err
  ) | cat >/tmp/out
  local rc=${PIPESTATUS[0]}
  [ "$rc" = 0 ] || fail "the launcher exited with $rc"
  expect_output \
    'WorkingDirectory = /mnt/app\nStartHSD Enter\nCheck hsd instance not present.Launching hsd process, appDataPath="/mnt/app/temp/SyncAgent"\nstart\n' \
    'HSD is ready!\nStartHSD Leave\n' 1 25
  [ ! -s /tmp/err ] || fail "standard error: $(cat /tmp/err)"

  [ "$(stat -c %a /mnt/app/temp/SyncAgent)" = 755 ] || fail "data folder mode $(stat -c %a /mnt/app/temp/SyncAgent)"
  [ "$(stat -c %a /mnt/app/temp)" = 700 ] || fail "parent folder mode $(stat -c %a /mnt/app/temp), expected the umask's 700"

  local line pid
  line=$(start_line /mnt/app/temp/SyncAgent/hsd-standin.journal) || fail "the stand-in did not start"
  case "$line" in
    *' args=["/mnt/app/bin/hsd", "/mnt/app/temp/SyncAgent", "", "0"] '*) ;;
    *) fail "daemon arguments: $line" ;;
  esac
  [ "${line##* cwd=\"/*\" }" = "fd0=/tmp/stdin fd1=/dev/null fd2=/dev/null fd3=/tmp/stdin" ] ||
    fail "daemon descriptors: $line"
  pid=$(sed 's/.* start pid=\([0-9]*\) .*/\1/' <<<"$line")
  grep -z -v '^_=' /proc/$pid/environ | sort -z >/tmp/env.daemon
  cmp -s /tmp/env.expected /tmp/env.daemon ||
    fail "daemon environment differs:$(diff <(tr '\0' '\n' </tmp/env.expected) <(tr '\0' '\n' </tmp/env.daemon))"

  # The launcher has exited; the daemon runs on and still answers.
  local state
  state=$(awk '{print $3}' /proc/$pid/stat 2>/dev/null)
  [ -n "$state" ] && [ "$state" != Z ] || fail "the daemon is gone after the launcher exited"
  run_launcher /usr/bin/StartHSD
  grep -q '^Check hsd instance not present.HSD is already present!$' /tmp/out ||
    fail "a second launch did not find the daemon: $(cat /tmp/out)"
}

# Started with standard output closed: the child's "/dev/null" comes out as
# descriptor 1 and must stay there for the daemon.
inside_closed_stdout() {
  install_daemon /mnt/app/bin/hsd
  echo stdin-of-the-launcher >/tmp/stdin
  "$LAUNCHER" </tmp/stdin 2>/tmp/err 3<&- >&-
  local rc=$? line
  [ $rc = 0 ] || fail "the launcher exited with $rc"
  line=$(start_line /mnt/app/temp/SyncAgent/hsd-standin.journal) || fail "the stand-in did not start"
  [ "${line##* cwd=\"/*\" }" = "fd0=/tmp/stdin fd1=/dev/null fd2=/dev/null" ] ||
    fail "daemon descriptors: $line"
}

# A daemon already answers: the launcher refuses, creates and starts nothing.
inside_already_running() {
  HSD_STANDIN_JOURNAL=/tmp/running.journal pt_start_standin /tmp/ready
  install_daemon /mnt/app/bin/hsd
  export HSD_STANDIN_JOURNAL=/tmp/launched.journal
  run_launcher "$LAUNCHER"
  expect_output \
    'WorkingDirectory = /mnt/app\nStartHSD Enter\nCheck hsd instance not present.HSD is already present!\nAn active HSD detected. Please kill the HSD first\nFail to start HSD\nStartHSD Leave\n' '' 0 0
  sleep 0.5
  [ ! -e /mnt/app/temp ] || fail "the data folder was created"
  [ ! -e /tmp/launched.journal ] || fail "a daemon was started: $(cat /tmp/launched.journal)"
  [ "$(grep -c ' call GetSystemState {get_players: true} => OK appStatus=0' /tmp/running.journal)" = 1 ] ||
    fail "expected one GetSystemState with get_players: $(cat /tmp/running.journal)"
}

# One row of the link table: the daemon program and data folder that the
# link target gives. $1: the working-directory line ("" for none), $2: the
# text before the running check, $3: the daemon program, $4: the data folder.
inside_link_row() {
  install_daemon "$3"
  run_launcher "$LAUNCHER"
  expect_output \
    "$1StartHSD Enter\n$2Check hsd instance not present.Launching hsd process, appDataPath=\"$4\"\nstart\n" \
    'HSD is ready!\nStartHSD Leave\n' 0 25
  [ "$(stat -c %a "$4")" = 755 ] || fail "data folder $4 missing or not 755"
  # The folder is made directly: no shell ever sees the path.
  [ ! -e /tmp/ran-a-command ] || fail "the data folder's path ran a command"
  local line
  line=$(start_line "$4/hsd-standin.journal") || fail "no daemon started"
  case "$line" in
    *" args=[\"$3\", \"$4\", \"\", \"0\"] "*) ;;
    *) fail "daemon arguments: $line" ;;
  esac
}

# A file stands where the data folder or its parent should be.
inside_blocked_row() {
  install_daemon /mnt/app/bin/hsd
  mkdir -p "$(dirname "$1")"
  echo keep >"$1"
  export HSD_STANDIN_JOURNAL=/tmp/launched.journal
  run_launcher "$LAUNCHER"
  expect_output \
    "WorkingDirectory = /mnt/app\nStartHSD Enter\nCheck hsd instance not present.cretae SyncAgent path error: mkdir -p -m 755 /mnt/app/temp/SyncAgent\t error: $2Fail to get hsd app data path: rv -1\nFail to start HSD\nStartHSD Leave\n" '' 0 0
  [ "$(cat "$1")" = keep ] || fail "the file $1 was changed"
  sleep 0.5
  [ ! -e /tmp/launched.journal ] || fail "a daemon was started"
}

# The daemon answers the first readiness request: no waiting line, no pause.
# A stand-in started beforehand answers the running check with a failure
# once, and late (a slow answer is an answer all the same), then succeeds;
# the launched program listens elsewhere.
inside_ready_at_once() {
  echo 'GetSystemState appStatus=-1 times=1 delay=3000' >/tmp/rules
  HSD_STANDIN_RULES=/tmp/rules HSD_STANDIN_JOURNAL=/tmp/running.journal pt_start_standin /tmp/ready
  install_daemon /mnt/app/bin/hsd
  export HSD_STANDIN_INSTANCE=5
  run_launcher_within $SILENT_LIMIT "$LAUNCHER"
  expect_output \
    'WorkingDirectory = /mnt/app\nStartHSD Enter\nCheck hsd instance not present.Launching hsd process, appDataPath="/mnt/app/temp/SyncAgent"\nstart\n' \
    'HSD is ready!\nStartHSD Leave\n' 0 0
  [ "$(grep -c ' call GetSystemState ' /tmp/running.journal)" = 2 ] ||
    fail "expected 2 GetSystemState calls: $(cat /tmp/running.journal)"
  # The launching line leaves the launcher as the daemon is forked, "start"
  # as the first readiness request is: no pause between them (a pause
  # before the first request would lie there, and nothing else that takes
  # time does).
  local launching started
  launching=$(sed -n '3p' /tmp/out.times)
  started=$(sed -n '4p' /tmp/out.times)
  [ $((started - launching)) -lt 1000000 ] ||
    fail "$(((started - launching) / 1000)) ms between the daemon's start and the first readiness request"
}

# No daemon program: the child's exec failure on standard error, then a
# request at once and one after each pause until one fails at or past the
# deadline, and the time-out. The requests fail at once, so at least two fit
# in the 25 s however slowly they run, and at most 26.
inside_missing_daemon() {
  mkdir -p /mnt/app/bin
  run_launcher_within $SILENT_LIMIT "$LAUNCHER"
  expect_output \
    'WorkingDirectory = /mnt/app\nStartHSD Enter\nCheck hsd instance not present.Launching hsd process, appDataPath="/mnt/app/temp/SyncAgent"\nstart\n' \
    'Timed out waiting for HSD after 25000ms\nFail waiting for HSD\nStartHSD Leave\n' 2 26
  check_wait_times
  printf '***\n*** FAILED to execv("/mnt/app/bin/hsd"): No such file or directory\n***\n' >/tmp/err.expected
  cmp -s /tmp/err.expected /tmp/err || fail "standard error: $(cat -A /tmp/err)"
}

# waits until the journal $1 has the line part $2 (the stand-in writes it on
# its own thread, e.g. once the launcher has given the connection up); up to
# 20 s, for a stand-in that starts slowly on a busy machine.
wait_for_journal() {
  for ((i = 0; i < 200; i++)); do
    grep -q -F "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "no \"$2\" in the journal: $(cat "$1" 2>/dev/null)"
}

# A daemon runs that takes the connection and never answers: the running
# check gives it up, counts it as running and starts nothing.
inside_silent_running() {
  echo 'GetSystemState action=hang' >/tmp/rules
  HSD_STANDIN_RULES=/tmp/rules HSD_STANDIN_JOURNAL=/tmp/running.journal pt_start_standin /tmp/ready
  install_daemon /mnt/app/bin/hsd
  export HSD_STANDIN_JOURNAL=/tmp/launched.journal
  run_launcher_within $SILENT_LIMIT "$LAUNCHER"
  expect_output \
    'WorkingDirectory = /mnt/app\nStartHSD Enter\nCheck hsd instance not present.HSD is already present!\nAn active HSD detected. Please kill the HSD first\nFail to start HSD\nStartHSD Leave\n' '' 0 0
  wait_for_journal /tmp/running.journal ' hang GetSystemState ended: the peer closed the connection'
  [ "$(grep -c ' call GetSystemState {get_players: true} => action=hang' /tmp/running.journal)" = 1 ] ||
    fail "expected one GetSystemState: $(cat /tmp/running.journal)"
  [ ! -e /mnt/app/temp ] || fail "the data folder was created"
  [ ! -e /tmp/launched.journal ] || fail "a daemon was started: $(cat /tmp/launched.journal)"
}

# A daemon runs that has stopped accepting: the running check's connect
# waits, and the check gives it up at its limit as it gives up a daemon that
# never answers: it counts as running, and nothing is started.
inside_stopped_running() {
  HSD_STANDIN_JOURNAL=/tmp/running.journal pt_start_standin /tmp/ready
  stop_accepting $PT_STANDIN_PID "$(sed -n 's/^socket //p' /tmp/ready)"
  install_daemon /mnt/app/bin/hsd
  export HSD_STANDIN_JOURNAL=/tmp/launched.journal
  run_launcher_within $SILENT_LIMIT "$LAUNCHER"
  expect_output \
    'WorkingDirectory = /mnt/app\nStartHSD Enter\nCheck hsd instance not present.HSD is already present!\nAn active HSD detected. Please kill the HSD first\nFail to start HSD\nStartHSD Leave\n' '' 0 0
  kill -CONT $PT_STANDIN_PID
  [ ! -e /mnt/app/temp ] || fail "the data folder was created"
  [ ! -e /tmp/launched.journal ] || fail "a daemon was started: $(cat /tmp/launched.journal)"
}

# The started daemon answers "not ready" and then stops accepting: each
# readiness request's connect waits; the wait still ends at its deadline
# with the time-out, as for a daemon that never answers.
inside_stopped_started() {
  install_daemon /mnt/app/bin/hsd
  echo 'GetSystemState appStatus=-1' >/tmp/rules
  export HSD_STANDIN_RULES=/tmp/rules
  local journal=/mnt/app/temp/SyncAgent/hsd-standin.journal line pid socket
  (run_launcher_within $SILENT_LIMIT "$LAUNCHER") &
  local launcher=$!
  wait_for_journal "$journal" ' call GetSystemState {get_players: true} => OK appStatus=-1'
  line=$(start_line "$journal") || fail "the stand-in did not start"
  pid=$(sed 's/.* start pid=\([0-9]*\) .*/\1/' <<<"$line")
  socket=$(sed -n 's/.* listen socket="\([^"]*\)".*/\1/p' "$journal")
  stop_accepting "$pid" "$socket"
  wait $launcher || exit 1
  expect_output \
    'WorkingDirectory = /mnt/app\nStartHSD Enter\nCheck hsd instance not present.Launching hsd process, appDataPath="/mnt/app/temp/SyncAgent"\nstart\n' \
    'Timed out waiting for HSD after 25000ms\nFail waiting for HSD\nStartHSD Leave\n' 1 26
  check_wait_times
  kill -CONT "$pid"
}

# The started daemon takes the readiness requests and never answers: the
# wait ends at its deadline with the time-out, and the daemon runs on.
inside_silent_started() {
  install_daemon /mnt/app/bin/hsd
  echo 'GetSystemState action=hang' >/tmp/rules
  export HSD_STANDIN_RULES=/tmp/rules
  run_launcher_within $SILENT_LIMIT "$LAUNCHER"
  expect_output \
    'WorkingDirectory = /mnt/app\nStartHSD Enter\nCheck hsd instance not present.Launching hsd process, appDataPath="/mnt/app/temp/SyncAgent"\nstart\n' \
    'Timed out waiting for HSD after 25000ms\nFail waiting for HSD\nStartHSD Leave\n' 1 26
  check_wait_times
  local journal=/mnt/app/temp/SyncAgent/hsd-standin.journal line pid state
  grep -q ' call GetSystemState {get_players: true} => action=hang' "$journal" ||
    fail "no readiness request was held: $(cat "$journal")"
  wait_for_journal "$journal" ' hang GetSystemState ended: the peer closed the connection'
  line=$(start_line "$journal") || fail "the stand-in did not start"
  pid=$(sed 's/.* start pid=\([0-9]*\) .*/\1/' <<<"$line")
  state=$(awk '{print $3}' /proc/$pid/stat 2>/dev/null)
  [ -n "$state" ] && [ "$state" != Z ] || fail "the daemon is gone after the launcher exited"
}

# The launcher gets signal $1 (and should end with status $2) while a
# readiness request waits on the started daemon, which takes requests and
# never answers: the request's child ends with the launcher, so the daemon
# sees the connection closed; the daemon itself runs on.
inside_killed_while_waiting() {
  install_daemon /mnt/app/bin/hsd
  echo 'GetSystemState action=hang' >/tmp/rules
  export HSD_STANDIN_RULES=/tmp/rules
  local journal=/mnt/app/temp/SyncAgent/hsd-standin.journal
  # A background job of a script starts with SIGINT ignored: reset it, as
  # for a launcher started from a terminal.
  env --default-signal=INT "$LAUNCHER" >/tmp/out 2>/tmp/err 3<&- &
  local launcher=$!
  wait_for_journal "$journal" ' call GetSystemState {get_players: true} => action=hang'
  # The daemon and the child of the request that the daemon holds.
  local children
  children=$(pgrep -P $launcher) || fail "the launcher has no children"
  kill -s "$1" $launcher
  # (bash's note on a job ended by a signal is not wanted.)
  wait $launcher 2>/dev/null
  local rc=$?
  [ $rc = "$2" ] || fail "the launcher ended with $rc, expected $2"
  # Everything printed left the launcher before the request's child was
  # forked.
  expect_output \
    'WorkingDirectory = /mnt/app\nStartHSD Enter\nCheck hsd instance not present.Launching hsd process, appDataPath="/mnt/app/temp/SyncAgent"\nstart\n' '' 0 25
  wait_for_journal "$journal" ' hang GetSystemState ended: the peer closed the connection'
  local line daemon pid state
  line=$(start_line "$journal") || fail "the stand-in did not start"
  daemon=$(sed 's/.* start pid=\([0-9]*\) .*/\1/' <<<"$line")
  for pid in $children; do
    [ "$pid" != "$daemon" ] || continue
    state=$(awk '{print $3}' /proc/$pid/stat 2>/dev/null)
    [ -z "$state" ] || [ "$state" = Z ] ||
      fail "the launcher's child $pid ($(tr '\0' ' ' </proc/$pid/cmdline)) outlived it"
  done
  state=$(awk '{print $3}' /proc/$daemon/stat 2>/dev/null)
  [ -n "$state" ] && [ "$state" != Z ] || fail "the daemon is gone after the launcher was killed"
}

if [ "${1:-}" = --inside ]; then
  shift
  fn=$1
  shift
  "inside_$fn" "$@"
  exit 0
fi

# ---- scenarios (outside) ----

HD=/mnt/HD/HD_a2/Nas_Prog/zuFiles
case $TEST_CASE in
  normal)
    isolated --link /usr/bin/StartHSD=/mnt/app/bin/StartHSD -- normal ;;
  already-running)
    isolated --link /usr/bin/StartHSD=/mnt/app/bin/StartHSD -- already_running ;;
  link-table)
    # link target | working-directory line | before the check | daemon | data folder
    while IFS='|' read -r target wd before daemon data; do
      export ROW="link ${target:-(none)}"
      opts=()
      [ -z "$target" ] || opts=(--link "/usr/bin/StartHSD=$target")
      isolated "${opts[@]}" -- link_row "$wd" "$before" "$daemon" "$data"
    done <<EOF
/mnt/app/bin/StartHSD|WorkingDirectory = /mnt/app\n||/mnt/app/bin/hsd|/mnt/app/temp/SyncAgent
/mnt/nas/apps/zu/launcher|WorkingDirectory = /mnt/nas/app\n||/mnt/nas/app/bin/hsd|/mnt/nas/app/temp/SyncAgent
/bin/StartHSD|WorkingDirectory = \n|buffer is null|$HD/bin/hsd|$HD//temp/SyncAgent
/mnt/short|WorkingDirectory = /mnt/short\n||/mnt/short/bin/hsd|/mnt/short/temp/SyncAgent
/mnt/x;touch /tmp/ran-a-command;y/bin/StartHSD|WorkingDirectory = /mnt/x;touch /tmp/ran-a-command;y\n||/mnt/x;touch /tmp/ran-a-command;y/bin/hsd|/mnt/x;touch /tmp/ran-a-command;y/temp/SyncAgent
||buffer is null|$HD/bin/hsd|$HD//temp/SyncAgent
EOF
    ;;
  data-folder-blocked)
    ROW="file at the data folder"
    isolated --link /usr/bin/StartHSD=/mnt/app/bin/StartHSD -- blocked_row /mnt/app/temp/SyncAgent "File exists"
    ROW="file at its parent"
    isolated --link /usr/bin/StartHSD=/mnt/app/bin/StartHSD -- blocked_row /mnt/app/temp "Not a directory"
    ;;
  closed-stdout)
    isolated --link /usr/bin/StartHSD=/mnt/app/bin/StartHSD -- closed_stdout ;;
  ready-at-once)
    isolated --link /usr/bin/StartHSD=/mnt/app/bin/StartHSD -- ready_at_once ;;
  missing-daemon)
    isolated --link /usr/bin/StartHSD=/mnt/app/bin/StartHSD -- missing_daemon ;;
  silent-running-daemon)
    isolated --link /usr/bin/StartHSD=/mnt/app/bin/StartHSD -- silent_running ;;
  silent-started-daemon)
    isolated --link /usr/bin/StartHSD=/mnt/app/bin/StartHSD -- silent_started ;;
  stopped-running-daemon)
    isolated --link /usr/bin/StartHSD=/mnt/app/bin/StartHSD -- stopped_running ;;
  stopped-started-daemon)
    isolated --link /usr/bin/StartHSD=/mnt/app/bin/StartHSD -- stopped_started ;;
  killed-while-waiting)
    # signal | the launcher's exit status
    while IFS='|' read -r sig status; do
      export ROW="SIG$sig"
      isolated --link /usr/bin/StartHSD=/mnt/app/bin/StartHSD -- killed_while_waiting "$sig" "$status"
    done <<EOF
TERM|143
INT|130
HUP|129
EOF
    ;;
  *)
    echo "unknown case $TEST_CASE" >&2; exit 2 ;;
esac
echo "PASS: $TEST_CASE"
