#!/usr/bin/env bash
# The harness of the program tests (the launcher's start_hsd_test.sh, the
# web front end's zuFiles_test): runs the unchanged programs in private
# namespaces (tools/run-isolated) against the daemon stand-in.
#
# As a command:
#   program_test.sh STANDIN [RUNNER OPTION...] -- COMMAND [ARG...]
# runs COMMAND in the isolated runner with STANDIN exported. Exit status:
# COMMAND's, or 77 (skipped) when the stand-in cannot run here (no emulator
# for the programs' architecture) or namespaces cannot be made.
#
# Sourced (". program_test.sh", with STANDIN set), it gives the scenarios
# their helpers:
#   pt_require_runnable PROGRAM        exit 77 unless PROGRAM --help runs
#   pt_isolated OPTION... -- COMMAND   COMMAND in the runner; exit 77 without
#                                      namespaces, 1 when COMMAND fails
#   pt_start_standin READY_FILE        start $STANDIN in the background with
#                                      the HSD_STANDIN_* settings of the
#                                      environment; PT_STANDIN_PID; waits until
#                                      it listens
#   pt_wait_for_file FILE              wait up to 20 s for FILE to appear
# A scenario's own fail() (message, exit 1) is used where it has one.

PT_RUNNER=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/run-isolated

pt_fail() {
  if declare -F fail >/dev/null; then
    fail "$@"
  fi
  echo "FAIL: $*" >&2
  exit 1
}

pt_require_runnable() {
  [ -x "$1" ] || pt_fail "$1 is missing (not built?)"
  if ! "$1" --help >/dev/null 2>&1; then
    echo "SKIP: $1 cannot run on this machine (no emulator registered for its architecture)"
    exit 77
  fi
}

pt_isolated() {
  local opts=()
  while [ "$1" != -- ]; do opts+=("$1"); shift; done
  shift
  "$PT_RUNNER" "${opts[@]}" -- "$@" </dev/null
  local rc=$?
  if [ $rc = 77 ]; then
    echo "SKIP: namespaces cannot be created here"
    exit 77
  fi
  [ $rc = 0 ] || exit 1
}

pt_wait_for_file() {
  local i
  for ((i = 0; i < 200; i++)); do
    [ -e "$1" ] && return 0
    sleep 0.1
  done
  pt_fail "$1 did not appear"
}

pt_start_standin() {
  HSD_STANDIN_READY_FILE=$1 "$STANDIN" &
  PT_STANDIN_PID=$!
  pt_wait_for_file "$1"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -u
  [ $# -ge 3 ] || { echo "usage: $0 STANDIN [RUNNER OPTION...] -- COMMAND [ARG...]" >&2; exit 2; }
  export STANDIN=$1
  shift
  pt_require_runnable "$STANDIN"
  pt_isolated "$@"
fi
