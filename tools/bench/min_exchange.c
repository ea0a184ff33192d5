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

#include "frames.h"

int main(int argc, char** argv)
{
    /* clang-format off */
    static const unsigned char request[] = {
        /* RpcRequestHeader: methodName (field 1) = "GetSystemState" */
        16, 0x0a, 14, 'G', 'e', 't', 'S', 'y', 's', 't', 'e', 'm', 'S', 't', 'a', 't', 'e',
        /* GetSystemStateInput: get_players (field 2) = true */
        2, 0x10, 0x01,
    };
    /* clang-format on */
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
