#!/usr/bin/env bash
# The browser tests: brings the demo up from a build tree
# (tools/web/demo-run.sh on a free port of 127.0.0.1), drives a browser
# through it, then stops the demo with Ctrl-C's signal (SIGINT to its
# process group) and checks that nothing of it is left running. (A signal
# to the demo's pid alone: tools/tests/demo_run_test.sh.)
#
#   run_e2e.sh BUILD_DIR WORK_DIR [chromium|firefox]
#
# chromium (the default): Debian's headless chromium, driven by
# playwright-core through zuFiles.e2e.mjs. firefox: Debian's firefox-esr in
# a window under Xvfb (real keys come from xdotool), driven by
# puppeteer-core through zuFiles.firefox.e2e.mjs.
# WORK_DIR holds node_modules (install.sh); the demo's state folder, its
# output and the screenshots go to WORK_DIR/<browser>/. Exit 77 (skipped)
# when the browser, the driver, the web server or namespaces are not to be
# had here. E2E_ONLY=PATTERN runs only the steps whose names match it (node's
# --test-name-pattern), for a look at a few of them. E2E_HOLD_READY_MS=MS
# holds the pages' ready handlers back that long on every page (as a slow
# machine may run them, after the page has loaded; some steps hold them
# 1.5 s in any case).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: run_e2e.sh BUILD_DIR WORK_DIR [chromium|firefox]}" && pwd)
work=${2:?usage: run_e2e.sh BUILD_DIR WORK_DIR [chromium|firefox]}
browser=${3:-chromium}
mkdir -p "$work"
work=$(cd "$work" && pwd)

skip() { echo "SKIPPED: $*"; exit 77; }
command -v node >/dev/null || skip "no node"
case "$browser" in
  chromium)
    [ -x /usr/bin/chromium ] || skip "no /usr/bin/chromium (Debian's chromium package)"
    [ -d "$work/node_modules/playwright-core" ] || skip "playwright-core is not installed in $work (tools/e2e/install.sh)"
    run=(node --test --test-reporter=spec "$here/zuFiles.e2e.mjs")
    ;;
  firefox)
    [ -x /usr/bin/firefox-esr ] || skip "no /usr/bin/firefox-esr (Debian's firefox-esr package)"
    command -v xvfb-run >/dev/null || skip "no xvfb-run (Debian's xvfb package)"
    command -v xdotool >/dev/null || skip "no xdotool"
    [ -d "$work/node_modules/puppeteer-core" ] || skip "puppeteer-core is not installed in $work (tools/e2e/install.sh)"
    run=(xvfb-run -a -s "-screen 0 1280x900x24" node --test --test-reporter=spec "$here/zuFiles.firefox.e2e.mjs")
    ;;
  *) echo "unknown browser: $browser"; exit 2 ;;
esac
command -v lighttpd >/dev/null || skip "no lighttpd"
[ -f /usr/share/javascript/jquery/jquery.js ] || skip "no libjs-jquery"
"$root/tools/run-isolated" true 2>/dev/null || skip "namespaces cannot be made here"

# The system's python3 where there is one (a version manager's shim costs
# seconds per call on a busy machine).
python=python3
[ ! -x /usr/bin/python3 ] || python=/usr/bin/python3
port=$("$python" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
out=$work/$browser
state=$out/state
rm -rf "$state" "$out/screenshots"
mkdir -p "$state" "$out/screenshots"

# An account name with markup in it: the pages must show it as text.
user='demo <b>"&amp;'"'"'</b><img src=x onerror="window.__xss=1"><script>window.__xss=2</script>'
password='e2e pass+word&=%'

HSD_DEMO_PORT=$port HSD_DEMO_USER=$user HSD_DEMO_PASSWORD=$password HSD_DEMO_STATE=$state \
  setsid bash "$root/tools/web/demo-run.sh" "$build" > "$out/demo.log" 2>&1 &
demo=$!

status=0
# Coming up takes seconds; the bound is room for a busy machine.
deadline=$((SECONDS + 180))
while [ $SECONDS -lt $deadline ]; do
  [ -f "$state/run/ready" ] && break
  kill -0 $demo 2>/dev/null || break
  sleep 0.1
done
if [ ! -f "$state/run/ready" ]; then
  echo "the demo did not come up:"
  cat "$out/demo.log"
  status=1
else
  E2E_URL=$(cat "$state/run/ready") E2E_JOURNAL=$state/run/hsd.journal \
  E2E_USER=$user E2E_PASSWORD=$password E2E_SHOTS=$out/screenshots \
  E2E_WORK=$work E2E_RULES=$state/run/rules E2E_LANG_DIR=$root/tools/web/zuFiles/js/lang \
    "${run[@]:0:$((${#run[@]} - 1))}" ${E2E_ONLY:+"--test-name-pattern=$E2E_ONLY"} "${run[@]: -1}" || status=1
fi

# Stop the demo as Ctrl-C does: SIGINT to its whole process group.
kill -INT -- -$demo 2>/dev/null
for _ in $(seq 100); do
  pgrep -g $demo >/dev/null || break
  sleep 0.1
done
if pgrep -g $demo >/dev/null; then
  echo "FAILED: processes of the demo still run after SIGINT:"
  ps -o pid,args -g $demo
  kill -KILL -- -$demo 2>/dev/null
  status=1
fi
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "FAILED: port $port still answers after the demo stopped"
  status=1
fi
echo "--- demo output"
cat "$out/demo.log"
if [ $status != 0 ] && [ -s "$state/run/lighttpd.log" ]; then
  echo "--- web server log (the end)"
  tail -n 40 "$state/run/lighttpd.log"
fi
exit $status
