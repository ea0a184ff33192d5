/*
 * min_exchange: the smallest program that makes the exchange a zuFiles page
 * request makes with the daemon: connect to its named socket, send
 * GetSystemState with get_players set, read the status and the response.
 * The baseline of cgi_bench.sh.
 *
 *   min_exchange SOCKET_PATH     exit 0 when the daemon answered OK
 *
 * Wire format: each message is preceded by its length as a varint; the
 * request is RpcRequestHeader {methodName} then the request message, the
 * reply is RpcStatus {status, appStatus} then the response message.
 */
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

int main(int argc, char** argv)
{
    static const unsigned char request[] = {
        /* RpcRequestHeader: methodName (field 1) = "GetSystemState" */
        16,
        0x0a,
        14,
        'G',
        'e',
        't',
        'S',
        'y',
        's',
        't',
        'e',
        'm',
        'S',
        't',
        'a',
        't',
        'e',
        /* GetSystemStateInput: get_players (field 2) = true */
        2,
        0x10,
        0x01,
    };
    static unsigned char reply[1 << 16];
    struct sockaddr_un sa;
    if (argc != 2 || strlen(argv[1]) >= sizeof(sa.sun_path)) {
        fprintf(stderr, "usage: min_exchange SOCKET_PATH\n");
        return 2;
    }
    memset(&sa, 0, sizeof(sa));
    sa.sun_family = AF_UNIX;
    strcpy(sa.sun_path, argv[1]);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, (struct sockaddr*)&sa, sizeof(sa)) != 0) {
        perror("connect");
        return 1;
    }
    if (write(fd, request, sizeof(request)) != (ssize_t)sizeof(request)) {
        perror("write");
        return 1;
    }
    /* RpcStatus: status (field 1, varint) must be OK (0). */
    long n = read_frame(fd, reply, sizeof(reply));
    if (n < 2 || reply[0] != 0x08 || reply[1] != 0x00) {
        fprintf(stderr, "min_exchange: bad status\n");
        return 1;
    }
    if (read_frame(fd, reply, sizeof(reply)) < 0) {
        fprintf(stderr, "min_exchange: no response\n");
        return 1;
    }
    close(fd);
    return 0;
}
