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

# A tree below /tmp (a checkout or a build there) stays reachable inside;
# nothing else of the real /tmp does.
abs_runner=$(cd "$(dirname "$runner")" && pwd -P)/run-isolated
allowed=$(for p in "$abs_runner" "$(pwd -P)"; do
  case "$p" in /tmp/*) echo "$p" | cut -d/ -f3 ;; esac; done | sort -u)
allowed=${allowed:-/none/}

src=$(mktemp -d)
echo hello > "$src/file"
out=$("$runner" --hostname isolated-nas --link /usr/bin/StartHSD=/mnt/app/bin/StartHSD \
      --bind "$src=/mnt/app/bin" -- bash -c "
  set -e
  [ \"\$(hostname)\" = isolated-nas ]
  [ \"\$(readlink /usr/bin/StartHSD)\" = /mnt/app/bin/StartHSD ]
  [ \"\$(cat /mnt/app/bin/file)\" = hello ]
  [ -z \"\$(ls /tmp | grep -vxF '$allowed')\" ]
  [ -f $abs_runner ]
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

# A bind target outside the fresh tmpfs folders must exist already: the
# runner never creates anything in the real tree.
"$runner" --bind "$0=/usr/lib/run-isolated-test-$$/x" -- true 2>/dev/null
[ $? = 2 ] || fail "a missing bind target outside /tmp, /mnt and /dev/shm was accepted"
[ ! -e "/usr/lib/run-isolated-test-$$" ] || fail "the runner created a folder in the real /usr/lib"
passed=1

# With the daemon stand-in (its path as the first argument) installed as the
# app folder's bin/hsd by binding the single file: it runs at the fixed
# paths, listens on the socket in the private /tmp, writes its journal into
# the data folder, and is killed when the command ends.
standin=${1:-}
if [ -n "$standin" ]; then
  app=/mnt/HD/HD_a2/Nas_Prog/zuFiles
  sock_glob="/tmp/lan.zufiles.hsdi.sock.0.*"
  real_socks_before=$(ls $sock_glob 2>/dev/null | md5sum)
  out=$("$runner" --link /usr/bin/StartHSD=$app/bin/StartHSD --bind "$standin=$app/bin/hsd" -- bash -c "
    set -e
    mkdir -p $app/temp/SyncAgent
    HSD_STANDIN_READY_FILE=/tmp/ready $app/bin/hsd $app/temp/SyncAgent '' 0 $marker-hsd </dev/null >/dev/null 2>&1 &
    for i in \$(seq 1 500); do [ -e /tmp/ready ] && break; sleep 0.02; done
    [ -e /tmp/ready ]
    sock=\$(sed -n 's/^socket //p' /tmp/ready)
    [ -S \"\$sock\" ]
    case \"\$sock\" in /tmp/lan.zufiles.hsdi.sock.0.*) ;; *) exit 4 ;; esac
    grep -q ' listen socket=' $app/temp/SyncAgent/hsd-standin.journal
    echo standin-ok") || fail "stand-in inside the runner: $out"
  [ "$out" = standin-ok ] || fail "stand-in inside the runner: $out"
  sleep 0.2
  pgrep -f "$marker-hsd" >/dev/null && fail "the stand-in left running inside was not reaped"
  [ "$(ls $sock_glob 2>/dev/null | md5sum)" = "$real_socks_before" ] || fail "a socket reached the real /tmp"
  [ "$(snap)" = "$before" ] || fail "the real /usr/bin or /mnt changed"
  passed=$((passed + 1))
fi
echo "$passed passed, 0 failed"
