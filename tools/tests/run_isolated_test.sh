#!/usr/bin/env bash
# The isolated runner leaves the real /tmp, /usr/bin, /mnt and /dev/shm as
# they were, gives the command the link, binds and host name it asked for,
# and kills whatever the command left running.
set -u
runner=$(dirname "$0")/../run-isolated
fail() { echo "FAIL: $*"; exit 1; }

# /usr/bin and /mnt are compared whole; /tmp and /dev/shm, which other
# programs on the machine use at the same time, by what the command wrote.
snap() { ls -la --time-style=+ /usr/bin /mnt 2>/dev/null | md5sum; }
before=$(snap)
host_before=$(hostname)
marker=run-isolated-test-$$

src=$(mktemp -d)
echo hello > "$src/file"
out=$("$runner" --hostname isolated-nas --link /usr/bin/StartHSD=/mnt/app/bin/StartHSD \
      --bind "$src=/mnt/app/bin" -- bash -c "
  set -e
  [ \"\$(hostname)\" = isolated-nas ]
  [ \"\$(readlink /usr/bin/StartHSD)\" = /mnt/app/bin/StartHSD ]
  [ \"\$(cat /mnt/app/bin/file)\" = hello ]
  [ -z \"\$(ls /tmp)\" ]
  touch /tmp/$marker /mnt/$marker /dev/shm/$marker
  bash -c 'exec -a $marker sleep 300' &
  echo inner-ok") 
rc=$?
if [ $rc = 77 ]; then echo "SKIP: namespaces are not available here"; exit 0; fi
[ $rc = 0 ] || fail "runner exited $rc: $out"
[ "$out" = inner-ok ] || fail "inner checks: $out"

sleep 0.2
pgrep -f "$marker" >/dev/null && fail "a process left running inside was not reaped"
[ "$(snap)" = "$before" ] || fail "the real /usr/bin or /mnt changed"
for d in /tmp /mnt /dev/shm; do
  [ ! -e "$d/$marker" ] || fail "$d/$marker reached the real $d"
done
[ "$(hostname)" = "$host_before" ] || fail "the real host name changed"
rm -rf "$src"

# The command's exit status comes back.
"$runner" -- bash -c 'exit 3'; [ $? = 3 ] || fail "exit status not passed on"
echo "1 passed, 0 failed"
