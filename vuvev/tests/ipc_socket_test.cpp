// IPC sockets: argument checks with their trace texts, descriptor markers,
// local connect failures, server restarts over a stale socket file, and
// transfers over local, TCP and UDP sockets.

#include "vpl_ipc_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "sockets_test_support.h"
#include "vpl_error.h"

using sockets_test::captureTraces;
using sockets_test::failureLines;
using sockets_test::TempDir;
using sockets_test::traceLines;

namespace {

// A listening local server with one client connected and accepted.
struct LocalConnection {
    // Zero-initialised, so records the constructor never reached still hold a zeroed descriptor
    // field.
    IPCSocket_t server = IPCSocket_t();
    IPCSocket_t client = IPCSocket_t();
    IPCSocket_t accepted = IPCSocket_t();
    bool ok = false;
    // The && chain stops at the first failing step and leaves ok false. Later records are then
    // never opened.
    explicit LocalConnection(const std::string& path)
    {
        ok = IPCSocket_Open(&server, IPC_SOCKET_UNIX, 0) == 0 &&
             IPCSocket_Bind(&server, path.c_str(), 0) == 0 && IPCSocket_Listen(&server, 4) == 0 &&
             IPCSocket_Open(&client, IPC_SOCKET_UNIX, 0) == 0 &&
             IPCSocket_Connect(&client, path.c_str(), 0) == 0 &&
             IPCSocket_Accept(&server, &accepted, 0) == 0;
    }
    // Also closes records that were never opened; the descriptor-zero test shows that this leaves
    // descriptor 0 open.
    ~LocalConnection()
    {
        IPCSocket_Close(&accepted);
        IPCSocket_Close(&client);
        IPCSocket_Close(&server);
    }
};

// F_GETFD fails on a descriptor that is not open.
bool fdIsOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

// A file "payload" of ten bytes, "0123456789", in dir, opened for reading.
int payloadFile(const TempDir& dir)
{
    // The caller owns and closes the returned descriptor.
    const std::string file = dir.file("payload");
    testsupport::writeFile(file, "0123456789");
    return open(file.c_str(), O_RDONLY);
}

}  // namespace

// Each failing call traces exactly one failure line "level|function|text". The rows are built in
// order, so the i-th line belongs to the i-th row.
TEST(IpcSocketTest, ArgumentChecksTraceTheirReason)
{
    captureTraces();
    IPCSocket_t udp = IPCSocket_t();
    ASSERT_EQ(0, IPCSocket_Open(&udp, IPC_SOCKET_UDP, 0));
    IPCSocket_t unixSock = IPCSocket_t();
    ASSERT_EQ(0, IPCSocket_Open(&unixSock, IPC_SOCKET_UNIX, 0));
    // A copy of an opened local record with only its type made invalid.
    IPCSocket_t badType = unixSock;
    badType.type = 3;
    char buf[4] = {0};
    int64_t offset = 0;

    struct Row {
        const char* what;
        int rc;
        const char* line;  // "level|function|text"
    } rows[] = {
        {"open null", IPCSocket_Open(NULL, IPC_SOCKET_TCP, 0), "1|IPCSocket_Open|sock = NULL"},
        {"close null", IPCSocket_Close(NULL), "1|IPCSocket_Close|sock = NULL"},
        {"bind local without path", IPCSocket_Bind(&unixSock, NULL, 0),
         "1|IPCSocket_Bind|sock->type = IPC_SOCKET_UNIX & address = NULL"},
        {"bind bad type", IPCSocket_Bind(&badType, "x", 0),
         "1|IPCSocket_Bind|sock->type != IPC_SOCKET_TCP | IPC_SOCKET_UDP | IPC_SOCKET_UNIX"},
        {"listen backlog 1", IPCSocket_Listen(&unixSock, 1), "1|IPCSocket_Listen|backlog < 2"},
        {"listen udp", IPCSocket_Listen(&udp, 8), "1|IPCSocket_Listen|sock->type = IPC_SOCKET_UDP"},
        {"accept null client", IPCSocket_Accept(&unixSock, NULL, 0),
         "1|IPCSocket_Accept|sock = NULL | client = NULL"},
        {"accept udp", IPCSocket_Accept(&udp, &badType, 0),
         "1|IPCSocket_Accept|sock->type != IPC_SOCKET_TCP | IPC_SOCKET_UNIX"},
        {"connect local without path", IPCSocket_Connect(&unixSock, NULL, 0),
         "1|IPCSocket_Connect|sock->type = IPC_SOCKET_UNIX & address = NULL"},
        {"send length 0", IPCSocket_Send(&unixSock, buf, 0, 0),
         "1|IPCSocket_Send|sock = NULL | buffer = NULL | length <= 0"},
        {"send null buffer", IPCSocket_Send(&unixSock, NULL, 4, 0),
         "1|IPCSocket_Send|sock = NULL | buffer = NULL | length <= 0"},
        {"receive negative length", IPCSocket_Receive(&unixSock, buf, -1, 0),
         "1|IPCSocket_Receive|sock = NULL | buffer = NULL | length <= 0"},
        {"send-to on a stream socket", IPCSocket_SendTo(&unixSock, "127.0.0.1", 9, buf, 1, 0),
         "1|IPCSocket_SendTo|sock = NULL | sock->type != IPC_SOCKET_UDP | address = NULL | buffer = NULL | length <= 0"},
        {"receive-from without address", IPCSocket_ReceiveFrom(&udp, NULL, 9, buf, 1, 0),
         "1|IPCSocket_ReceiveFrom|sock = NULL | sock->type != IPC_SOCKET_UDP | address = NULL | buffer = NULL | length <= 0"},
        {"send-file without offset", IPCSocket_SendFile(&unixSock, 0, NULL, 1),
         "1|IPCSocket_SendFile|sock = NULL | fd < 0 | offset = NULL | length <= 0"},
        {"send-file bad descriptor", IPCSocket_SendFile(&unixSock, -1, &offset, 1),
         "1|IPCSocket_SendFile|sock = NULL | fd < 0 | offset = NULL | length <= 0"},
        {"set delay null", IPCSocket_SetDelay(NULL, 1, 1), "1|IPCSocket_SetDelay|sock = NULL"},
    };
    std::vector<std::string> lines = failureLines();
    ASSERT_EQ(sizeof(rows) / sizeof(rows[0]), lines.size());
    for (size_t i = 0; i < lines.size(); i++) {
        EXPECT_EQ(IPC_ERR_INVALID, rows[i].rc) << rows[i].what;
        EXPECT_EQ(rows[i].line, lines[i]) << rows[i].what;
    }

    traceLines().clear();
    // A null host name gives null and a failure line, while a dotted address comes back as given.
    EXPECT_EQ(NULL, IPCSocket_GetAddress(NULL));
    EXPECT_EQ(std::vector<std::string>{"1|IPCSocket_GetAddress|hostName == NULL"}, failureLines());
    EXPECT_STREQ("127.0.0.1", IPCSocket_GetAddress("127.0.0.1"));

    IPCSocket_Close(&udp);
    IPCSocket_Close(&unixSock);
}

TEST(IpcSocketTest, OpenAndCloseMarkTheDescriptor)
{
    captureTraces();
    IPCSocket_t s = IPCSocket_t();
    // An unknown type fails after the open has begun.
    EXPECT_EQ(IPC_ERR_INVALID, IPCSocket_Open(&s, 3, 0));
    // IPC_FD_OPENING stays in the record after a failed open, and closing such a record leaves it
    // there.
    EXPECT_EQ(IPC_FD_OPENING, s.fd);
    EXPECT_EQ(0, IPCSocket_Close(&s));
    EXPECT_EQ(IPC_FD_OPENING, s.fd);

    // Open fills the record and traces its entry and the set-delay entry.
    traceLines().clear();
    // Port and send delay set beforehand must be reset by the open.
    s.port = 99;
    s.sendDelay = 5;
    ASSERT_EQ(0, IPCSocket_Open(&s, IPC_SOCKET_TCP, 1));
    ASSERT_EQ(2u, traceLines().size());
    EXPECT_EQ("IPCSocket_Open 0 1", traceLines()[0].text);
    EXPECT_EQ("IPCSocket_SetDelay 0 0", traceLines()[1].text);
    // Entry traces are at level 6, group 0, subgroup 6.
    EXPECT_EQ(6, traceLines()[0].level);
    EXPECT_EQ(0, traceLines()[0].group);
    EXPECT_EQ(6, traceLines()[0].subgroup);
    EXPECT_GE(s.fd, 0);
    EXPECT_EQ(1, s.nonBlocking);
    EXPECT_EQ(0, s.port);
    EXPECT_EQ(0u, s.sendDelay);
    EXPECT_EQ(IPC_SOCKET_TCP, s.type);
    EXPECT_TRUE(fcntl(s.fd, F_GETFL) & O_NONBLOCK);

    // Closing twice is harmless.
    int fd = s.fd;
    EXPECT_EQ(0, IPCSocket_Close(&s));
    EXPECT_EQ(IPC_FD_CLOSED, s.fd);
    EXPECT_FALSE(fdIsOpen(fd));
    EXPECT_EQ(0, IPCSocket_Close(&s));
    EXPECT_EQ(IPC_FD_CLOSED, s.fd);
}

TEST(IpcSocketTest, ClosingANeverOpenedRecordLeavesDescriptorZeroAlone)
{
    // open takes the lowest free descriptor, so this makes descriptor 0 open. Otherwise the check
    // below would pass or fail for reasons unrelated to the close.
    if (!fdIsOpen(0)) {
        ASSERT_EQ(0, open("/dev/null", O_RDONLY));
    }
    IPCSocket_t never;
    memset(&never, 0, sizeof(never));
    EXPECT_EQ(0, IPCSocket_Close(&never));
    EXPECT_TRUE(fdIsOpen(0));
    EXPECT_EQ(0, never.fd);
}

// The four rows cover a missing path, a regular file, a path below a regular file (ENOTDIR) and a
// 121-character path (ENAMETOOLONG). The first two are level-2 warnings with their own return
// code.
TEST(IpcSocketTest, LocalConnectFailures)
{
    captureTraces();
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string missing = dir.file("missing.sock");
    std::string plain = dir.file("plain");
    std::string below = plain + "/x.sock";
    FILE* f = fopen(plain.c_str(), "w");
    ASSERT_TRUE(f != NULL);
    fclose(f);

    struct Row {
        std::string path;
        int rc;
        std::string line;
    } rows[] = {
        {missing, VPL_ERR_SOCKET_UNAVAILABLE,
         "2|IPCSocket_Connect|named socket \"" + missing +
             "\" doesn't exist yet; is the server process running?"},
        {plain, VPL_ERR_SOCKET_UNAVAILABLE,
         "2|IPCSocket_Connect|named socket \"" + plain +
             "\" is unavailable; is the server process running?"},
        {below, IPC_ERR_CONNECT,
         "1|IPCSocket_Connect|connect failed on " + below + ": " + std::to_string(ENOTDIR) + " (" +
             strerror(ENOTDIR) + ")"},
        {"/" + std::string(120, 'p'), IPC_ERR_CONNECT,
         "1|IPCSocket_Connect|connect failed on /" + std::string(120, 'p') + ": " +
             std::to_string(ENAMETOOLONG) + " (" + strerror(ENAMETOOLONG) + ")"},
    };
    for (const Row& r : rows) {
        IPCSocket_t s = IPCSocket_t();
        ASSERT_EQ(0, IPCSocket_Open(&s, IPC_SOCKET_UNIX, 0));
        traceLines().clear();
        // Port 7 is passed, but since the connect fails it must not be stored.
        EXPECT_EQ(r.rc, IPCSocket_Connect(&s, r.path.c_str(), 7)) << r.path;
        EXPECT_EQ(std::vector<std::string>{r.line}, failureLines());
        EXPECT_EQ(0, s.port);  // only a successful connect stores the port
        EXPECT_GE(s.fd, 0);    // a failed connect leaves the socket open
        EXPECT_EQ(0, IPCSocket_Close(&s));
    }
}

TEST(IpcSocketTest, ServerBindReplacesOnlyASocketFile)
{
    captureTraces();
    TempDir dir;
    std::string path = dir.file("server.sock");
    {
        // A server that went away leaves its socket file behind.
        LocalConnection first(path);
        // Leaving this scope closes all three sockets, but the socket file stays at the path.
        ASSERT_TRUE(first.ok);
    }
    struct stat st;
    ASSERT_EQ(0, lstat(path.c_str(), &st));
    ASSERT_TRUE(S_ISSOCK(st.st_mode));
    {
        LocalConnection again(path);
        EXPECT_TRUE(again.ok);
        EXPECT_EQ(IPC_SOCKET_UNIX, again.accepted.type);
        // Accept was called with flag 0, so the accepted socket is blocking.
        EXPECT_EQ(0, again.accepted.nonBlocking);
        EXPECT_FALSE(fcntl(again.accepted.fd, F_GETFL) & O_NONBLOCK);
    }

    // Any other file at the path is left alone and the bind fails.
    std::string plain = dir.file("data.txt");
    FILE* f = fopen(plain.c_str(), "w");
    ASSERT_TRUE(f != NULL);
    fputs("keep me", f);
    fclose(f);
    IPCSocket_t s = IPCSocket_t();
    ASSERT_EQ(0, IPCSocket_Open(&s, IPC_SOCKET_UNIX, 0));
    traceLines().clear();
    EXPECT_EQ(IPC_ERR_BIND, IPCSocket_Bind(&s, plain.c_str(), 0));
    EXPECT_EQ(std::vector<std::string>{"1|IPCSocket_Bind|bind failed on " + plain + ": " +
                                       strerror(EADDRINUSE)},
              failureLines());
    ASSERT_EQ(0, lstat(plain.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // "keep me" is 7 bytes, so the file is untouched.
    EXPECT_EQ(7, st.st_size);
    IPCSocket_Close(&s);
}

TEST(IpcSocketTest, SendsToAClosedPeerFailWithoutSignal)
{
    captureTraces();
    // With the default action, any broken-pipe signal from the sends below would kill the test
    // process.
    signal(SIGPIPE, SIG_DFL);  // a broken-pipe signal would end this process
    TempDir dir;
    LocalConnection c(dir.file("s.sock"));
    ASSERT_TRUE(c.ok);
    // Closing the accepted end makes the client's next send hit a closed peer, which fails with
    // EPIPE.
    ASSERT_EQ(0, IPCSocket_Close(&c.accepted));

    traceLines().clear();
    EXPECT_EQ(IPC_ERR_SEND, IPCSocket_Send(&c.client, "abc", 3, 0));
    EXPECT_EQ(
        std::vector<std::string>{std::string("1|IPCSocket_Send|send failed: ") + strerror(EPIPE)},
        failureLines());

    int fd = payloadFile(dir);
    int64_t offset = 0;
    traceLines().clear();
    EXPECT_EQ(IPC_ERR_SENDFILE, IPCSocket_SendFile(&c.client, fd, &offset, 10));
    EXPECT_EQ(std::vector<std::string>{std::string("1|IPCSocket_SendFile|sendfile failed: ") +
                                       strerror(EPIPE)},
              failureLines());
    // The swallowed signal is not left pending for the thread.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    close(fd);
}

TEST(IpcSocketTest, LocalTransferWithDelaysAndSendFile)
{
    captureTraces();
    TempDir dir;
    LocalConnection c(dir.file("s.sock"));
    ASSERT_TRUE(c.ok);

    // The client delays its sends and the accepted end its receives. Each call traces its entry
    // and then its delay.
    ASSERT_EQ(0, IPCSocket_SetDelay(&c.client, 2000, 0));
    ASSERT_EQ(0, IPCSocket_SetDelay(&c.accepted, 0, 3000));
    traceLines().clear();
    EXPECT_EQ(5, IPCSocket_Send(&c.client, "hello", 5, 0));
    char buf[32];
    EXPECT_EQ(5, IPCSocket_Receive(&c.accepted, buf, sizeof(buf), 0));
    std::vector<std::string> texts;
    for (const auto& l : traceLines())
        texts.push_back(l.text);
    std::vector<std::string> expected = {"IPCSocket_Send 5 0", "send delay = 2000 microseconds",
                                         "IPCSocket_Receive 32 0",
                                         "recv delay = 3000 microseconds"};
    EXPECT_EQ(expected, texts);

    // A file goes out from the given offset, which moves by what was sent.
    int fd = payloadFile(dir);
    int64_t offset = 3;
    // Sends the 7 bytes from offset 3 to the file's end even though 100 were asked for. It returns
    // 0, and the offset moves to 10.
    EXPECT_EQ(0, IPCSocket_SendFile(&c.client, fd, &offset, 100));
    EXPECT_EQ(10, offset);
    close(fd);
    EXPECT_EQ(7, IPCSocket_Receive(&c.accepted, buf, sizeof(buf), 0));
    EXPECT_EQ("3456789", std::string(buf, 7));

    // The peer closing reads as 0.
    ASSERT_EQ(0, IPCSocket_Close(&c.client));
    EXPECT_EQ(0, IPCSocket_Receive(&c.accepted, buf, sizeof(buf), 0));
}

TEST(IpcSocketTest, ReceiveWithNothingThere)
{
    captureTraces();
    TempDir dir;
    LocalConnection c(dir.file("s.sock"));
    ASSERT_TRUE(c.ok);
    char buf[8];

    // Non-blocking by flag: the code without a failure line.
    traceLines().clear();
    // The flag value appears as the last argument in the entry trace.
    EXPECT_EQ(IPC_ERR_WOULD_BLOCK, IPCSocket_Receive(&c.client, buf, sizeof(buf), MSG_DONTWAIT));
    ASSERT_EQ(1u, traceLines().size());
    EXPECT_EQ("IPCSocket_Receive 8 64", traceLines()[0].text);

    // A blocking socket whose receive time-out expired is a receive failure.
    struct timeval tv = {0, 50000};
    // With a 50 ms receive time-out on a blocking record, the EAGAIN is reported as IPC_ERR_RECV,
    // not as would-block.
    ASSERT_EQ(0, setsockopt(c.client.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)));
    traceLines().clear();
    EXPECT_EQ(IPC_ERR_RECV, IPCSocket_Receive(&c.client, buf, sizeof(buf), 0));
    EXPECT_EQ(std::vector<std::string>{std::string("1|IPCSocket_Receive|recv failed: ") +
                                       strerror(EAGAIN)},
              failureLines());
}

TEST(IpcSocketTest, NonBlockingRecordReceiveWouldBlock)
{
    captureTraces();
    IPCSocket_t server = IPCSocket_t();
    ASSERT_EQ(0, IPCSocket_Open(&server, IPC_SOCKET_TCP, 0));
    // Port 0 lets the system pick a port, which getsockname reads back below.
    ASSERT_EQ(0, IPCSocket_Bind(&server, "127.0.0.1", 0));
    ASSERT_EQ(0, IPCSocket_Listen(&server, 4));
    struct sockaddr_in sin;
    socklen_t len = sizeof(sin);
    ASSERT_EQ(0, getsockname(server.fd, (struct sockaddr*)&sin, &len));
    uint16_t port = ntohs(sin.sin_port);

    IPCSocket_t client = IPCSocket_t();
    ASSERT_EQ(0, IPCSocket_Open(&client, IPC_SOCKET_TCP, 0));
    ASSERT_EQ(0, IPCSocket_Connect(&client, "127.0.0.1", port));
    EXPECT_EQ(port, client.port);
    IPCSocket_t accepted = IPCSocket_t();
    // Accept flag 1 makes the accepted record non-blocking, so the empty receive below returns
    // would-block with only its entry trace.
    ASSERT_EQ(0, IPCSocket_Accept(&server, &accepted, 1));
    // The accepted record carries the peer's port in host order.
    ASSERT_EQ(0, getsockname(client.fd, (struct sockaddr*)&sin, &len));
    EXPECT_EQ(ntohs(sin.sin_port), accepted.port);
    EXPECT_EQ(IPC_SOCKET_TCP, accepted.type);
    EXPECT_EQ(1, accepted.nonBlocking);

    char buf[8];
    traceLines().clear();
    EXPECT_EQ(IPC_ERR_WOULD_BLOCK, IPCSocket_Receive(&accepted, buf, sizeof(buf), 0));
    EXPECT_EQ(1u, traceLines().size());

    // Bad addresses fail the conversion.
    traceLines().clear();
    EXPECT_EQ(IPC_ERR_CONNECT, IPCSocket_Connect(&client, "not-an-address", 1));
    // 300 is not a valid octet, so the address conversion fails.
    EXPECT_EQ(IPC_ERR_BIND, IPCSocket_Bind(&client, "300.1.2.3", 1));
    EXPECT_EQ(2u, failureLines().size());

    IPCSocket_Close(&accepted);
    IPCSocket_Close(&client);
    IPCSocket_Close(&server);
}

TEST(IpcSocketTest, DatagramsFromAnySender)
{
    IPCSocket_t rx = IPCSocket_t();
    ASSERT_EQ(0, IPCSocket_Open(&rx, IPC_SOCKET_UDP, 0));
    ASSERT_EQ(0, IPCSocket_Bind(&rx, "127.0.0.1", 0));
    struct sockaddr_in sin;
    socklen_t len = sizeof(sin);
    ASSERT_EQ(0, getsockname(rx.fd, (struct sockaddr*)&sin, &len));
    IPCSocket_t tx = IPCSocket_t();
    ASSERT_EQ(0, IPCSocket_Open(&tx, IPC_SOCKET_UDP, 0));
    // "bad" cannot be converted, so the send-to fails.
    EXPECT_EQ(4, IPCSocket_SendTo(&tx, "127.0.0.1", ntohs(sin.sin_port), "ping", 4, 0));
    EXPECT_EQ(IPC_ERR_SENDTO, IPCSocket_SendTo(&tx, "bad", 1, "ping", 4, 0));
    char buf[8];
    // The address given does not filter the sender.
    EXPECT_EQ(4, IPCSocket_ReceiveFrom(&rx, "10.0.0.1", 1, buf, sizeof(buf), 0));
    EXPECT_EQ(IPC_ERR_WOULD_BLOCK,
              IPCSocket_ReceiveFrom(&rx, "10.0.0.1", 1, buf, sizeof(buf), MSG_DONTWAIT));
    // The address is still converted, and "bad" fails before any receive.
    EXPECT_EQ(IPC_ERR_RECVFROM, IPCSocket_ReceiveFrom(&rx, "bad", 1, buf, sizeof(buf), 0));
    IPCSocket_Close(&tx);
    IPCSocket_Close(&rx);
}
