// Named sockets: the client's -9055 when no server runs (and the record
// closed afterwards), a server restarting over its stale socket file, the
// argument checks of both sides, and a bounded connect to a server that
// accepts nothing.

#include "vpl_named_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include "sockets_test_support.h"
#include "vpl_error.h"
#include "vpl_time.h"

using sockets_test::captureTraces;
using sockets_test::failureLines;
using sockets_test::TempDir;
using sockets_test::traceLines;

TEST(NamedSocketTest, ClientWithoutServerGetsUnavailableAndIsClosed)
{
    captureTraces();
    TempDir dir;
    std::string missing = dir.file("hsdi.sock");

    VPLNamedSocketClient_t client;
    memset(&client, 0, sizeof(client));
    EXPECT_EQ(VPL_ERR_SOCKET_UNAVAILABLE, VPLNamedSocketClient_Open(missing.c_str(), &client));
    EXPECT_EQ(IPC_FD_CLOSED, VPLNamedSocketClient_GetFd(&client));
    std::vector<std::string> expected = {
        "2|IPCSocket_Connect|named socket \"" + missing +
            "\" doesn't exist yet; is the server process running?",
        "3|VPLNamedSocketClient_Open|IPCSocket_Connect returned -9055",
    };
    EXPECT_EQ(expected, failureLines());
    EXPECT_EQ(0, VPLNamedSocketClient_Close(&client));

    // A socket file left by a server that has gone: refused, also -9055.
    VPLNamedSocket_t server;
    ASSERT_EQ(0, VPLNamedSocket_OpenAndActivate(&server, missing.c_str()));
    ASSERT_EQ(0, VPLNamedSocket_Close(&server));
    EXPECT_EQ(VPL_ERR_SOCKET_UNAVAILABLE, VPLNamedSocketClient_Open(missing.c_str(), &client));
    EXPECT_EQ(IPC_FD_CLOSED, VPLNamedSocketClient_GetFd(&client));
}

TEST(NamedSocketTest, ServerOverStaleFileAcceptsABlockingClient)
{
    captureTraces();
    TempDir dir;
    std::string path = dir.file("hsdi.sock");
    VPLNamedSocket_t server;
    ASSERT_EQ(0, VPLNamedSocket_OpenAndActivate(&server, path.c_str()));
    ASSERT_EQ(0, VPLNamedSocket_Close(&server));
    // The socket file stays after the close; the next activation replaces it.
    struct stat st;
    ASSERT_EQ(0, lstat(path.c_str(), &st));
    ASSERT_EQ(0, VPLNamedSocket_OpenAndActivate(&server, path.c_str()));
    EXPECT_GE(VPLNamedSocket_GetFd(&server), 0);

    VPLNamedSocketClient_t client;
    memset(&client, 0, sizeof(client));
    ASSERT_EQ(0, VPLNamedSocketClient_Open(path.c_str(), &client));
    int cfd = VPLNamedSocketClient_GetFd(&client);
    EXPECT_GE(cfd, 0);

    VPLNamedSocketClient_t conn;
    memset(&conn, 0xA5, sizeof(conn));
    ASSERT_EQ(0, VPLNamedSocket_Accept(&server, &conn));
    int sfd = VPLNamedSocketClient_GetFd(&conn);
    EXPECT_FALSE(fcntl(sfd, F_GETFL) & O_NONBLOCK);
    EXPECT_FALSE(fcntl(cfd, F_GETFL) & O_NONBLOCK);
    EXPECT_EQ(IPC_SOCKET_UNIX, conn.sock.type);
    EXPECT_EQ(0u, conn.sock.sendDelay);

    ASSERT_EQ(3, send(cfd, "abc", 3, MSG_NOSIGNAL));
    char buf[4];
    ASSERT_EQ(3, recv(sfd, buf, sizeof(buf), 0));
    EXPECT_EQ(0, memcmp(buf, "abc", 3));

    EXPECT_EQ(0, VPLNamedSocketClient_Close(&client));
    EXPECT_EQ(IPC_FD_CLOSED, VPLNamedSocketClient_GetFd(&client));
    EXPECT_EQ(0, VPLNamedSocketClient_Close(&client));
    EXPECT_EQ(0, VPLNamedSocketClient_Close(&conn));
    EXPECT_EQ(0, VPLNamedSocket_Close(&server));
    // Nothing failed along the way.
    EXPECT_EQ(std::vector<std::string>{}, failureLines());
}

TEST(NamedSocketTest, ArgumentChecks)
{
    captureTraces();
    VPLNamedSocketClient_t client;
    memset(&client, 0, sizeof(client));
    VPLNamedSocket_t server;
    memset(&server, 0, sizeof(server));

    // Null record or path on the client side: refused by the IPC layer.
    EXPECT_EQ(IPC_ERR_INVALID, VPLNamedSocketClient_Open("/nonexistent/x.sock", NULL));
    EXPECT_EQ(IPC_ERR_INVALID, VPLNamedSocketClient_Open(NULL, &client));
    EXPECT_EQ(IPC_FD_CLOSED, VPLNamedSocketClient_GetFd(&client));
    std::vector<std::string> expected = {
        "1|IPCSocket_Open|sock = NULL",
        "1|VPLNamedSocketClient_Open|IPCSocket_Open returned -15025",
        "1|IPCSocket_Connect|sock->type = IPC_SOCKET_UNIX & address = NULL",
        "3|VPLNamedSocketClient_Open|IPCSocket_Connect returned -15025",
    };
    EXPECT_EQ(expected, failureLines());

    // The server side and the closes check for themselves, without traces.
    traceLines().clear();
    EXPECT_EQ(VPL_ERR_INVALID, VPLNamedSocket_OpenAndActivate(&server, NULL));
    EXPECT_EQ(VPL_ERR_INVALID, VPLNamedSocket_OpenAndActivate(NULL, "/tmp/x"));
    EXPECT_EQ(VPL_ERR_INVALID, VPLNamedSocket_Accept(NULL, &client));
    EXPECT_EQ(VPL_ERR_INVALID, VPLNamedSocket_Accept(&server, NULL));
    EXPECT_EQ(VPL_ERR_INVALID, VPLNamedSocket_Close(NULL));
    EXPECT_EQ(VPL_ERR_INVALID, VPLNamedSocketClient_Close(NULL));
    EXPECT_EQ(VPL_ERR_INVALID, VPLNamedSocket_Reactivate(&server, NULL));
    EXPECT_EQ(VPL_ERR_INVALID, VPLNamedSocket_Reactivate(NULL, "x"));
    EXPECT_EQ(0, VPLNamedSocket_Reactivate(&server, "x"));
    EXPECT_TRUE(traceLines().empty());
}

TEST(NamedSocketTest, NeverOpenedRecordsCloseWithoutTouchingDescriptorZero)
{
    if (fcntl(0, F_GETFD) == -1) {
        ASSERT_EQ(0, open("/dev/null", O_RDONLY));
    }
    VPLNamedSocketClient_t client;
    memset(&client, 0, sizeof(client));
    VPLNamedSocket_t server;
    memset(&server, 0, sizeof(server));
    EXPECT_EQ(0, VPLNamedSocketClient_Close(&client));
    EXPECT_EQ(0, VPLNamedSocket_Close(&server));
    EXPECT_NE(-1, fcntl(0, F_GETFD));
}

TEST(NamedSocketTest, ServerDoesNotReplaceOtherFilesAndStaysOpen)
{
    captureTraces();
    TempDir dir;
    std::string path = dir.file("not-a-socket");
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_TRUE(f != NULL);
    fputs("data", f);
    fclose(f);

    VPLNamedSocket_t server;
    EXPECT_EQ(IPC_ERR_BIND, VPLNamedSocket_OpenAndActivate(&server, path.c_str()));
    std::vector<std::string> lines = failureLines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("1|VPLNamedSocket_OpenAndActivate|Failed to bind socket: " + path, lines[1]);
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The server leaves its socket open for the caller to close.
    int fd = VPLNamedSocket_GetFd(&server);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(0, VPLNamedSocket_Close(&server));
    EXPECT_EQ(-1, fcntl(fd, F_GETFD));
}

// A server that has stopped accepting: its queue of connections not yet
// accepted fills up, after which a blocking connect waits for room. Filled
// here through non-blocking IPC sockets, whose connect then reports at once
// that it would block.
TEST(NamedSocketTest, OpenWithTimeoutGivesUpOnAFullQueue)
{
    captureTraces();
    TempDir dir;
    std::string path = dir.file("hsdi.sock");
    IPCSocket_t server;
    ASSERT_EQ(0, IPCSocket_Open(&server, IPC_SOCKET_UNIX, 0));
    ASSERT_EQ(0, IPCSocket_Bind(&server, path.c_str(), 0));
    ASSERT_EQ(0, IPCSocket_Listen(&server, 2));
    std::vector<IPCSocket_t> queued;
    int rc = 0;
    while (rc == 0 && queued.size() < 100) {
        IPCSocket_t s;
        ASSERT_EQ(0, IPCSocket_Open(&s, IPC_SOCKET_UNIX, 1));
        rc = IPCSocket_Connect(&s, path.c_str(), 0);
        queued.push_back(s);
    }
    ASSERT_EQ(IPC_ERR_WOULD_BLOCK, rc);
    std::vector<std::string> expected = {
        "2|IPCSocket_Connect|named socket \"" + path +
            "\" has no room for another connection; is the server process accepting?",
    };
    EXPECT_EQ(expected, failureLines());

    // A bound of 1 s, and of nothing at all.
    for (VPLTime_t timeout : {VPLTime_FromSec(1), VPLTime_t(0)}) {
        SCOPED_TRACE(timeout);
        traceLines().clear();
        VPLNamedSocketClient_t client;
        memset(&client, 0, sizeof(client));
        const VPLTime_t start = VPLTime_GetTimeStamp();
        EXPECT_EQ(VPL_ERR_TIMEOUT,
                  VPLNamedSocketClient_OpenWithTimeout(path.c_str(), &client, timeout));
        const VPLTime_t took = VPLTime_GetTimeStamp() - start;
        // The kernel counts the wait in clock ticks: it may end one early.
        EXPECT_GE(took + 50 * 1000, timeout);
        EXPECT_LT(took, timeout + VPLTime_FromSec(10));
        EXPECT_EQ(IPC_FD_CLOSED, VPLNamedSocketClient_GetFd(&client));
        expected = {
            "2|IPCSocket_Connect|named socket \"" + path +
                "\" has no room for another connection; is the server process accepting?",
            "3|VPLNamedSocketClient_OpenWithTimeout|IPCSocket_Connect returned -15086",
        };
        EXPECT_EQ(expected, failureLines());
    }

    // Room again: connects, and the socket has no send time-out left over.
    IPCSocket_t accepted;
    ASSERT_EQ(0, IPCSocket_Accept(&server, &accepted, 0));
    traceLines().clear();
    VPLNamedSocketClient_t client;
    memset(&client, 0, sizeof(client));
    ASSERT_EQ(0, VPLNamedSocketClient_OpenWithTimeout(path.c_str(), &client, VPLTime_FromSec(1)));
    struct timeval tv = {1, 1};
    socklen_t len = sizeof(tv);
    ASSERT_EQ(0,
              getsockopt(VPLNamedSocketClient_GetFd(&client), SOL_SOCKET, SO_SNDTIMEO, &tv, &len));
    EXPECT_EQ(0, tv.tv_sec);
    EXPECT_EQ(0, tv.tv_usec);
    EXPECT_EQ(std::vector<std::string>{}, failureLines());
    EXPECT_EQ(0, VPLNamedSocketClient_Close(&client));

    for (IPCSocket_t& s : queued) {
        IPCSocket_Close(&s);
    }
    IPCSocket_Close(&accepted);
    IPCSocket_Close(&server);

    // No server: the codes of VPLNamedSocketClient_Open, nothing left open.
    memset(&client, 0, sizeof(client));
    EXPECT_EQ(VPL_ERR_SOCKET_UNAVAILABLE,
              VPLNamedSocketClient_OpenWithTimeout(path.c_str(), &client, VPLTime_FromSec(1)));
    EXPECT_EQ(IPC_FD_CLOSED, VPLNamedSocketClient_GetFd(&client));
}
