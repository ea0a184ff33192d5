#!/usr/bin/env python3
"""Times a signed-in zuFiles page request end to end beside min_exchange, a
minimal C program that makes the same single socket exchange, both against
lean_hsd, a lean responder that answers every connection with one canned
reply. Run by cgi_bench.sh inside the isolated runner (the programs' socket
paths under /tmp are fixed).

    cgi_bench.py STANDIN LEAN_HSD CGI MIN_EXCHANGE RUN_MEASURE RUNS

The canned reply is the daemon stand-in's own: the stand-in is started, the
page's account signed in through the program, and the reply to the page's
request (GetSystemState with get_players) read from it once; then the
stand-in stops and lean_hsd answers with those bytes on the same socket. The
page from lean_hsd must be the page from the stand-in, signed in.

One run = start the process, read all it prints, reap it (run_measure.c):
wall time from before the start to after the reaping, peak memory from the
child's resource usage (ru_maxrss). The two programs alternate in blocks of
ten, after a warm-up block, and the median of each is reported.
"""
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time

# The page's one request, as min_exchange.c sends it: RpcRequestHeader
# {methodName "GetSystemState"}, then GetSystemStateInput {get_players true},
# each preceded by its length.
REQUEST = bytes([16, 0x0a, 14]) + b"GetSystemState" + bytes([2, 0x10, 0x01])


def run(argv, env, stdin_data=None):
    p = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    # The body is small enough for the pipe's buffer: write it whole, then
    # read the answer, then reap the process.
    if stdin_data:
        p.stdin.write(stdin_data)
    p.stdin.close()
    out = p.stdout.read()
    p.stdout.close()
    return p.wait(), out


def measure(measurer, n, argv, env):
    out = subprocess.run([measurer, str(n)] + argv, env=env, check=True,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    return [(int(a) / 1e9, int(b)) for a, b in (l.split() for l in out.decode().splitlines())]


def wait_ready(ready, what):
    for _ in range(250):
        if os.path.exists(ready):
            with open(ready) as f:
                return [l.split(" ", 1)[1].strip() for l in f if l.startswith("socket ")][0]
        time.sleep(0.02)
    sys.exit("bench: %s did not start" % what)


def read_frame(s, into):
    """Reads one length-prefixed frame from s, appending its bytes to into."""
    length, shift = 0, 0
    while True:
        b = s.recv(1)
        if not b:
            sys.exit("bench: the stand-in's reply ended early")
        into += b
        length |= (b[0] & 0x7f) << shift
        shift += 7
        if not b[0] & 0x80:
            break
    while length:
        chunk = s.recv(length)
        if not chunk:
            sys.exit("bench: the stand-in's reply ended early")
        into += chunk
        length -= len(chunk)


def capture_reply(sock):
    """The daemon's reply to the page's request: status frame, response frame."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(sock)
    s.sendall(REQUEST)
    reply = bytearray()
    read_frame(s, reply)
    if reply[1:3] != b"\x08\x00":
        sys.exit("bench: the stand-in did not answer OK")
    read_frame(s, reply)
    s.close()
    return bytes(reply)


def main():
    standin, lean, cgi, minx, measurer = sys.argv[1:6]
    runs = int(sys.argv[6])
    work = tempfile.mkdtemp(prefix="cgi-bench-")
    ready = os.path.join(work, "ready")
    env = dict(os.environ, HSD_STANDIN_USER_NAME="bench", HSD_STANDIN_PASSWORD="bench-pw",
               HSD_STANDIN_READY_FILE=ready, HSD_STANDIN_JOURNAL=os.path.join(work, "journal"))
    daemon = subprocess.Popen([standin], env=env, stdin=subprocess.DEVNULL)
    sock = wait_ready(ready, "the stand-in")

    cgi_env = {"PATH": "/usr/bin:/bin"}
    get_env = dict(cgi_env, REQUEST_METHOD="GET")
    body = b"userName=bench&password=bench-pw"
    _, out = run([cgi], dict(cgi_env, REQUEST_METHOD="POST", CONTENT_LENGTH=str(len(body))), body)
    if b'id="account">bench<' not in out:
        sys.exit("bench: sign-in failed: %r" % out[:200])
    _, page = run([cgi], get_env)
    reply = capture_reply(sock)
    daemon.terminate()
    daemon.wait()

    reply_file = os.path.join(work, "reply")
    with open(reply_file, "wb") as f:
        f.write(reply)
    os.unlink(ready)
    daemon = subprocess.Popen([lean, sock, reply_file, ready], stdin=subprocess.DEVNULL)
    wait_ready(ready, "lean_hsd")
    _, out = run([cgi], get_env)
    if b'id="account">bench<' not in out or out != page:
        sys.exit("bench: the page from the lean responder is not the signed-in page")
    if run([minx, sock], cgi_env)[0] != 0:
        sys.exit("bench: min_exchange failed")

    # Blocks of runs, alternating between the two programs, after a warm-up.
    results = {"cgi": [], "min": []}
    block = 10
    for i in range(runs // block + 1):
        for key, argv, e in (("cgi", [cgi], get_env), ("min", [minx, sock], cgi_env)):
            rows = measure(measurer, block, argv, e)
            if i > 0:
                results[key] += rows
    daemon.terminate()
    daemon.wait()

    def med(rows, k):
        return statistics.median(r[k] for r in rows)
    cw, cm = med(results["cgi"], 0) * 1000, med(results["cgi"], 1)
    mw, mm = med(results["min"], 0) * 1000, med(results["min"], 1)
    print("page request (GET, signed in) against a lean responder (canned reply, %d bytes), "
          "%d runs each, medians:" % (len(reply), len(results["cgi"])))
    print("  %-30s %9s %14s" % ("program", "wall (ms)", "peak RSS (KiB)"))
    print("  %-30s %9.2f %14d" % ("zuFiles.cgi (page, %d bytes)" % len(page), cw, cm))
    print("  %-30s %9.2f %14d" % ("min_exchange (C)", mw, mm))
    print("  ratio zuFiles.cgi / min_exchange: wall %.2fx (goal 2.0x), peak memory %.2fx (goal 4.0x)"
          % (cw / mw, cm / mm))


if __name__ == "__main__":
    main()
