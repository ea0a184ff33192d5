// Sockets and network addresses: transfer loops over socket pairs and
// loopback, poll bits, connect time-outs in a private network namespace,
// and the address helpers.

#include "vpl_socket.h"

#include <arpa/inet.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <set>

#include "sockets_test_support.h"
#include "vpl_error.h"
#include "vpl_internal.h"
#include "vpl_time.h"

using sockets_test::addRoute;
using sockets_test::captureTraces;
using sockets_test::failureLines;
using sockets_test::putAddr;
using sockets_test::runInNamespaces;
using sockets_test::setUp;

namespace {

// Parses dotted text into an address in network byte order, the form s_addr holds, so results
// compare directly with what the socket calls return; text that does not parse fails the current
// test and names the text.
VPLNet_addr_t ip(const char* text)
{
    struct in_addr a;
    EXPECT_EQ(1, inet_pton(AF_INET, text, &a)) << text;
    return a.s_addr;
}

// A connected AF_UNIX stream pair, so each test gets two ends without a listener. The destructor
// closes only the ends whose fd is still non-negative.
struct SocketPair {
    VPLSocket_t a;
    VPLSocket_t b;
    SocketPair()
    {
        int fds[2];
        EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
        a.fd = fds[0];
        b.fd = fds[1];
    }
    ~SocketPair()
    {
        if (a.fd >= 0) close(a.fd);
        if (b.fd >= 0) close(b.fd);
    }
    // Setting fd to -1 after the close keeps the destructor from closing the same number again, by
    // which time it could belong to another open file.
    void closeB()
    {
        close(b.fd);
        b.fd = -1;
    }
};

// A listening TCP socket on 127.0.0.1 with an ephemeral port.
VPLSocket_t listenLoopback(VPLSocket_addr_t* where, int nonBlocking = 0)
{
    VPLSocket_t s = VPLSocket_Create(AF_INET, SOCK_STREAM, nonBlocking);
    EXPECT_FALSE(VPLSocket_Equal(s, VPLSOCKET_INVALID));
    // Port 0 lets the kernel pick a free port; the real address and port are read back below into
    // *where.
    VPLSocket_addr_t a = {AF_INET, ip("127.0.0.1"), 0};
    EXPECT_EQ(0, VPLSocket_Bind(s, &a));
    EXPECT_EQ(0, VPLSocket_Listen(s, 8));
    where->family = AF_INET;
    where->addr = VPLSocket_GetAddr(s);
    where->port = VPLSocket_GetPort(s);
    return s;
}

}  // namespace

TEST(SocketTest, PrivateDestinationsTakeTheShortTimeout)
{
    struct Row {
        const char* addr;
        bool isPrivate;
    } rows[] = {
        {"10.1.2.3", true},     {"172.16.0.1", true},     {"172.31.255.255", true},
        {"192.168.1.1", true},  {"169.254.0.1", true},    {"127.0.0.1", true},
        {"172.15.0.1", false},  {"172.32.0.1", false},    {"192.169.0.1", false},
        {"169.253.0.1", false}, {"127.0.0.2", false},     {"8.8.8.8", false},
        {"11.0.0.1", false},    {"9.255.255.255", false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.isPrivate ? 1 : 0, VPLSocket_priv_IsPrivateDest(ip(r.addr))) << r.addr;
    }
}

// VPLSOCKET_INVALID is expected to give VPL_ERR_BADF from every call. Null record pointers on a
// valid socket are expected to give VPL_ERR_INVALID instead.
TEST(SocketTest, ArgumentChecks)
{
    char buf[4] = {0};
    VPLSocket_addr_t a = {AF_INET, ip("127.0.0.1"), htons(1)};
    VPLSocket_t out;
    EXPECT_EQ(VPL_ERR_BADF, VPLSocket_Close(VPLSOCKET_INVALID));
    EXPECT_EQ(VPL_ERR_BADF, VPLSocket_Shutdown(VPLSOCKET_INVALID, SHUT_RDWR));
    EXPECT_EQ(VPL_ERR_BADF, VPLSocket_Bind(VPLSOCKET_INVALID, &a));
    EXPECT_EQ(VPL_ERR_BADF, VPLSocket_Listen(VPLSOCKET_INVALID, 1));
    EXPECT_EQ(VPL_ERR_BADF, VPLSocket_Accept(VPLSOCKET_INVALID, NULL, 0, &out));
    EXPECT_EQ(VPL_ERR_BADF, VPLSocket_Connect(VPLSOCKET_INVALID, &a, sizeof(a)));
    EXPECT_EQ(VPL_ERR_BADF, VPLSocket_Send(VPLSOCKET_INVALID, buf, 1));
    EXPECT_EQ(VPL_ERR_BADF, VPLSocket_Recv(VPLSOCKET_INVALID, buf, 1));
    EXPECT_EQ(VPL_ERR_BADF, VPLSocket_Write(VPLSOCKET_INVALID, buf, 1, 1000));
    EXPECT_EQ(VPL_ERR_BADF, VPLSocket_Read(VPLSOCKET_INVALID, buf, 1, 1000));

    SocketPair p;
    EXPECT_EQ(VPL_ERR_INVALID, VPLSocket_Bind(p.a, NULL));
    EXPECT_EQ(VPL_ERR_INVALID, VPLSocket_Accept(p.a, NULL, 0, NULL));
    EXPECT_EQ(VPL_ERR_INVALID, VPLSocket_Connect(p.a, NULL, sizeof(a)));
    EXPECT_EQ(VPL_ERR_INVALID, VPLSocket_SendTo(p.a, buf, 1, NULL));
    EXPECT_EQ(VPL_ERR_INVALID, VPLSocket_Poll(NULL, 1, 0));
    // A failed system call is translated: accept on a socket that does not listen.
    EXPECT_EQ(VPL_ERR_INVALID, VPLSocket_Accept(p.a, NULL, 0, &out));
    // A failed accept still writes the out record, setting it to the invalid socket.
    EXPECT_TRUE(VPLSocket_Equal(out, VPLSOCKET_INVALID));
}

TEST(SocketTest, ZeroLengthWriteAndReadTouchNothing)
{
    SocketPair p;
    EXPECT_EQ(0, VPLSocket_Write(p.a, "x", 0, 1000));
    // A negative length is treated like zero: nothing is sent and 0 comes back, not an error.
    EXPECT_EQ(0, VPLSocket_Write(p.a, "x", -5, 1000));
    char buf[4];
    EXPECT_EQ(0, VPLSocket_Read(p.a, buf, 0, 1000));
    // Nothing reached the peer.
    EXPECT_EQ(-1, recv(p.b.fd, buf, sizeof(buf), MSG_DONTWAIT));
    // MSG_DONTWAIT turns the empty receive queue into EAGAIN instead of a wait, which proves that
    // no byte was sent.
    EXPECT_EQ(EAGAIN, errno);
}

TEST(SocketTest, WholeBufferRoundTrip)
{
    // Small enough for the pair's buffers, so no second thread has to read.
    SocketPair p;
    // i*7 wraps through the byte values, so a dropped, repeated or shifted block of bytes changes
    // the compared string.
    std::string data(60000, '\0');
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (char)(i * 7);
    EXPECT_EQ((int)data.size(),
              VPLSocket_Write(p.a, data.data(), (int)data.size(), VPL_TIMEOUT_NONE));
    std::string got(data.size(), '\0');
    // Read is expected to loop until all 60000 bytes are in, not to return after the first partial
    // recv.
    EXPECT_EQ((int)got.size(), VPLSocket_Read(p.b, &got[0], (int)got.size(), VPLTime_FromSec(10)));
    EXPECT_TRUE(got == data);
}

TEST(SocketTest, ShortReadThenCloseReturnsWhatArrived)
{
    SocketPair p;
    ASSERT_EQ(4, VPLSocket_Send(p.b, "abcd", 4));
    // Closing b after the send leaves 4 bytes and then end-of-stream, so Read asked for 10 is
    // expected to return the 4 without waiting for its 5 s.
    p.closeB();
    char buf[10];
    EXPECT_EQ(4, VPLSocket_Read(p.a, buf, 10, VPLTime_FromSec(5)));
    EXPECT_EQ(0, memcmp(buf, "abcd", 4));
    // Nothing at all before the time-out.
    SocketPair q;
    VPLTime_t start = VPLTime_GetTimeStamp();
    // 200000 us is 0.2 s. q's peer stays open, so no byte and no end-of-stream arrives, and only
    // the time-out can end the read; 190000 allows 10 ms of clock slack.
    EXPECT_EQ(VPL_ERR_TIMEOUT, VPLSocket_Read(q.a, buf, 10, 200000));
    EXPECT_GE(VPLTime_GetTimeStamp() - start, 190000u);
}

TEST(SocketTest, WriteToPeerThatStoppedReadingTimesOut)
{
    VPLSocket_addr_t where;
    VPLSocket_t listener = listenLoopback(&where);
    VPLSocket_t client = VPLSocket_Create(AF_INET, SOCK_STREAM, 1);
    ASSERT_EQ(0, VPLSocket_ConnectWithTimeout(client, &where, sizeof(where), VPLTime_FromSec(5)));
    VPLSocket_t server;
    ASSERT_EQ(0, VPLSocket_Accept(listener, NULL, 0, &server));

    // 32 MiB is meant to be more than the loopback connection's send and receive buffers together,
    // so with the server never reading, the write stalls and must hit its 300000 us bound.
    std::vector<char> big(32 * 1024 * 1024, 'z');
    VPLTime_t start = VPLTime_GetTimeStamp();
    EXPECT_EQ(VPL_ERR_TIMEOUT, VPLSocket_Write(client, big.data(), (int)big.size(), 300000));
    VPLTime_t took = VPLTime_GetTimeStamp() - start;
    EXPECT_GE(took, 290000u);
    EXPECT_LT(took, VPLTime_FromSec(5));

    // Closing with bytes still queued reports them as information.
    struct Report {
        int level;
        std::string msg;
        std::string file;
    };
    // Static, so the lambda can reach it without captures; a lambda with no captures can convert
    // to a plain function pointer.
    static std::vector<Report> reports;
    VPL_RegisterDebugCallback([](VPLDebugMsg_t* m) {
        reports.push_back(Report{m->level, m->msg, m->file});
    });
    // The callback is registered around this one close only and cleared before the asserts, so
    // reports from other calls cannot add entries.
    EXPECT_EQ(0, VPLSocket_Close(client));
    VPL_RegisterDebugCallback(NULL);
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(VPL_REPORT_INFO, reports[0].level);
    // The unit is cited from the code base's root, not the build machine's path.
    EXPECT_EQ("vpl/posix_src/vpl__socket", reports[0].file);
    int fd = -1, toSend = 0, toReceive = -1;
    ASSERT_EQ(
        3, sscanf(reports[0].msg.c_str(),
                  "Closing socket %d with %d bytes pending send and %d bytes pending receive.", &fd,
                  &toSend, &toReceive))
        << reports[0].msg;
    EXPECT_EQ(client.fd, fd);
    // The server never read, so some of the 32 MiB is still queued to send; it sent nothing, so
    // nothing is pending on receive.
    EXPECT_GT(toSend, 0);
    EXPECT_EQ(0, toReceive);
    EXPECT_EQ(0, VPLSocket_Close(server));
    EXPECT_EQ(0, VPLSocket_Close(listener));
}

TEST(SocketTest, WriteAfterPeerClosedFailsWithoutSignal)
{
    captureTraces();
    // With the default action restored, a broken-pipe signal raised by a send would kill the test,
    // so passing shows that the send path suppresses the signal.
    signal(SIGPIPE, SIG_DFL);  // a broken-pipe signal would end this process
    SocketPair p;
    p.closeB();
    EXPECT_EQ(VPL_ERR_PIPE, VPLSocket_Write(p.a, "hello", 5, VPLTime_FromSec(1)));
    EXPECT_EQ(VPL_ERR_PIPE, VPLSocket_Send(p.a, "hello", 5));
    // Only Write leaves a failure trace, naming the Send it made; the direct Send call adds none.
    std::vector<std::string> expected = {"2|VPLSocket_Write|VPLSocket_Send failed: -9019"};
    EXPECT_EQ(expected, failureLines());

    // The same over TCP: the peer's reset turns a later send into an error.
    VPLSocket_addr_t where;
    VPLSocket_t listener = listenLoopback(&where);
    VPLSocket_t client = VPLSocket_Create(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(0, VPLSocket_Connect(client, &where, sizeof(where)));
    VPLSocket_t server;
    ASSERT_EQ(0, VPLSocket_Accept(listener, NULL, 0, &server));
    EXPECT_EQ(0, VPLSocket_Close(server));
    int rc = 0;
    // The first writes after the peer closes can still succeed, because the bytes are only queued
    // locally. The peer's reset then makes a later write fail, so the loop retries up to 100
    // times, 1 ms apart, until rc goes negative.
    for (int i = 0; i < 100 && rc >= 0; i++) {
        rc = VPLSocket_Write(client, "data", 4, VPLTime_FromSec(1));
        usleep(1000);
    }
    // Which code appears depends on how far the reset has been processed when the failing write
    // runs, so either one is accepted.
    EXPECT_TRUE(rc == VPL_ERR_PIPE || rc == VPL_ERR_CONNRESET) << rc;
    VPLSocket_Close(client);
    VPLSocket_Close(listener);
}

TEST(SocketTest, PollBits)
{
    SocketPair p;
    // Bits above the three that may be asked for are dropped.
    VPLSocket_poll_t e = {p.a.fd, 0xFFFF, 0xFFFF};
    // A zero time-out polls once without waiting; the fresh pair has nothing to read but has room
    // to write.
    EXPECT_EQ(1, VPLSocket_Poll(&e, 1, 0));
    EXPECT_EQ(VPLSOCKET_POLL_IN | VPLSOCKET_POLL_PRI | VPLSOCKET_POLL_OUT, e.events);
    EXPECT_EQ(VPLSOCKET_POLL_OUT, e.revents);

    // The peer's hang-up comes back as 0x200.
    p.closeB();
    e.events = VPLSOCKET_POLL_IN | VPLSOCKET_POLL_PRI | VPLSOCKET_POLL_OUT;
    // After the peer closes, the result must include the hang-up bit; other bits such as IN for
    // end-of-stream may also be set, so only that bit is checked.
    EXPECT_EQ(1, VPLSocket_Poll(&e, 1, VPLTime_FromSec(1)));
    EXPECT_TRUE(e.revents & VPLSOCKET_POLL_HUP) << std::hex << e.revents;

    // A closed descriptor is reported invalid.
    int fd = dup(p.a.fd);
    close(fd);
    VPLSocket_poll_t bad = {fd, VPLSOCKET_POLL_IN, 0};
    EXPECT_EQ(1, VPLSocket_Poll(&bad, 1, 0));
    EXPECT_EQ(VPLSOCKET_POLL_INVALID, bad.revents);

    // 1500 us waits whole milliseconds only; nothing ready gives 0.
    SocketPair q;
    VPLSocket_poll_t in = {q.a.fd, VPLSOCKET_POLL_IN, 0};
    VPLTime_t start = VPLTime_GetTimeStamp();
    // 1500 us with nothing readable: the wait is expected to be at least 1000 us, a whole
    // millisecond, and the call returns 0 because no entry is ready.
    EXPECT_EQ(0, VPLSocket_Poll(&in, 1, 1500));
    VPLTime_t took = VPLTime_GetTimeStamp() - start;
    EXPECT_GE(took, 1000u);
    EXPECT_LT(took, 500000u);
}

TEST(SocketTest, BindAllOnesMeansEveryAddress)
{
    VPLSocket_t s = VPLSocket_Create(AF_INET, SOCK_DGRAM, 0);
    // All-ones as the bind address is expected to become the wildcard, so GetAddr reads back 0;
    // port 0 still gets an ephemeral port.
    VPLSocket_addr_t a = {AF_INET, 0xFFFFFFFFu, 0};
    ASSERT_EQ(0, VPLSocket_Bind(s, &a));
    EXPECT_EQ(0u, VPLSocket_GetAddr(s));
    EXPECT_NE(0, VPLSocket_GetPort(s));
    EXPECT_EQ(0, VPLSocket_Close(s));
}

TEST(SocketTest, ConnectAcceptAndAddresses)
{
    VPLSocket_addr_t where;
    VPLSocket_t listener = listenLoopback(&where, 1);
    VPLSocket_t client = VPLSocket_Create(AF_INET, SOCK_STREAM, 1);
    ASSERT_EQ(0, VPLSocket_ConnectWithTimeout(client, &where, sizeof(where), VPLTime_FromSec(5)));
    VPLSocket_t server = VPLSOCKET_INVALID;
    VPLSocket_addr_t peer = {0, 0, 0};
    // The listener is non-blocking, so Accept returns VPL_ERR_AGAIN until the connection is
    // queued; the loop allows 100 tries 10 ms apart, about 1 s.
    int rc;
    for (int i = 0; i < 100 && (rc = VPLSocket_Accept(listener, &peer, sizeof(peer), &server)) ==
                                   VPL_ERR_AGAIN;
         i++) {
        usleep(10000);
    }
    ASSERT_EQ(0, rc);
    EXPECT_EQ(AF_INET, peer.family);
    EXPECT_EQ(ip("127.0.0.1"), peer.addr);
    EXPECT_EQ(VPLSocket_GetPort(client), peer.port);
    // Both ends agree on the client's port: the peer record filled in by Accept and GetPeerPort on
    // the server socket.
    EXPECT_EQ(VPLSocket_GetPeerPort(server), peer.port);
    EXPECT_EQ(where.port, VPLSocket_GetPeerPort(client));
    EXPECT_EQ(ip("127.0.0.1"), VPLSocket_GetPeerAddr(client));
    // The accepted socket takes the listener's non-blocking mode.
    EXPECT_TRUE(fcntl(server.fd, F_GETFL) & O_NONBLOCK);

    // Keep-alive settings come back in the system's units.
    ASSERT_EQ(0, VPLSocket_SetKeepAlive(client, 1, 30, 5, 4));
    // The four values start at 0 so that each one must really be written by GetKeepAlive.
    int on = 0, idle = 0, intvl = 0, cnt = 0;
    ASSERT_EQ(0, VPLSocket_GetKeepAlive(client, &on, &idle, &intvl, &cnt));
    EXPECT_EQ(1, on);
    EXPECT_EQ(30, idle);
    EXPECT_EQ(5, intvl);
    EXPECT_EQ(4, cnt);
    int idleOpt = 0;
    ASSERT_EQ(0,
              VPLSocket_GetSockOpt(client, IPPROTO_TCP, TCP_KEEPIDLE, &idleOpt, sizeof(idleOpt)));
    // Reading TCP_KEEPIDLE directly returns 30, so the idle time given to SetKeepAlive was stored
    // in the option's own unit, seconds.
    EXPECT_EQ(30, idleOpt);

    // Connecting again to the same peer counts as connected.
    EXPECT_EQ(0, VPLSocket_ConnectWithTimeout(client, &where, sizeof(where), VPLTime_FromSec(1)));

    EXPECT_EQ(0, VPLSocket_Close(server));
    EXPECT_EQ(0, VPLSocket_Close(client));
    // Closed sockets have no addresses.
    EXPECT_EQ(VPLNET_ADDR_INVALID, VPLSocket_GetPeerAddr(client));
    // GetPeerPort on a closed socket is expected to give 0 rather than an error code.
    EXPECT_EQ(0, VPLSocket_GetPeerPort(client));
    EXPECT_EQ(0, VPLSocket_Close(listener));
}

TEST(SocketTest, RefusedConnectGivesTheRefusedCode)
{
    // A port that was just free: bind, note it, close.
    VPLSocket_addr_t where;
    // Opening and then closing a listener gives a loopback port that had no listener a moment ago,
    // for the refused connects below.
    VPLSocket_t probe = listenLoopback(&where);
    VPLSocket_Close(probe);

    // Both modes must give the same code, so a non-blocking connect has to be waited out inside
    // VPLSocket_Connect rather than returned as in progress.
    for (int nonBlocking = 0; nonBlocking <= 1; nonBlocking++) {
        VPLSocket_t s = VPLSocket_Create(AF_INET, SOCK_STREAM, nonBlocking);
        EXPECT_EQ(VPL_ERR_CONNREFUSED, VPLSocket_Connect(s, &where, sizeof(where)))
            << "non-blocking " << nonBlocking;
        VPLSocket_Close(s);
    }

    // The pending error of a refused attempt reads back as a platform code.
    VPLSocket_t s = VPLSocket_Create(AF_INET, SOCK_STREAM, 1);
    struct sockaddr_in sin;
    memset(&sin, 0, sizeof(sin));
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = where.addr;
    sin.sin_port = where.port;
    // A raw non-blocking connect to loopback may be refused at once or report EINPROGRESS; each
    // branch below checks one outcome.
    int rc = connect(s.fd, (struct sockaddr*)&sin, sizeof(sin));
    if (rc != 0 && errno == EINPROGRESS) {
        VPLSocket_poll_t e = {s.fd, VPLSOCKET_POLL_OUT, 0};
        VPLSocket_Poll(&e, 1, VPLTime_FromSec(2));
        int pending = 0;
        ASSERT_EQ(0, VPLSocket_GetSockOpt(s, SOL_SOCKET, SO_ERROR, &pending, sizeof(pending)));
        EXPECT_EQ(VPL_ERR_CONNREFUSED, pending);
    } else {
        // The immediate case is checked on the raw errno, untranslated.
        EXPECT_EQ(ECONNREFUSED, errno);
    }
    VPLSocket_Close(s);
}

TEST(SocketTest, DatagramsCarryTheSender)
{
    VPLSocket_t rx = VPLSocket_Create(AF_INET, SOCK_DGRAM, 0);
    VPLSocket_addr_t any = {AF_INET, ip("127.0.0.1"), 0};
    ASSERT_EQ(0, VPLSocket_Bind(rx, &any));
    // The destination is built from the bound address and port that rx reports, so the send
    // reaches it on whatever port the kernel chose.
    VPLSocket_addr_t to = {AF_INET, VPLSocket_GetAddr(rx), VPLSocket_GetPort(rx)};
    VPLSocket_t tx = VPLSocket_Create(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(3, VPLSocket_SendTo(tx, "abc", 3, &to));
    char buf[8];
    VPLSocket_addr_t from = {0, 0, 0};
    ASSERT_EQ(3, VPLSocket_RecvFrom(rx, buf, sizeof(buf), &from, sizeof(from)));
    EXPECT_EQ(AF_INET, from.family);
    EXPECT_EQ(ip("127.0.0.1"), from.addr);
    // tx was never bound; SendTo gave it a port, and that port is what the receiver sees as the
    // sender.
    EXPECT_EQ(VPLSocket_GetPort(tx), from.port);
    // The sender is stored only for a record of the right size.
    VPLSocket_addr_t untouched = {7, 7, 7};
    ASSERT_EQ(3, VPLSocket_SendTo(tx, "def", 3, &to));
    ASSERT_EQ(3, VPLSocket_RecvFrom(rx, buf, sizeof(buf), &untouched, 8));
    EXPECT_EQ(7, untouched.family);
    VPLSocket_Close(tx);
    VPLSocket_Close(rx);
}

TEST(NetTest, NtopAndLookups)
{
    char buf[16];
    VPLNet_addr_t a = ip("192.168.10.200");
    // 16 bytes fits the longest dotted quad plus its terminator.
    EXPECT_STREQ("192.168.10.200", VPLNet_Ntop(&a, buf, sizeof(buf)));
    char small[6];
    memset(small, 'x', sizeof(small));
    EXPECT_EQ(NULL, VPLNet_Ntop(&a, small, sizeof(small)));
    // A buffer too small for the text is expected to be cleared to zeros over its whole length,
    // not left with part of the address.
    EXPECT_EQ(std::string(sizeof(small), '\0'), std::string(small, sizeof(small)));
    EXPECT_EQ(NULL, VPLNet_Ntop(NULL, buf, sizeof(buf)));
    EXPECT_EQ(NULL, VPLNet_Ntop(&a, NULL, sizeof(buf)));
    EXPECT_EQ(NULL, VPLNet_Ntop(&a, buf, 0));

    EXPECT_EQ(ip("127.0.0.1"), VPLNet_GetAddr("127.0.0.1"));
    EXPECT_EQ(ip("10.20.30.40"), VPLNet_GetAddr("10.20.30.40"));
    EXPECT_EQ(VPLNET_ADDR_INVALID, VPLNet_GetAddr(NULL));
    // A null address array is expected to give -1, not a count.
    EXPECT_EQ(-1, VPLNet_GetLocalAddrList(NULL, NULL));
}

// ---- checks in private namespaces (root only) ----

namespace {

// A network namespace where loopback is up and every other destination is
// routed into loopback, where nobody answers: connects there time out.
bool silentNetwork(std::string& msg)
{
    // The UDP socket serves only as a handle for the interface and route ioctls.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    // A default route through lo sends every destination to loopback; connects to anything but
    // loopback then get no answer and have to time out.
    bool ok = fd >= 0 && setUp(fd, "lo") && addRoute(fd, "0.0.0.0", "0.0.0.0", NULL, "lo", 0);
    if (!ok) msg = std::string("network set-up failed: ") + strerror(errno);
    if (fd >= 0) close(fd);
    return ok;
}

// On failure, appends the text to the enclosing msg and returns 1 from the enclosing function, so
// it works only inside a check that has msg and returns int. The do/while(0) lets it stand as one
// statement after an if.
#define CHILD_EXPECT(cond, text) \
    do { \
        if (!(cond)) { \
            msg += text; \
            return 1; \
        } \
    } while (0)

// Runs check in a child placed in new namespaces of the given kind. A skip here returns only from
// this helper, so callers make it their last statement.
void runOrSkip(int flags, const std::function<int(std::string&)>& check)
{
    std::string why;
    if (sockets_test::namespacesUnavailable(why)) {
        GTEST_SKIP() << why;
    }
    std::string msg;
    int rc = runInNamespaces(flags, check, msg);
    // A check returns 77 when it cannot set up its own environment inside the namespace, which
    // counts as a skip, not a failure; any other non-zero return fails the test with msg.
    if (rc == 77) {
        GTEST_SKIP() << "cannot make a private namespace here: " << msg;
    }
    EXPECT_EQ(0, rc) << msg;
}

}  // namespace

TEST(SocketNamespaceTest, ConnectTimesOutAfterOneSecondPrivateFiveSecondsPublic)
{
    runOrSkip(CLONE_NEWNET, [](std::string& msg) {
        if (!silentNetwork(msg)) return 77;
        struct Case {
            const char* addr;
            VPLTime_t min, max;
        } cases[] = {
            {"10.1.2.3", 950000, 2500000},
            {"8.8.8.8", 4950000, 7000000},
        };
        for (const Case& c : cases) {
            VPLSocket_t s = VPLSocket_Create(AF_INET, SOCK_STREAM, 1);
            VPLSocket_addr_t a = {AF_INET, ip(c.addr), htons(80)};
            VPLTime_t start = VPLTime_GetTimeStamp();
            int rc = VPLSocket_Connect(s, &a, sizeof(a));
            VPLTime_t took = VPLTime_GetTimeStamp() - start;
            VPLSocket_Close(s);
            char line[160];
            // The measured result is recorded in msg before the checks, so a failure shows the rc
            // and the time taken.
            snprintf(line, sizeof(line), "%s: rc %d after %llu us; ", c.addr, rc,
                     (unsigned long long)took);
            msg += line;
            CHILD_EXPECT(rc == VPL_ERR_TIMEOUT, "expected -9096");
            CHILD_EXPECT(took >= c.min && took <= c.max, "time-out out of range");
        }
        // Separate time-outs: a short public one ends a public attempt early.
        VPLSocket_t s = VPLSocket_Create(AF_INET, SOCK_STREAM, 1);
        VPLSocket_addr_t a = {AF_INET, ip("8.8.8.8"), htons(80)};
        VPLTime_t start = VPLTime_GetTimeStamp();
        // The attempt goes to a public address and must end in under 2 s, so the 300000 us
        // argument, not the 10 s one, is the bound that applies to it.
        int rc = VPLSocket_ConnectWithTimeouts(s, &a, sizeof(a), VPLTime_FromSec(10), 300000);
        VPLTime_t took = VPLTime_GetTimeStamp() - start;
        VPLSocket_Close(s);
        CHILD_EXPECT(rc == VPL_ERR_TIMEOUT && took < 2000000, "public time-out not used");
        return 0;
    });
}

TEST(SocketNamespaceTest, DefaultGatewayIsTheLastRouteWithAGateway)
{
    runOrSkip(CLONE_NEWNET, [](std::string& msg) {
        // A fresh network namespace has no routes, so no gateway is found.
        CHILD_EXPECT(VPLNet_GetDefaultGateway() == VPLNET_ADDR_INVALID,
                     "no routes: expected invalid");
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        bool ok = setUp(fd, "lo") && addRoute(fd, "10.0.0.0", "255.0.0.0", NULL, "lo", 0) &&
                  addRoute(fd, "0.0.0.0", "0.0.0.0", "10.0.0.1", "lo", 10);
        if (!ok) {
            msg = std::string("route set-up failed: ") + strerror(errno);
            return 77;
        }
        CHILD_EXPECT(VPLNet_GetDefaultGateway() == ip("10.0.0.1"), "expected 10.0.0.1");

        // Two gateways: the one on the later line of the route table wins.
        CHILD_EXPECT(addRoute(fd, "0.0.0.0", "0.0.0.0", "10.0.0.2", "lo", 20), "second route");
        close(fd);
        FILE* f = fopen("/proc/net/route", "r");
        CHILD_EXPECT(f != NULL, "no route table");
        char line[256];
        std::string lastGw;
        // Keeps the gateway column of the last line whose gateway is not zero; the header line is
        // skipped because its third column is the word Gateway.
        while (fgets(line, sizeof(line), f)) {
            char name[64], dst[16], gw[16];
            if (sscanf(line, "%63s %15s %15s", name, dst, gw) == 3 && strcmp(gw, "00000000") != 0 &&
                strcmp(gw, "Gateway") != 0) {
                lastGw = gw;
            }
        }
        fclose(f);
        // The hex in the file is parsed into the same form ip() returns, then required to be one
        // of the two gateways added.
        VPLNet_addr_t expected = (VPLNet_addr_t)strtoul(lastGw.c_str(), NULL, 16);
        CHILD_EXPECT(expected == ip("10.0.0.1") || expected == ip("10.0.0.2"),
                     "route table: " + lastGw);
        CHILD_EXPECT(VPLNet_GetDefaultGateway() == expected, "expected the later line's gateway");
        return 0;
    });
}

TEST(SocketNamespaceTest, LocalAddressesSkipLoopbackAndStopAtEight)
{
    runOrSkip(CLONE_NEWNET, [](std::string& msg) {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (!setUp(fd, "lo")) {
            msg = "lo";
            return 77;
        }
        // Eight slots: the lists below must never report more entries than this.
        VPLNet_addr_t addrs[8], masks[8];
        CHILD_EXPECT(VPLNet_GetLocalAddrList(addrs, masks) == 0, "only loopback: expected 0");
        CHILD_EXPECT(VPLNet_GetLocalAddr() == 0, "only loopback: expected address 0");

        // Eleven point-to-point interfaces with addresses.
        std::vector<int> tuns;
        // Eleven tun interfaces, hsdt0 to hsdt10 with 10.9.i.1/24, are more than the eight slots,
        // so the cap is exercised.
        for (int i = 0; i < 11; i++) {
            int t = open("/dev/net/tun", O_RDWR);
            struct ifreq r;
            memset(&r, 0, sizeof(r));
            snprintf(r.ifr_name, IFNAMSIZ, "hsdt%d", i);
            r.ifr_flags = IFF_TUN | IFF_NO_PI;
            // Without tun support the check returns 77, which counts as a skip.
            if (t < 0 || ioctl(t, TUNSETIFF, &r) != 0) {
                msg = std::string("tun devices unavailable: ") + strerror(errno);
                return 77;
            }
            // The descriptors stay open until the end, because closing a tun descriptor removes
            // its interface unless the device was made persistent.
            tuns.push_back(t);
            char addr[32];
            snprintf(addr, sizeof(addr), "10.9.%d.1", i);
            struct ifreq a;
            memset(&a, 0, sizeof(a));
            memcpy(a.ifr_name, r.ifr_name, IFNAMSIZ);
            putAddr(&a.ifr_addr, addr);
            CHILD_EXPECT(ioctl(fd, SIOCSIFADDR, &a) == 0, "set address");
            putAddr(&a.ifr_netmask, "255.255.255.0");
            CHILD_EXPECT(ioctl(fd, SIOCSIFNETMASK, &a) == 0, "set netmask");
            CHILD_EXPECT(setUp(fd, r.ifr_name), "up");
        }
        int n = VPLNet_GetLocalAddrList(addrs, masks);
        msg += "count " + std::to_string(n) + "; ";
        // Only loopback was there before, so at least one tun address must be listed, and never
        // more than 8.
        CHILD_EXPECT(n > 0 && n <= 8, "expected at most 8");
        std::set<VPLNet_addr_t> seen;
        for (int i = 0; i < n; i++) {
            CHILD_EXPECT((ntohl(addrs[i]) & 0xFFFF00FFu) == 0x0A090001u, "unexpected address");
            CHILD_EXPECT(masks[i] == ip("255.255.255.0"), "netmask");
            seen.insert(addrs[i]);
        }
        CHILD_EXPECT((int)seen.size() == n, "duplicates");
        // Null netmasks are allowed and give the same count.
        CHILD_EXPECT(VPLNet_GetLocalAddrList(addrs, NULL) == n, "without netmasks");
        CHILD_EXPECT(seen.count(VPLNet_GetLocalAddr()) == 1, "local address not among the list");
        for (int t : tuns)
            close(t);
        close(fd);
        return 0;
    });
}

TEST(SocketNamespaceTest, HostNameWithSeveralAddressesPicksAmongThem)
{
    runOrSkip(CLONE_NEWNS, [](std::string& msg) {
        // A private copy of the hosts file, seen only in this mount namespace.
        char path[] = "/tmp/sockets_hosts.XXXXXX";
        int fd = mkstemp(path);
        const char hosts[] =
            "127.0.0.1 localhost\n"
            "10.7.0.1 several.example\n"
            "10.7.0.2 several.example\n"
            "10.7.0.1 several.example\n"
            "127.0.0.1 onlyloop.example\n";
        bool ok = fd >= 0 && write(fd, hosts, sizeof(hosts) - 1) == (ssize_t)(sizeof(hosts) - 1);
        if (fd >= 0) close(fd);
        // Making / private first keeps the bind mount over /etc/hosts inside this namespace
        // instead of spreading it to the parent's mounts.
        ok = ok && mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) == 0 &&
             mount(path, "/etc/hosts", NULL, MS_BIND, NULL) == 0;
        // Unlinking after the mount is possible because the bind mount keeps the file reachable at
        // /etc/hosts.
        unlink(path);
        if (!ok) {
            msg = std::string("cannot replace the hosts file: ") + strerror(errno);
            return 77;
        }
        CHILD_EXPECT(VPLNet_GetAddr("onlyloop.example") == ip("127.0.0.1"), "loopback only");
        std::set<VPLNet_addr_t> seen;
        // 400 lookups with 100 us pauses, each of which must return one of the two addresses; over
        // that many calls both are expected to appear.
        for (int i = 0; i < 400; i++) {
            VPLNet_addr_t a = VPLNet_GetAddr("several.example");
            CHILD_EXPECT(a == ip("10.7.0.1") || a == ip("10.7.0.2"), "unexpected address");
            seen.insert(a);
            usleep(100);
        }
        CHILD_EXPECT(seen.size() == 2, "both addresses should be picked over many calls");
        return 0;
    });
}
