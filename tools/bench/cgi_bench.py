#!/usr/bin/env python3
"""Times a zuFiles page request end to end against the daemon stand-in, beside
min_exchange, a minimal C program that makes the same single socket exchange.
Run by cgi_bench.sh inside the isolated runner (the programs' socket paths
under /tmp are fixed).

    cgi_bench.py STANDIN CGI MIN_EXCHANGE RUN_MEASURE RUNS

One run = start the process, read all it prints, reap it (run_measure.c):
wall time from before the start to after the reaping, peak memory from the
child's resource usage (ru_maxrss). The two programs alternate in blocks of
ten, after a warm-up block, and the median of each is reported.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run(argv, env, stdin_data=None):
    t0 = time.perf_counter()
    p = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    # The body is small enough for the pipe's buffer: write it whole, then
    # read the answer, then reap the process with its resource usage.
    if stdin_data:
        p.stdin.write(stdin_data)
    p.stdin.close()
    out = p.stdout.read()
    p.stdout.close()
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_maxrss, p.returncode, out


def measure(measurer, n, argv, env):
    out = subprocess.run([measurer, str(n)] + argv, env=env, check=True,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    return [(int(a) / 1e9, int(b)) for a, b in (l.split() for l in out.decode().splitlines())]


def main():
    standin, cgi, minx, measurer = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    runs = int(sys.argv[5])
    work = tempfile.mkdtemp(prefix="cgi-bench-")
    ready = os.path.join(work, "ready")
    env = dict(os.environ, HSD_STANDIN_USER_NAME="bench", HSD_STANDIN_PASSWORD="bench-pw",
               HSD_STANDIN_READY_FILE=ready, HSD_STANDIN_JOURNAL=os.path.join(work, "journal"))
    daemon = subprocess.Popen([standin], env=env, stdin=subprocess.DEVNULL)
    for _ in range(200):
        if os.path.exists(ready):
            break
        time.sleep(0.02)
    else:
        sys.exit("bench: the stand-in did not start")
    with open(ready) as f:
        sock = [l.split(" ", 1)[1].strip() for l in f if l.startswith("socket ")][0]

    cgi_env = {"PATH": "/usr/bin:/bin"}
    body = b"userName=bench&password=bench-pw"
    _, _, _, out = run([cgi], dict(cgi_env, REQUEST_METHOD="POST", CONTENT_LENGTH=str(len(body))), body)
    if b'id="account">bench<' not in out:
        sys.exit("bench: sign-in failed: %r" % out[:200])
    get_env = dict(cgi_env, REQUEST_METHOD="GET")
    _, _, code, out = run([cgi], get_env)
    if b'id="account">bench<' not in out:
        sys.exit("bench: the page request did not show the page")
    if run([minx, sock], cgi_env)[2] != 0:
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
    print("page request (GET, signed in) against the daemon stand-in, %d runs each, medians:" % runs)
    print("  %-28s %9s %14s" % ("program", "wall (ms)", "peak RSS (KiB)"))
    print("  %-28s %9.2f %14d" % ("zuFiles.cgi (page, %d bytes)" % len(out), cw, cm))
    print("  %-28s %9.2f %14d" % ("min_exchange (C)", mw, mm))
    print("  ratio zuFiles.cgi / min_exchange: wall %.1fx, peak memory %.1fx" % (cw / mw, cm / mm))


if __name__ == "__main__":
    main()
