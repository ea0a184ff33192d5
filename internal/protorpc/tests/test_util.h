// Helpers of the RPC framing tests: a socket pair and reading and writing
// its ends; the wire helpers of the test-support library.
#ifndef PROTORPC_TESTS_TEST_UTIL_H
#define PROTORPC_TESTS_TEST_UTIL_H

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "testsupport/wire.h"

using testsupport::frame;
using testsupport::hexBytes;
using testsupport::toHex;
using testsupport::varint;

// A connected pair of local sockets, closed on destruction unless released.
struct SocketPair {
    int fd[2] = {-1, -1};
    explicit SocketPair(int type = SOCK_STREAM)
    {
        if (socketpair(AF_UNIX, type, 0, fd) != 0) {
            ADD_FAILURE() << "socketpair: " << errno;
        }
    }
    ~SocketPair()
    {
        closeEnd(0);
        closeEnd(1);
    }
    void closeEnd(int i)
    {
        if (fd[i] >= 0) {
            close(fd[i]);
            fd[i] = -1;
        }
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;
};

inline void writeAll(int fd, const std::string& bytes)
{
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ASSERT_GT(n, 0) << "send: " << errno;
        off += static_cast<size_t>(n);
    }
}

// Number of bytes waiting to be read on a socket.
inline int pendingBytes(int fd)
{
    int n = -1;
    ioctl(fd, FIONREAD, &n);
    return n;
}

// Everything that can be read without waiting.
inline std::string drain(int fd)
{
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
        if (n <= 0) {
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// Everything until the peer closes.
inline std::string readToEnd(int fd)
{
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

#endif  // PROTORPC_TESTS_TEST_UTIL_H
