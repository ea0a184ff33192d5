/*
 * lean_hsd: the lean responder of cgi_bench.sh. It listens on the daemon's
 * named socket and answers every connection with one canned reply: it reads
 * one request (the header frame and the request frame), writes the reply
 * bytes as they are, and closes the connection. One connection at a time, no
 * threads, nothing parsed beyond the frame lengths: the cost on the
 * daemon's side stays small and the same for both programs that the
 * benchmark compares.
 *
 *   lean_hsd SOCKET_PATH REPLY_FILE READY_FILE
 *
 * REPLY_FILE holds the whole reply as it goes on the wire (the status frame
 * and the response frame, each preceded by its length as a varint). The
 * ready file is written once the socket listens. Runs until it is killed.
 */
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "frames.h"

/* Reads one length-prefixed frame and drops it; 0 or -1. */
static int skip_frame(int fd)
{
    static unsigned char buf[1 << 16];
    return read_frame(fd, buf, sizeof(buf)) < 0 ? -1 : 0;
}

int main(int argc, char** argv)
{
    static unsigned char reply[1 << 16];
    struct sockaddr_un sa;
    if (argc != 4 || strlen(argv[1]) >= sizeof(sa.sun_path)) {
        fprintf(stderr, "usage: lean_hsd SOCKET_PATH REPLY_FILE READY_FILE\n");
        return 2;
    }
    FILE* f = fopen(argv[2], "rb");
    if (f == NULL) {
        perror(argv[2]);
        return 1;
    }
    size_t reply_len = fread(reply, 1, sizeof(reply), f);
    fclose(f);
    if (reply_len == 0 || reply_len == sizeof(reply)) {
        fprintf(stderr, "lean_hsd: %s: empty or too long\n", argv[2]);
        return 1;
    }
    /* A client that leaves early must not end the responder. */
    signal(SIGPIPE, SIG_IGN);

    memset(&sa, 0, sizeof(sa));
    sa.sun_family = AF_UNIX;
    strcpy(sa.sun_path, argv[1]);
    unlink(argv[1]);
    int ls = socket(AF_UNIX, SOCK_STREAM, 0);
    if (ls < 0 || bind(ls, (struct sockaddr*)&sa, sizeof(sa)) != 0 || listen(ls, 64) != 0) {
        perror("lean_hsd: listen");
        return 1;
    }
    FILE* ready = fopen(argv[3], "w");
    if (ready == NULL || fprintf(ready, "socket %s\n", argv[1]) < 0 || fclose(ready) != 0) {
        perror(argv[3]);
        return 1;
    }
    for (;;) {
        int fd = accept(ls, NULL, NULL);
        if (fd < 0) {
            continue;
        }
        if (skip_frame(fd) == 0 && skip_frame(fd) == 0) {
            ssize_t w = write(fd, reply, reply_len);
            (void)w;
        }
        close(fd);
    }
}
