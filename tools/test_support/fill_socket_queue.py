#!/usr/bin/env python3
"""Fills the listening queue of a local stream socket whose server has
stopped accepting (a daemon stopped with SIGSTOP, say), as the connections
of callers that gave up on it do.

  fill_socket_queue.py PATH

Connects to PATH until the kernel refuses another connection without waiting
(EAGAIN: the queue is full), then closes them all: a connection closed
before it is accepted stays in the queue. Prints "queued N" and exits 0 when
the queue is still full afterwards, so that the next blocking connect waits;
exits 1 otherwise.
"""
import socket
import sys


def connect_at_once(path):
    """A connection to path, or None when the queue has no room."""
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.setblocking(False)
    try:
        sock.connect(path)
    except BlockingIOError:
        sock.close()
        return None
    return sock


def main():
    path = sys.argv[1]
    held = []
    # The kernel's queue takes the listen backlog (at most somaxconn) plus one.
    while len(held) < 100000:
        sock = connect_at_once(path)
        if sock is None:
            break
        held.append(sock)
    for sock in held:
        sock.close()
    extra = connect_at_once(path)
    if not held or extra is not None:
        print("the queue of %s did not stay full" % path)
        return 1
    print("queued %d" % len(held))
    return 0


if __name__ == "__main__":
    sys.exit(main())
