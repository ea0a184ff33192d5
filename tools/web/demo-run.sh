#!/usr/bin/env bash
# demo-run.sh: brings the app up as it runs on the NAS, from a build tree,
# without touching the machine's fixed paths.
#
#   demo-run.sh BUILD_DIR
#   demo-run.sh --check-port    only checks HSD_DEMO_PORT (number, free) as
#                               below: status 0 when the demo could use it,
#                               else 1 or 2 with the reason (scripts/demo.sh
#                               asks before it builds)
#
# Inside the isolated runner (private /tmp, /mnt and /dev/shm, own pid
# namespace) it lays out the app folder at its NAS place,
# "/mnt/HD/HD_a2/Nas_Prog/zuFiles":
#   bin/StartHSD          the launcher ("/usr/bin/StartHSD" links to it)
#   bin/hsd               the daemon stand-in
#   cgi-bin/zuFiles.cgi   the web front end
#   web/                  the static files served under "/zuFiles/"
# marks this run's start in the daemon's journal, runs the real launcher (its
# output shown), starts lighttpd with mod_cgi on 127.0.0.1, prints the address
# and the demo account, and then shows this run's journal lines (passwords
# masked): its start, and each request as it arrives.
#
# Stopping: Ctrl-C, or SIGINT, SIGTERM or SIGHUP to this script's pid, stops
# everything within a few seconds; the namespaces take the app folder and
# sockets with them, and the state folder is removed when this script made
# it. Should this script be killed outright (SIGKILL), the isolated runner
# and everything inside die with it.
#
# The demo is up when the "zuFiles demo is up." lines appear: that is once
# the lighttpd started here holds the listening socket on 127.0.0.1:PORT,
# and its "lighttpd.pid" and "ready" (below) have been written. A
# port that another program already listens on is reported and ends the
# demo with status 1, before anything is started (and looked at again just
# before the web server starts).
#
# The daemon, the launcher and the web server run as the unprivileged user
# www-data; the CGI runs as that user too, so it meets the daemon's socket,
# whose name carries the user id.
#
# Environment:
#   HSD_DEMO_PORT      port on 127.0.0.1 (default 8080)
#   HSD_DEMO_USER      demo account name (default "demo")
#   HSD_DEMO_PASSWORD  its password (default: a new random one, printed)
#   HSD_DEMO_STATE     folder whose "run" folder receives hsd.journal,
#                      lighttpd.log and, once the demo is up, a file
#                      "ready" (the address) and a file "lighttpd.pid" (the
#                      web server's process id as this machine numbers it);
#                      both are removed again as the demo ends (an earlier
#                      run's, left by a SIGKILL, at the start). Given
#                      again, the journal keeps the earlier runs' lines, each
#                      run's starting with a line "<UTC time> demo-start
#                      port=PORT"; only this run's are shown;
#                      a file "run/rules" there scripts the daemon
#                      stand-in's failures (tools/hsd_standin/README.md; read
#                      on every call, absent: none; one there at the start is
#                      shown). Kept when given; when not, a new folder is made
#                      and removed at the end
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
app=/mnt/HD/HD_a2/Nas_Prog/zuFiles
inner_state=/tmp/zuFiles-demo
run_as=www-data
# The system's python3 where there is one (scripts/deps.sh installs it): a
# version manager's shim first in PATH takes a second or more of shell work
# per call on a busy machine, and the scripts here need nothing but the
# standard library.
python=python3
[ ! -x /usr/bin/python3 ] || python=/usr/bin/python3

# Whether another socket already listens on 127.0.0.1:PORT: binding there
# fails with "address in use" (with SO_REUSEADDR, as lighttpd binds, so
# connections of an earlier run waiting out their time do not count).
# Without python3 (scripts/demo.sh asks before it installs anything): whether
# a connection there is accepted.
port_taken() {
  if ! command -v "$python" >/dev/null 2>&1; then
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
    return
  fi
  "$python" - "$1" <<'PY'
import errno, socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
except OSError as e:
    sys.exit(0 if e.errno == errno.EADDRINUSE else 1)
sys.exit(1)
PY
}

# Whether process PID holds the socket that listens on 127.0.0.1:PORT (the
# kernel's table of TCP sockets, state 0A = listening, matched by inode
# against the process's open files).
listens() {
  local pid=$1 local_addr inode
  local_addr=$(printf '0100007F:%04X' "$2")
  for inode in $(awk -v a="$local_addr" '$2 == a && $4 == "0A" { print $10 }' /proc/net/tcp); do
    if ls -l "/proc/$pid/fd" 2>/dev/null | grep -qF "socket:[$inode]"; then
      return 0
    fi
  done
  return 1
}

if [ "${1:-}" = "--inner" ]; then
  # ---- inside the namespaces (pid 1) ----
  shift
  build=$1
  port=$HSD_DEMO_PORT
  user=$HSD_DEMO_USER
  password=$HSD_DEMO_PASSWORD
  demo_pid=$HSD_DEMO_PID
  # A TMPDIR of the caller names a folder of the real /tmp, hidden in here.
  unset TMPDIR
  as_user=(setpriv --reuid="$run_as" --regid="$run_as" --init-groups --)

  # Pid 1 of the namespace: when it ends, the kernel kills everything else
  # inside, so a stop only gives the others a moment to end by themselves.
  stop() {
    trap '' INT TERM HUP
    # No longer up: whoever waits for "ready" must not take it from here on,
    # nor hold the web server by its pid.
    rm -f "$inner_state/run/ready" "$inner_state/run/lighttpd.pid"
    echo
    echo "demo: stopping${1:+ ($1)}"
    kill -TERM -1 2>/dev/null || true     # every other process of the namespace
    for _ in $(seq 30); do
      [ -z "$(jobs -pr)" ] && break
      sleep 0.1
    done
    exit "${2:-0}"
  }
  trap stop INT TERM HUP

  mkdir -p "$app/bin" "$app/cgi-bin" "$app/web"
  install -m 0755 "$build/apps/daemon_launcher/StartHSD" "$app/bin/StartHSD"
  install -m 0755 "$build/tools/hsd_standin/hsd-standin" "$app/bin/hsd"
  install -m 0755 "$build/apps/web_front_end/zuFiles.cgi" "$app/cgi-bin/zuFiles.cgi"
  cp -R "$here/zuFiles/." "$app/web/"
  if [ -n "$HSD_DEMO_IMAGES" ]; then
    mkdir -p "$app/web/images"
    cp -R "$HSD_DEMO_IMAGES/." "$app/web/images/"
  else
    "$python" "$here/make_images.py" "$app/web/images"
  fi
  cp /usr/share/javascript/jquery/jquery.js "$app/web/js/jquery.js"
  # The launcher creates the daemon's data folder inside the app folder.
  chown "$run_as:$run_as" "$app"
  mkdir -p "$inner_state/run"
  chown "$run_as:$run_as" "$inner_state/run"
  journal=$inner_state/run/hsd.journal

  conf=/tmp/lighttpd.conf
  cat > "$conf" <<EOF
server.modules = ("mod_redirect", "mod_access", "mod_alias", "mod_setenv", "mod_cgi")
server.bind = "127.0.0.1"
server.port = $port
server.document-root = "$app/web"
server.errorlog = "$inner_state/run/lighttpd.log"
server.tag = "lighttpd"
index-file.names = ("index.html")
alias.url = ("/zuFiles/" => "$app/web/", "/cgi-bin/" => "$app/cgi-bin/")
url.redirect = ("^/$" => "/zuFiles/index.html", "^/zuFiles$" => "/zuFiles/index.html")
\$HTTP["url"] =~ "^/cgi-bin/" {
  # The web front end's answers carry their own protective headers (no
  # other site's frames, no cache, no Referer to other sites).
  cgi.assign = (".cgi" => "")
} else {
  # The app's static pages: kept out of other sites' frames, and their
  # links send no Referer (the NAS's address) to other sites.
  setenv.add-response-header = (
    "Content-Security-Policy" => "frame-ancestors 'self'",
    "X-Frame-Options" => "SAMEORIGIN",
    "Referrer-Policy" => "same-origin"
  )
}
\$HTTP["url"] !~ "^/(zuFiles|cgi-bin)/" {
  url.access-deny = ("")
}
mimetype.assign = (
  ".html" => "text/html; charset=utf-8",
  ".css" => "text/css; charset=utf-8",
  ".js" => "text/javascript; charset=utf-8",
  ".png" => "image/png",
  ".ico" => "image/x-icon"
)
EOF

  # The journal may hold earlier runs' lines (a state folder given again):
  # this run's begin at the byte after its present end. They begin with a
  # mark in the journal's own style, written as the daemon's user so that
  # the daemon can go on appending to a file made here (owner only, as the
  # daemon makes it). Should it not be writable, tee says so, and so does
  # the daemon.
  journal_from=$(( $(stat -c %s "$journal" 2>/dev/null || echo 0) + 1 ))
  echo "$(date -u +%Y-%m-%dT%H:%M:%S.%3NZ) demo-start port=$port" |
    (umask 077 && exec "${as_user[@]}" tee -a -- "$journal" >/dev/null) || true

  echo "== StartHSD (as /usr/bin/StartHSD -> $app/bin/StartHSD)"
  # In the background, so that a stop is handled at once (a shell runs its
  # traps only between foreground commands).
  (cd / && exec env HSD_STANDIN_USER_NAME="$user" HSD_STANDIN_PASSWORD="$password" \
     HSD_STANDIN_JOURNAL="$journal" HSD_STANDIN_RULES="$inner_state/run/rules" \
     "${as_user[@]}" /usr/bin/StartHSD) &
  wait $! || true
  echo "== end of StartHSD output"
  if ! grep -q ' listen ' <(tail -c +"$journal_from" "$journal" 2>/dev/null); then
    echo "demo: the daemon is not listening (see the launcher's output); the pages will say so" >&2
  fi

  if port_taken "$port"; then
    echo "demo: port $port on 127.0.0.1 is already in use by another program; choose another one with HSD_DEMO_PORT" >&2
    stop "" 1
  fi
  "${as_user[@]}" lighttpd -D -f "$conf" &
  server=$!
  up=0
  for _ in $(seq 100); do
    if ! kill -0 "$server" 2>/dev/null; then
      break
    fi
    if listens "$server" "$port"; then
      up=1
      break
    fi
    sleep 0.1
  done
  if [ $up = 0 ]; then
    if port_taken "$port"; then
      echo "demo: port $port on 127.0.0.1 is already in use by another program; choose another one with HSD_DEMO_PORT" >&2
    else
      echo "demo: lighttpd did not start on 127.0.0.1:$port" >&2
      cat "$inner_state/run/lighttpd.log" >&2 2>/dev/null || true
    fi
    stop "" 1
  fi

  # The web server's pid, as the machine outside numbers it, is written by
  # this script's outer half, which sees that numbering: the demo is up once
  # it is there too.
  for _ in $(seq 100); do
    [ -e "$inner_state/run/lighttpd.pid" ] && break
    sleep 0.1
  done
  [ -e "$inner_state/run/lighttpd.pid" ] ||
    echo "demo: the web server's process id was not written to run/lighttpd.pid" >&2

  url="http://127.0.0.1:$port/zuFiles/index.html"
  # "ready" first: whoever sees the "up" line finds it there.
  echo "$url" > "$inner_state/run/ready.tmp"
  mv "$inner_state/run/ready.tmp" "$inner_state/run/ready"
  cat <<EOF

  zuFiles demo is up.
    Open:      $url
    Account:   $user
    Password:  $password
  This run's journal of the daemon follows (passwords masked).
  Ctrl-C stops the demo (or: kill $demo_pid).

EOF

  tail -c +"$journal_from" -F "$journal" 2>/dev/null | sed -u 's/^/hsd | /' &
  # A stop arrives as a signal (its trap ends the demo). lighttpd ending by
  # itself, on Ctrl-C (it gets the SIGINT too) or when it fails, ends the
  # demo as well.
  code=0
  wait "$server" || code=$?
  if [ $code = 0 ]; then
    stop
  fi
  stop "web server exited with status $code" 1
fi

# HSD_DEMO_PORT (default 8080) is a port number and nothing listens there
# yet; otherwise the reason, and an end with status 2 (no port number) or 1.
check_port() {
  export HSD_DEMO_PORT=${HSD_DEMO_PORT:-8080}
  case "$HSD_DEMO_PORT" in
    ''|*[!0-9]*) echo "demo: HSD_DEMO_PORT must be a port number, not \"$HSD_DEMO_PORT\"" >&2; exit 2 ;;
  esac
  if [ "$HSD_DEMO_PORT" -lt 1 ] || [ "$HSD_DEMO_PORT" -gt 65535 ]; then
    echo "demo: HSD_DEMO_PORT must lie between 1 and 65535" >&2
    exit 2
  fi
  if port_taken "$HSD_DEMO_PORT"; then
    echo "demo: port $HSD_DEMO_PORT on 127.0.0.1 is already in use by another program; choose another one with HSD_DEMO_PORT" >&2
    exit 1
  fi
}

if [ "${1:-}" = "--check-port" ]; then
  check_port
  exit 0
fi

# ---- outside: check the build, set up the state folder, enter the namespaces ----
# Started as a background job of another script, this shell would ignore
# SIGINT for good (and could not trap it): start again with it restored.
if (( 0x$(awk '/^SigIgn:/ { print $2 }' /proc/$$/status) & 2 )); then
  exec env --default-signal=INT bash "$0" "$@"
fi
# A state folder of an earlier run may still hold its "ready" and
# "lighttpd.pid": gone at once, so that whoever waits for this run's does not
# take those (that pid may be another program's by now).
if [ -n "${HSD_DEMO_STATE:-}" ]; then
  rm -f -- "$HSD_DEMO_STATE/run/ready" "$HSD_DEMO_STATE/run/lighttpd.pid"
fi
build=$(cd "${1:?usage: demo-run.sh BUILD_DIR}" && pwd)
for p in apps/daemon_launcher/StartHSD tools/hsd_standin/hsd-standin apps/web_front_end/zuFiles.cgi; do
  if [ ! -x "$build/$p" ]; then
    echo "demo: $build/$p is missing: build the tree first" >&2
    exit 1
  fi
done
for t in lighttpd setpriv "$python"; do
  command -v "$t" >/dev/null || { echo "demo: $t is not installed (scripts/deps.sh with HSD_WANT_WEB=1)" >&2; exit 1; }
done
[ -f /usr/share/javascript/jquery/jquery.js ] || { echo "demo: libjs-jquery is not installed" >&2; exit 1; }
id "$run_as" >/dev/null 2>&1 || { echo "demo: there is no user $run_as" >&2; exit 1; }

check_port
export HSD_DEMO_USER=${HSD_DEMO_USER:-demo}
if [ -z "${HSD_DEMO_PASSWORD:-}" ]; then
  HSD_DEMO_PASSWORD=$(head -c 9 /dev/urandom | base64 | tr '+/' 'xy')
fi
export HSD_DEMO_PASSWORD
export HSD_DEMO_PID=$$

# The pages' images are drawn once for each version of make_images.py (that
# takes seconds of processor time) and kept in the build tree; a run that
# cannot keep them there draws them inside.
HSD_DEMO_IMAGES=$build/web-images/$(sha256sum "$here/make_images.py" | cut -c1-16)
if [ ! -d "$HSD_DEMO_IMAGES" ]; then
  drawn=$(mkdir -p "$build/web-images" && mktemp -d "$build/web-images/.new.XXXXXX") || drawn=""
  if [ -n "$drawn" ] && "$python" "$here/make_images.py" "$drawn" && chmod 0755 "$drawn"; then
    # Another run may have been quicker: its folder stays.
    mv -T "$drawn" "$HSD_DEMO_IMAGES" 2>/dev/null || rm -rf "$drawn"
  else
    [ -z "$drawn" ] || rm -rf "$drawn"
  fi
  [ -d "$HSD_DEMO_IMAGES" ] || HSD_DEMO_IMAGES=""
fi
export HSD_DEMO_IMAGES

own_state=0
if [ -z "${HSD_DEMO_STATE:-}" ]; then
  HSD_DEMO_STATE=$(mktemp -d)
  own_state=1
fi
mkdir -p "$HSD_DEMO_STATE"
# The daemon writes its journal below it as www-data.
chmod 0755 "$HSD_DEMO_STATE"
# However the demo ends (a stop, the web server ending, a failed start), its
# "ready" goes: a script waiting for it must not take a demo that is gone.
# By then everything inside has ended (the runner ends after its namespace).
cleanup() {
  if [ -n "$publisher" ]; then
    kill "$publisher" 2>/dev/null || true
    wait "$publisher" 2>/dev/null || true
  fi
  if [ $own_state = 1 ]; then
    rm -rf "$HSD_DEMO_STATE"
  else
    rm -f -- "$HSD_DEMO_STATE/run/ready" "$HSD_DEMO_STATE/run/ready.tmp" \
      "$HSD_DEMO_STATE/run/lighttpd.pid" "$HSD_DEMO_STATE/run/lighttpd.pid.tmp"
  fi
}
publisher=""
trap cleanup EXIT
# A rules file left from an earlier run would script failures unnoticed.
rules=$HSD_DEMO_STATE/run/rules
if grep -q '[^[:space:]]' "$rules" 2>/dev/null; then
  echo "demo: the rules file $rules is in force: the daemon stand-in fails or waits as its lines say (tools/hsd_standin/README.md; remove or empty the file for none):"
  grep '[^[:space:]]' "$rules" | sed 's/^/    /'
fi

# The runner runs in the background and this shell waits for it: a shell
# runs its traps only between foreground commands, but at once during
# "wait". A stop (Ctrl-C, SIGINT, SIGTERM or SIGHUP to this pid) is passed on
# to the runner, which passes it to the namespace's first process and kills
# the namespace if that has not ended a few seconds later. Ctrl-C in a
# terminal also reaches the processes inside directly (the runner gives them
# back the SIGINT that a background job starts without).
runner=""
stopping=0
request_stop() {
  stopping=1
  [ -z "$runner" ] || kill -TERM "$runner" 2>/dev/null || true
}
trap request_stop INT TERM HUP

"$root/tools/run-isolated" --hostname zuFiles-NAS \
  --link /usr/bin/StartHSD=$app/bin/StartHSD \
  --bind "$HSD_DEMO_STATE=$inner_state" \
  -- bash "$here/demo-run.sh" --inner "$build" &
runner=$!
[ $stopping = 0 ] || request_stop

# The web server's process id as this machine numbers it (inside, the pid
# namespace numbers it anew), written to "run/lighttpd.pid" once it runs: the
# one lighttpd among the runner's descendants. Whoever holds it (kill -STOP)
# holds this demo's web server and no other.
server_pid() {
  local child
  for child in $(pgrep -P "$1"); do
    if [ "$(cat "/proc/$child/comm" 2>/dev/null)" = lighttpd ]; then
      echo "$child"
      return 0
    fi
    server_pid "$child" && return 0
  done
  return 1
}
(
  while kill -0 "$runner" 2>/dev/null; do
    if pid=$(server_pid "$runner"); then
      echo "$pid" > "$HSD_DEMO_STATE/run/lighttpd.pid.tmp" &&
        mv "$HSD_DEMO_STATE/run/lighttpd.pid.tmp" "$HSD_DEMO_STATE/run/lighttpd.pid"
      exit 0
    fi
    sleep 0.1
  done
) &
publisher=$!
while kill -0 "$runner" 2>/dev/null; do
  wait "$runner" || true
done
status=0
wait "$runner" || status=$?
if [ $status = 77 ]; then
  echo "demo: namespaces cannot be made here (root or user namespaces needed)" >&2
fi
# A stop that was asked for is a normal end.
[ $stopping = 0 ] || status=0
exit $status
