#!/usr/bin/env bash
# demo-run.sh: brings the app up as it runs on the NAS, from a build tree,
# without touching the machine's fixed paths.
#
#   demo-run.sh BUILD_DIR
#
# Inside the isolated runner (private /tmp, /mnt and /dev/shm, own pid
# namespace) it lays out the app folder at its NAS place,
# "/mnt/HD/HD_a2/Nas_Prog/zuFiles":
#   bin/StartHSD          the launcher ("/usr/bin/StartHSD" links to it)
#   bin/hsd               the daemon stand-in
#   cgi-bin/zuFiles.cgi   the web front end
#   web/                  the static files served under "/zuFiles/"
# runs the real launcher (its output shown), starts lighttpd with mod_cgi on
# 127.0.0.1, prints the address and the demo account, and shows the daemon's
# journal (passwords masked) as requests arrive. Ctrl-C (SIGINT) or SIGTERM
# stops everything; the namespaces take the app folder and sockets with them.
#
# The daemon, the launcher and the web server run as the unprivileged user
# www-data; the CGI runs as that user too, so it meets the daemon's socket,
# whose name carries the user id.
#
# Environment:
#   HSD_DEMO_PORT      port on 127.0.0.1 (default 8080)
#   HSD_DEMO_USER      demo account name (default "demo")
#   HSD_DEMO_PASSWORD  its password (default: a new random one, printed)
#   HSD_DEMO_STATE     folder that receives hsd.journal, lighttpd.log and a
#                      file "ready" (the address) once the demo is up; made and
#                      removed by this script when not given
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
app=/mnt/HD/HD_a2/Nas_Prog/zuFiles
inner_state=/tmp/zuFiles-demo
run_as=www-data

if [ "${1:-}" = "--inner" ]; then
  # ---- inside the namespaces (pid 1) ----
  shift
  build=$1
  port=$HSD_DEMO_PORT
  user=$HSD_DEMO_USER
  password=$HSD_DEMO_PASSWORD
  as_user=(setpriv --reuid="$run_as" --regid="$run_as" --init-groups --)

  stop() {
    trap '' INT TERM
    echo
    echo "demo: stopping${1:+ ($1)}"
    kill -TERM -1 2>/dev/null || true     # every other process of the namespace
    for _ in $(seq 50); do
      [ -z "$(jobs -pr)" ] && break
      sleep 0.1
    done
    exit "${2:-0}"
  }
  trap stop INT TERM

  mkdir -p "$app/bin" "$app/cgi-bin" "$app/web"
  install -m 0755 "$build/apps/daemon_launcher/StartHSD" "$app/bin/StartHSD"
  install -m 0755 "$build/tools/hsd_standin/hsd-standin" "$app/bin/hsd"
  install -m 0755 "$build/apps/web_front_end/zuFiles.cgi" "$app/cgi-bin/zuFiles.cgi"
  cp -R "$here/zuFiles/." "$app/web/"
  python3 "$here/make_images.py" "$app/web/images"
  cp /usr/share/javascript/jquery/jquery.js "$app/web/js/jquery.js"
  # The launcher creates the daemon's data folder inside the app folder.
  chown "$run_as:$run_as" "$app"
  mkdir -p "$inner_state/run"
  chown "$run_as:$run_as" "$inner_state/run"
  journal=$inner_state/run/hsd.journal

  conf=/tmp/lighttpd.conf
  cat > "$conf" <<EOF
server.modules = ("mod_access", "mod_alias", "mod_redirect", "mod_cgi")
server.bind = "127.0.0.1"
server.port = $port
server.document-root = "$app/web"
server.errorlog = "$inner_state/run/lighttpd.log"
server.tag = "lighttpd"
index-file.names = ("index.html")
alias.url = ("/zuFiles/" => "$app/web/", "/cgi-bin/" => "$app/cgi-bin/")
url.redirect = ("^/$" => "/zuFiles/index.html", "^/zuFiles$" => "/zuFiles/index.html")
\$HTTP["url"] =~ "^/cgi-bin/" {
  cgi.assign = (".cgi" => "")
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

  echo "== StartHSD (as /usr/bin/StartHSD -> $app/bin/StartHSD)"
  (cd / && env HSD_STANDIN_USER_NAME="$user" HSD_STANDIN_PASSWORD="$password" \
     HSD_STANDIN_JOURNAL="$journal" "${as_user[@]}" /usr/bin/StartHSD)
  echo "== end of StartHSD output"
  if ! grep -q ' listen ' "$journal" 2>/dev/null; then
    echo "demo: the daemon is not listening (see the launcher's output); the pages will say so" >&2
  fi

  "${as_user[@]}" lighttpd -D -f "$conf" &
  server=$!
  up=0
  for _ in $(seq 100); do
    if ! kill -0 "$server" 2>/dev/null; then
      break
    fi
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      up=1
      break
    fi
    sleep 0.1
  done
  if [ $up = 0 ]; then
    echo "demo: lighttpd did not start on 127.0.0.1:$port" >&2
    cat "$inner_state/run/lighttpd.log" >&2 2>/dev/null || true
    kill -TERM -1 2>/dev/null || true
    exit 1
  fi

  url="http://127.0.0.1:$port/zuFiles/index.html"
  cat <<EOF

  zuFiles demo is up.
    Open:      $url
    Account:   $user
    Password:  $password
  The daemon's journal follows (passwords masked). Ctrl-C stops the demo.

EOF
  echo "$url" > "$inner_state/run/ready.tmp"
  mv "$inner_state/run/ready.tmp" "$inner_state/run/ready"

  tail -n +1 -F "$journal" 2>/dev/null | sed -u 's/^/hsd | /' &
  # lighttpd ends by itself on Ctrl-C (it gets the SIGINT too) or when it
  # fails; either way the demo ends with it.
  code=0
  wait "$server" || code=$?
  if [ $code = 0 ]; then
    stop
  fi
  stop "web server exited with status $code" 1
fi

# ---- outside: check the build, set up the state folder, enter the namespaces ----
build=$(cd "${1:?usage: demo-run.sh BUILD_DIR}" && pwd)
for p in apps/daemon_launcher/StartHSD tools/hsd_standin/hsd-standin apps/web_front_end/zuFiles.cgi; do
  if [ ! -x "$build/$p" ]; then
    echo "demo: $build/$p is missing: build the tree first" >&2
    exit 1
  fi
done
for t in lighttpd setpriv python3; do
  command -v "$t" >/dev/null || { echo "demo: $t is not installed (scripts/deps.sh with HSD_WANT_WEB=1)" >&2; exit 1; }
done
[ -f /usr/share/javascript/jquery/jquery.js ] || { echo "demo: libjs-jquery is not installed" >&2; exit 1; }
id "$run_as" >/dev/null 2>&1 || { echo "demo: there is no user $run_as" >&2; exit 1; }

export HSD_DEMO_PORT=${HSD_DEMO_PORT:-8080}
export HSD_DEMO_USER=${HSD_DEMO_USER:-demo}
if [ -z "${HSD_DEMO_PASSWORD:-}" ]; then
  HSD_DEMO_PASSWORD=$(head -c 9 /dev/urandom | base64 | tr '+/' 'xy')
fi
export HSD_DEMO_PASSWORD

own_state=0
if [ -z "${HSD_DEMO_STATE:-}" ]; then
  HSD_DEMO_STATE=$(mktemp -d)
  own_state=1
fi
mkdir -p "$HSD_DEMO_STATE"
# The daemon writes its journal below it as www-data.
chmod 0755 "$HSD_DEMO_STATE"
cleanup() {
  if [ $own_state = 1 ]; then
    rm -rf "$HSD_DEMO_STATE"
  fi
}
trap cleanup EXIT
# Ctrl-C reaches every process of the terminal's group: the namespace's pid 1
# handles it; this shell only waits for it to finish. (A handler, not an
# ignored signal: an ignored SIGINT would be inherited by everything inside.)
trap ':' INT

status=0
"$root/tools/run-isolated" --hostname zuFiles-NAS \
  --link /usr/bin/StartHSD=$app/bin/StartHSD \
  --bind "$HSD_DEMO_STATE=$inner_state" \
  -- bash "$here/demo-run.sh" --inner "$build" || status=$?
if [ $status = 77 ]; then
  echo "demo: namespaces cannot be made here (root or user namespaces needed)" >&2
fi
exit $status
