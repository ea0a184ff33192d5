/*
 * Reading the RPC framing for the benchmark's small C programs: a frame is
 * its length as a varint, then that many bytes.
 */
#ifndef BENCH_FRAMES_H
#define BENCH_FRAMES_H

#include <stddef.h>
#include <unistd.h>

/* Reads exactly n bytes; 0, or -1 at an error or the end of the stream. */
static int read_full(int fd, unsigned char* buf, size_t n)
{
    size_t got = 0;
    while (got < n) {
        ssize_t r = read(fd, buf + got, n - got);
        if (r <= 0) {
            return -1;
        }
        got += (size_t)r;
    }
    return 0;
}

/* Reads one length-prefixed frame into buf; returns its length or -1. */
static long read_frame(int fd, unsigned char* buf, size_t cap)
{
    unsigned long len = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        unsigned char b;
        if (read_full(fd, &b, 1) != 0) {
            return -1;
        }
        len |= (unsigned long)(b & 0x7f) << shift;
        if (!(b & 0x80)) {
            if (len > cap || read_full(fd, buf, len) != 0) {
                return -1;
            }
            return (long)len;
        }
    }
    return -1;
}

#endif /* BENCH_FRAMES_H */
