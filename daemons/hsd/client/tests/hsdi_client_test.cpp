// Tests of the HSDI client library against the daemon stand-in's serving
// loop, in-process, on a private socket path in a private /tmp.

#include "hsdi_client.h"
#include "client_test_helpers.h"
#include "hsdi_client_hooks.h"
#include "log.h"
#include "rpc.pb.h"
#include "vpl_error.h"
#include "vpl_time.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

using namespace hsdi::client;
using namespace hsditest;

// ---- allocation failure injection ----
//
// Armed on one thread, the next allocation of at least kFailSize bytes on
// that thread throws std::bad_alloc; small allocations (the messages, the
// stub) go through, the channel's 8 KiB stream buffers do not. Or, on a
// thread with t_failInReplyParse set, the first allocation of exactly
// g_failSizeOnceAnswered bytes after a test daemon has set it as it answers
// (a sub-message met while the reply is parsed) throws.
namespace {
thread_local bool t_failNextLargeAllocation = false;
thread_local bool t_failInReplyParse = false;
std::atomic<std::size_t> g_failSizeOnceAnswered{0};
const std::size_t kFailSize = 4096;

void* allocate(std::size_t size)
{
    if (t_failNextLargeAllocation && size >= kFailSize) {
        t_failNextLargeAllocation = false;
        throw std::bad_alloc();
    }
    const std::size_t failSize = g_failSizeOnceAnswered.load();
    if (t_failInReplyParse && failSize != 0 && size == failSize) {
        t_failInReplyParse = false;
        g_failSizeOnceAnswered = 0;
        throw std::bad_alloc();
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
}  // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

std::string ownUid()
{
    return std::to_string(getuid());
}

std::string expectedPath(int instance, const std::string& uid)
{
    return "/tmp/" HSDI_SOCKET_NAME_PREFIX ".hsdi.sock." + std::to_string(instance) + "." + uid;
}

int countWith(const std::vector<LogLine>& lines, const std::string& text)
{
    int n = 0;
    for (const LogLine& l : lines) {
        n += l.text.find(text) != std::string::npos;
    }
    return n;
}

int openDescriptors()
{
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) {
        return -1;
    }
    while (readdir(d) != nullptr) {
        ++n;
    }
    closedir(d);
    return n;
}

VPLSocket_addr_t loopback(uint16_t port)
{
    VPLSocket_addr_t addr;
    addr.family = AF_INET;
    addr.addr = htonl(INADDR_LOOPBACK);
    addr.port = htons(port);
    return addr;
}

// A loopback port with nobody listening on it.
uint16_t closedPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(sa);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    close(fd);
    return ntohs(sa.sin_port);
}

Reply okReply(const google::protobuf::Message& response)
{
    Reply r;
    r.response = response.SerializePartialAsString();
    return r;
}

// The user and group "nobody" (65534 where the system lacks the entry): the
// other user of the peer-credential tests.
uid_t nobodyUid()
{
    const struct passwd* nobody = getpwnam("nobody");
    return nobody ? nobody->pw_uid : 65534;
}

gid_t nobodyGid()
{
    const struct passwd* nobody = getpwnam("nobody");
    return nobody ? nobody->pw_gid : 65534;
}

// GetSystemState with get_players set: the request encodes as 10 01.
hsd::GetSystemStateInput playersRequest()
{
    hsd::GetSystemStateInput in;
    in.set_get_players(true);
    return in;
}

}  // namespace

// ---- the socket path ----

// Each row runs in a child process of its own, since the path is built
// under a once-control; the child hands back the path it ended up with.
TEST(SocketPath, BuiltFromInstanceAndUserId)
{
    const int pid = static_cast<int>(getpid());
    const std::string longId(150, '9');
    struct Row {
        const char* name;
        std::function<void()> configure;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"instance 7", [] { HSDIClient_SetTestInstanceNum(7); }, expectedPath(7, ownUid())},
        {"user id set before the first call",
         [pid] {
             s_hsdSockTestInstanceNum = pid;
             HSDIClient_SetOsUserId("4242");
         },
         expectedPath(pid, "4242")},
        {"user id set after a call",
         [] {
             HSDIClient_SetTestInstanceNum(static_cast<int>(getpid()));
             hsd::GetSystemStateInput in;
             hsd::GetSystemStateOutput out;
             HSDIGetSystemState(in, out);  // nobody listens: -9055
             HSDIClient_SetOsUserId("77");
         },
         ""},  // instance of the child: checked below
        {"150-character user id",
         [longId] {
             HSDIClient_SetTestInstanceNum(7);
             HSDIClient_SetOsUserId(longId.c_str());
         },
         expectedPath(7, longId).substr(0, 99)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            row.configure();
            std::string path = hsdiSocketName;
            // The buffer always holds a terminated string of at most 99.
            path += "|" + std::to_string(s_hsdSockTestInstanceNum);
            ssize_t ignored = write(fds[1], path.data(), path.size());
            (void)ignored;
            _exit(0);
        }
        close(fds[1]);
        std::string got;
        char buf[512];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof(buf))) > 0) {
            got.append(buf, static_cast<size_t>(n));
        }
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        size_t bar = got.rfind('|');
        ASSERT_NE(std::string::npos, bar);
        std::string path = got.substr(0, bar);
        std::string expected = row.expected.empty()
                                   ? expectedPath(std::stoi(got.substr(bar + 1)), "77")
                                   : row.expected;
        EXPECT_EQ(expected, path);
        EXPECT_LE(path.size(), 99u);
    }
}

// A first call with nothing configured builds the path from instance 0 and
// the real user id and connects there. That is the real daemon's path; the
// test binary runs with a private /tmp (test_support_private_tmp).
TEST(SocketPath, FirstCallUsesDefaultPathAndLogsItOnce)
{
    const std::string path = expectedPath(0, ownUid());
    std::unique_ptr<FakeDaemon> server(FakeDaemon::named(
        path, [](const Received&) { return okReply(hsd::GetSystemStateOutput()); }));
    ASSERT_TRUE(server);

    LogCapture capture;
    for (int i = 0; i < 3; ++i) {
        hsd::GetSystemStateInput in;
        hsd::GetSystemStateOutput out;
        EXPECT_EQ(0, HSDIGetSystemState(in, out));
    }
    std::vector<LogLine> lines = capture.stop();
    EXPECT_EQ(path, std::string(hsdiSocketName));
    EXPECT_TRUE(server->waitServed(3));
    EXPECT_EQ(1, countWith(lines, "Now using socket name \"" + path + "\""));
}

// ---- results of a call ----

TEST(CallResult, Table)
{
    const std::string path = usePrivateSocketPath();
    LOGSetLevel(LOG_LEVEL_DEBUG, 1);

    hsd::GetSystemStateOutput answer;
    answer.set_device_id(42);
    // A player without its required user_id: the response does not parse.
    hsd::GetSystemStateOutput incomplete;
    incomplete.mutable_players()->add_players()->set_username("a");

    struct Row {
        const char* name;
        bool daemonDown;
        bool closeOnAccept;
        Reply reply;
        int expected;
        const char* logText;       // a line with this text must be there
        bool logIsError;           // ... at ERROR level (else INFO)
        bool responseHoldsAnswer;  // response == answer afterwards
    };
    auto reply = [&](int status, bool hasApp, int app, const char* detail,
                     const google::protobuf::Message& resp) {
        Reply r;
        r.status = status;
        r.hasAppStatus = hasApp;
        r.appStatus = app;
        r.errorDetail = detail;
        r.response = resp.SerializePartialAsString();
        return r;
    };
    const std::vector<Row> rows = {
        {"daemon down", true, false, Reply(), VPL_ERR_SOCKET_UNAVAILABLE,
         "The HSD process doesn't appear to be running.", false, false},
        {"no appStatus", false, false, reply(0, false, 0, "", answer), 0, "HSD returned 0", false,
         true},
        {"appStatus 5", false, false, reply(0, true, 5, "", answer), 5, "HSD returned 5", false,
         true},
        {"appStatus -14118", false, false, reply(0, true, -14118, "x", answer), -14118,
         "HSD returned -14118 (x)", false, false},
        {"UNKNOWN_METHOD", false, false,
         reply(RpcStatus::UNKNOWN_METHOD, true, 0, "no such method", answer),
         HSDI_ERROR_RPC_FAILURE, "RPC layer returned 7: no such method", true, false},
        {"closed at once", false, true, Reply(), HSDI_ERROR_RPC_FAILURE, "RPC layer returned", true,
         false},
        {"required field missing", false, false, reply(0, false, 0, "", incomplete),
         HSDI_ERROR_RPC_FAILURE, "RPC layer returned 3: ", true, false},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<FakeDaemon> server;
        if (!row.daemonDown) {
            Reply r = row.reply;
            server = FakeDaemon::named(path, [r](const Received&) { return r; });
            ASSERT_TRUE(server);
            server->setCloseOnAccept(row.closeOnAccept);
        }
        hsd::GetSystemStateInput in = playersRequest();
        hsd::GetSystemStateOutput out;
        out.set_device_locale("untouched");

        LogCapture capture;
        int rv = HSDIGetSystemState(in, out);
        std::vector<LogLine> lines = clientLines(capture.stop());

        EXPECT_EQ(row.expected, rv);
        // Every line of the call carries the call function's name; the
        // first is the DEBUG line with the name itself.
        ASSERT_FALSE(lines.empty());
        for (const LogLine& l : lines) {
            EXPECT_EQ("HSDIGetSystemState", l.function) << l.text;
        }
        EXPECT_TRUE(isDebug(lines[0]));
        EXPECT_EQ("HSDIGetSystemState", lines[0].message);
        int matching = 0;
        int errors = 0;
        for (const LogLine& l : lines) {
            errors += isError(l);
            if (l.message.find(row.logText) != std::string::npos &&
                (row.logIsError ? isError(l) : isInfo(l))) {
                ++matching;
            }
        }
        EXPECT_EQ(1, matching);
        EXPECT_EQ(row.logIsError ? 1 : 0, errors);
        EXPECT_EQ(2u, lines.size());  // DEBUG, then the outcome

        if (row.daemonDown) {
            EXPECT_EQ("untouched", out.device_locale());
        } else if (row.responseHoldsAnswer) {
            EXPECT_EQ(answer.SerializeAsString(), out.SerializeAsString());
        } else if (row.closeOnAccept) {
            // The peer may be gone before the request is out (an I/O error,
            // response untouched) or only after it (no status, response
            // cleared): both are the same failure to the caller.
        } else {
            EXPECT_FALSE(out.has_device_locale());
            EXPECT_FALSE(out.has_device_id());
        }
        if (server) {
            server.reset();
        }
    }
}

// ---- TCP mode ----

TEST(TcpMode, HandshakeByteThenFrameOnEveryConnection)
{
    const std::string path = usePrivateSocketPath();
    Handler h = [](const Received&) { return okReply(hsd::GetSystemStateOutput()); };
    std::unique_ptr<FakeDaemon> tcp(FakeDaemon::tcp(h));
    std::unique_ptr<FakeDaemon> named(FakeDaemon::named(path, h));
    ASSERT_TRUE(tcp && named);

    HSDIClient_SetRemoteSocket(loopback(tcp->port()));
    hsd::GetSystemStateInput in = playersRequest();
    hsd::GetSystemStateOutput out;
    EXPECT_EQ(0, HSDIGetSystemState(in, out));
    EXPECT_EQ(0, HSDIGetSystemState(in, out));
    ASSERT_TRUE(tcp->waitServed(2));

    const std::string frame20("\x10\x0a\x0eGetSystemState\x02\x10\x01", 20);
    for (const Received& r : tcp->received()) {
        EXPECT_EQ(std::string("\x01", 1) + frame20, r.raw);
    }

    // Back to the named socket: no handshake byte there.
    HSDIClient_SetTestInstanceNum(static_cast<int>(getpid()));
    EXPECT_EQ(0, HSDIGetSystemState(in, out));
    ASSERT_TRUE(named->waitServed(1));
    EXPECT_EQ(frame20, named->received()[0].raw);
    EXPECT_EQ(2u, tcp->received().size());
}

TEST(TcpMode, ThreadSettingWinsOverProcessSetting)
{
    const std::string path = usePrivateSocketPath();
    Handler h = [](const Received&) { return okReply(hsd::GetSystemStateOutput()); };
    std::unique_ptr<FakeDaemon> processTcp(FakeDaemon::tcp(h));
    std::unique_ptr<FakeDaemon> threadTcp(FakeDaemon::tcp(h));
    std::unique_ptr<FakeDaemon> named(FakeDaemon::named(path, h));
    ASSERT_TRUE(processTcp && threadTcp && named);

    HSDIClient_SetRemoteSocket(loopback(processTcp->port()));
    std::atomic<int> threadResults{0};
    auto threadCall = [&] {
        hsd::GetSystemStateInput in;
        hsd::GetSystemStateOutput out;
        threadResults += HSDIGetSystemState(in, out) == 0;
    };
    std::atomic<bool> setUp{false}, secondCall{false}, done{false};
    std::thread t([&] {
        HSDIClient_SetRemoteSocketForThread(loopback(threadTcp->port()));
        threadCall();
        setUp = true;
        while (!secondCall) {
            std::this_thread::yield();
        }
        threadCall();
        done = true;
    });
    while (!setUp) {
        std::this_thread::yield();
    }
    hsd::GetSystemStateInput in;
    hsd::GetSystemStateOutput out;
    EXPECT_EQ(0, HSDIGetSystemState(in, out));  // process setting
    // The path setter switches the process back; the thread keeps its own.
    HSDIClient_SetTestInstanceNum(static_cast<int>(getpid()));
    secondCall = true;
    t.join();
    EXPECT_EQ(0, HSDIGetSystemState(in, out));  // named

    EXPECT_EQ(2, threadResults);
    ASSERT_TRUE(threadTcp->waitServed(2));
    ASSERT_TRUE(processTcp->waitServed(1));
    ASSERT_TRUE(named->waitServed(1));
    EXPECT_EQ(2u, threadTcp->received().size());
    EXPECT_EQ(1u, processTcp->received().size());
    EXPECT_EQ(1u, named->received().size());
    for (const Received& r : threadTcp->received()) {
        EXPECT_TRUE(r.handshake);
    }
}

// ---- the call time-out ----

// A listener that takes no connection, at the daemon's named socket path or
// on a loopback TCP port: a daemon that has stopped accepting. A client
// connects into its queue and writes there until the buffers are full; once
// fill() has filled the queue itself, a connect waits for room. close()
// ends every wait on it.
class NonAcceptingListener {
public:
    static std::unique_ptr<NonAcceptingListener> named(const std::string& path)
    {
        std::unique_ptr<NonAcceptingListener> l(new NonAcceptingListener(AF_UNIX));
        sockaddr_un sa;
        std::memset(&sa, 0, sizeof(sa));
        sa.sun_family = AF_UNIX;
        std::strncpy(sa.sun_path, path.c_str(), sizeof(sa.sun_path) - 1);
        unlink(path.c_str());
        l->path_ = path;
        if (bind(l->fd_, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 ||
            listen(l->fd_, 0) != 0) {
            return nullptr;
        }
        return l;
    }

    static std::unique_ptr<NonAcceptingListener> tcp()
    {
        std::unique_ptr<NonAcceptingListener> l(new NonAcceptingListener(AF_INET));
        sockaddr_in sa;
        std::memset(&sa, 0, sizeof(sa));
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(sa);
        if (bind(l->fd_, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 ||
            listen(l->fd_, 0) != 0 ||
            getsockname(l->fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
            return nullptr;
        }
        l->port_ = ntohs(sa.sin_port);
        return l;
    }

    ~NonAcceptingListener()
    {
        close();
        for (int fd : queued_) {
            ::close(fd);
        }
        if (!path_.empty()) {
            unlink(path_.c_str());
        }
    }

    uint16_t port() const { return port_; }

    // Connects non-blocking sockets until one finds no room. A local one
    // says so at once (EAGAIN); a TCP one stays unconnected (its SYN is
    // dropped while the queue is full), taken here as a second's silence.
    bool fill()
    {
        for (int i = 0; i < 64; ++i) {
            const int fd = socket(family_, SOCK_STREAM | SOCK_NONBLOCK, 0);
            queued_.push_back(fd);
            int rc;
            if (family_ == AF_UNIX) {
                sockaddr_un sa;
                std::memset(&sa, 0, sizeof(sa));
                sa.sun_family = AF_UNIX;
                std::strncpy(sa.sun_path, path_.c_str(), sizeof(sa.sun_path) - 1);
                rc = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
                if (rc != 0 && errno == EAGAIN) {
                    return i > 0;
                }
            } else {
                sockaddr_in sa;
                std::memset(&sa, 0, sizeof(sa));
                sa.sin_family = AF_INET;
                sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                sa.sin_port = htons(port_);
                rc = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
                if (rc != 0 && errno == EINPROGRESS) {
                    pollfd p = {fd, POLLOUT, 0};
                    if (poll(&p, 1, 1000) == 0) {
                        return i > 0;
                    }
                    rc = 0;
                }
            }
            if (rc != 0) {
                return false;
            }
        }
        return false;
    }

    void close()
    {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    explicit NonAcceptingListener(int family) : family_(family), fd_(socket(family, SOCK_STREAM, 0))
    {
    }

    int family_;
    int fd_;
    std::string path_;
    uint16_t port_ = 0;
    std::vector<int> queued_;
};

// Each test holds calls in one way a daemon can, on the named socket and on
// TCP, and checks that a call with the bound set ends within it (and a
// margin for a busy machine), not before.
class CallTimeout : public ::testing::Test {
protected:
    static const int kHoldLimitSec = 30;
    const VPLTime_t bound = VPLTime_FromSec(2);
    const VPLTime_t margin = VPLTime_FromSec(10);
    const std::string timedOut = "RPC layer returned 1: Error " + std::to_string(ETIMEDOUT) + ": ";

    void SetUp() override { path = usePrivateSocketPath(); }

    void TearDown() override
    {
        HSDIClient_SetCallTimeout(0);
        HSDIClient_SetTestInstanceNum(static_cast<int>(getpid()));
    }

    // The named socket, or TCP at this port.
    void useTransport(bool tcp, uint16_t port)
    {
        if (tcp) {
            HSDIClient_SetRemoteSocket(loopback(port));
        } else {
            HSDIClient_SetTestInstanceNum(static_cast<int>(getpid()));
        }
    }

    struct Outcome {
        bool returned;
        int result;
        VPLTime_t took;
    };

    // Runs `call` on a thread of its own and waits for it for the bound and
    // the margin. When it has not returned by then, `unblock` ends what
    // holds it, so that the thread can be joined.
    Outcome runBounded(const std::function<int()>& call, const std::function<void()>& unblock)
    {
        std::atomic<bool> done{false};
        Outcome o = {false, 0, 0};
        std::thread caller([&] {
            const VPLTime_t start = VPLTime_GetTimeStamp();
            o.result = call();
            o.took = VPLTime_GetTimeStamp() - start;
            done = true;
        });
        const VPLTime_t end = VPLTime_GetTimeStamp() + bound + margin;
        while (!done && VPLTime_GetTimeStamp() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        o.returned = done;
        if (!o.returned) {
            unblock();
        }
        caller.join();
        return o;
    }

    // A call that ended at the bound with `expected`. `early` allows for a
    // wait that the kernel counts in clock ticks.
    void expectEndedAtTheBound(const Outcome& o, int expected, VPLTime_t early = 0)
    {
        EXPECT_TRUE(o.returned) << "the call still waited after the bound and the margin";
        if (o.returned) {
            EXPECT_EQ(expected, o.result);
            EXPECT_GE(o.took, bound - early);
            EXPECT_LT(o.took, bound + margin);
        }
    }

    // A call that fails as a read or write of the channel does when the
    // deadline comes: -14090 at the bound, the error detail ETIMEDOUT's.
    void expectChannelTimedOut(const std::function<int()>& call,
                               const std::function<void()>& unblock)
    {
        LogCapture capture;
        const Outcome o = runBounded(call, unblock);
        EXPECT_EQ(1, countWith(capture.stop(), timedOut));
        expectEndedAtTheBound(o, HSDI_ERROR_RPC_FAILURE);
    }

    static int getSystemState()
    {
        hsd::GetSystemStateInput in = playersRequest();
        hsd::GetSystemStateOutput out;
        return HSDIGetSystemState(in, out);
    }

    Handler heldAnswer()
    {
        return [this](const Received&) {
            ++arrived;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kHoldLimitSec);
            while (!released && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            hsd::GetSystemStateOutput answer;
            answer.set_device_id(7);
            return okReply(answer);
        };
    }

    bool waitArrived(int count)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (arrived < count && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return arrived >= count;
    }

    // Lets the held answers go when a test ends early, before the daemon
    // waits for its connections.
    struct ReleaseOnExit {
        std::atomic<bool>& released;
        ~ReleaseOnExit() { released = true; }
    };

    std::string path;
    std::atomic<int> arrived{0};
    std::atomic<bool> released{false};
};

// A daemon that has stopped accepting: once its queue is full a connect
// waits for room, without the bound for ever. Also through
// HSDIClient_OpenNamedSocket itself.
TEST_F(CallTimeout, ConnectToAFullQueueEndsAtTheBound)
{
    // The named socket's connect is bounded by a send time-out, which the
    // kernel counts in clock ticks: it may end up to one tick early.
    const VPLTime_t oneTick = 50 * 1000;
    for (const char* how :
         {"call on the named socket", "HSDIClient_OpenNamedSocket", "call on TCP"}) {
        SCOPED_TRACE(how);
        const bool tcp = std::string(how) == "call on TCP";
        std::unique_ptr<NonAcceptingListener> daemon(tcp ? NonAcceptingListener::tcp()
                                                         : NonAcceptingListener::named(path));
        ASSERT_TRUE(daemon);
        ASSERT_TRUE(daemon->fill());
        useTransport(tcp, daemon->port());
        HSDIClient_SetCallTimeout(bound);
        const Outcome o = runBounded(
            [&] {
                if (std::string(how) == "HSDIClient_OpenNamedSocket") {
                    VPLNamedSocketClient_t client;
                    std::memset(&client, 0, sizeof(client));
                    const int rv = HSDIClient_OpenNamedSocket(&client);
                    VPLNamedSocketClient_Close(&client);
                    return rv;
                }
                return getSystemState();
            },
            [&] { daemon->close(); });
        expectEndedAtTheBound(o, VPL_ERR_TIMEOUT, tcp ? 0 : oneTick);
    }
}

// A daemon that sends its reply a byte at a time: bytes keep coming, the
// call still ends at the bound, far before the 18 s that the reply takes.
TEST_F(CallTimeout, TrickledReplyEndsAtTheBound)
{
    hsd::GetSystemStateOutput answer;
    answer.set_device_locale(std::string(54, 'l'));
    standin::Answer trickled = standin::answerOf(okReply(answer));
    ASSERT_EQ(60u, trickled.bytes.size());
    trickled.trickleMs = 300;
    standin::Responder responder = [trickled](const Received&) { return trickled; };
    for (const bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "TCP" : "named socket");
        std::unique_ptr<FakeDaemon> daemon(tcp ? FakeDaemon::tcpResponder(responder)
                                               : FakeDaemon::namedResponder(path, responder));
        ASSERT_TRUE(daemon);
        useTransport(tcp, daemon->port());
        HSDIClient_SetCallTimeout(bound);
        expectChannelTimedOut(getSystemState, [] {});
    }
}

// A daemon that takes the request and never answers. Once it lets its
// answer go, the next call (the bound still set) gets it.
TEST_F(CallTimeout, UnansweredCallEndsAtTheBound)
{
    for (const bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "TCP" : "named socket");
        arrived = 0;
        released = false;
        std::unique_ptr<FakeDaemon> daemon(tcp ? FakeDaemon::tcp(heldAnswer(), true)
                                               : FakeDaemon::named(path, heldAnswer(), true));
        ASSERT_TRUE(daemon);
        ReleaseOnExit release{released};
        useTransport(tcp, daemon->port());
        HSDIClient_SetCallTimeout(bound);
        expectChannelTimedOut(getSystemState, [&] { released = true; });
        EXPECT_TRUE(waitArrived(1)) << "the request did not reach the daemon";

        released = true;
        hsd::GetSystemStateInput in = playersRequest();
        hsd::GetSystemStateOutput out;
        EXPECT_EQ(0, HSDIGetSystemState(in, out));
        EXPECT_EQ(7u, out.device_id());
    }
}

// A daemon that never reads: a request of a few megabytes fills the
// connection's buffers, and the write waits for room.
TEST_F(CallTimeout, UnreadRequestEndsAtTheBound)
{
    for (const bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "TCP" : "named socket");
        std::unique_ptr<NonAcceptingListener> daemon(tcp ? NonAcceptingListener::tcp()
                                                         : NonAcceptingListener::named(path));
        ASSERT_TRUE(daemon);
        useTransport(tcp, daemon->port());
        HSDIClient_SetCallTimeout(bound);
        expectChannelTimedOut(
            [] {
                hsd::LoginInput in;
                in.set_user_name("owner");
                in.set_password(std::string(4 << 20, 'p'));
                hsd::LoginOutput out;
                return HSDILogin(in, out);
            },
            [&] { daemon->close(); });
    }
}

// Without the bound (the default) a call waits for the answer, however late.
TEST_F(CallTimeout, WithoutTheBoundACallWaitsForItsAnswer)
{
    std::unique_ptr<FakeDaemon> daemon(FakeDaemon::named(path, heldAnswer(), true));
    ASSERT_TRUE(daemon);
    ReleaseOnExit release{released};
    std::atomic<bool> returned{false};
    int rv = -1;
    hsd::GetSystemStateOutput out;
    std::thread caller([&] {
        hsd::GetSystemStateInput in = playersRequest();
        rv = HSDIGetSystemState(in, out);
        returned = true;
    });
    EXPECT_TRUE(waitArrived(1)) << "the request did not reach the daemon";
    // Longer than the bound of the tests above.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_FALSE(returned) << "the call gave up without a bound";
    released = true;
    caller.join();
    EXPECT_EQ(0, rv);
    EXPECT_EQ(7u, out.device_id());
}

// ---- robustness ----

TEST(Robustness, NoDescriptorLeakAfterFailedCalls)
{
    const std::string path = usePrivateSocketPath();
    hsd::GetSystemStateInput in;
    hsd::GetSystemStateOutput out;
    const int before = openDescriptors();
    ASSERT_GT(before, 0);

    // Daemon down.
    for (int i = 0; i < 400; ++i) {
        ASSERT_EQ(VPL_ERR_SOCKET_UNAVAILABLE, HSDIGetSystemState(in, out));
    }
    // Daemon that hangs up at once.
    {
        std::unique_ptr<FakeDaemon> server(FakeDaemon::named(path, nullptr));
        ASSERT_TRUE(server);
        server->setCloseOnAccept(true);
        const int withServer = openDescriptors();
        for (int i = 0; i < 300; ++i) {
            ASSERT_EQ(HSDI_ERROR_RPC_FAILURE, HSDIGetSystemState(in, out));
        }
        ASSERT_TRUE(server->waitServed(300));
        EXPECT_EQ(withServer, openDescriptors());
    }
    // TCP connect refused.
    HSDIClient_SetRemoteSocket(loopback(closedPort()));
    for (int i = 0; i < 300; ++i) {
        int rv = HSDIGetSystemState(in, out);
        ASSERT_LT(rv, 0);
        ASSERT_NE(HSDI_ERROR_RPC_FAILURE, rv);
    }
    EXPECT_EQ(before, openDescriptors());
}

TEST(Robustness, AllocationFailureThenFreshConnection)
{
    const std::string path = usePrivateSocketPath();
    hsd::GetSystemStateOutput answer;
    answer.set_device_id(7);
    std::unique_ptr<FakeDaemon> server(
        FakeDaemon::named(path, [answer](const Received&) { return okReply(answer); }));
    ASSERT_TRUE(server);
    hsd::GetSystemStateInput in = playersRequest();
    hsd::GetSystemStateOutput out;

    LogCapture capture;
    t_failNextLargeAllocation = true;
    EXPECT_EQ(HSDI_ERROR_OUT_OF_MEMORY, HSDIGetSystemState(in, out));
    t_failNextLargeAllocation = false;
    std::vector<LogLine> lines = capture.stop();
    EXPECT_EQ(1, countWith(lines, "allocation failed: "));

    // The failed call's connection was closed: the server saw it end.
    ASSERT_TRUE(server->waitServed(1));
    EXPECT_EQ(0, HSDIGetSystemState(in, out));
    EXPECT_EQ(7u, out.device_id());
    ASSERT_TRUE(server->waitServed(2));
    EXPECT_EQ("GetSystemState", server->received()[1].method);
}

// An allocation that fails while the response is parsed (its sub-message
// disk_info) must leave the caller's response usable: the launcher, for one,
// passes the same response to call after call.
TEST(Robustness, ResponseStaysUsableAfterAllocationFailureInTheParse)
{
    const std::string path = usePrivateSocketPath();
    hsd::GetSystemStateOutput withDisk;
    withDisk.set_device_id(5);
    withDisk.mutable_disk_info()->set_total_size_bytes(100);
    withDisk.mutable_disk_info()->set_free_space_bytes(50);
    hsd::GetSystemStateOutput plain;
    plain.set_device_id(7);
    std::atomic<int> served{0};
    std::unique_ptr<FakeDaemon> server(FakeDaemon::named(path, [&](const Received&) {
        if (served++ == 0) {
            // From now on the client only reads and parses the reply.
            g_failSizeOnceAnswered = sizeof(hsd::DiskInfo);
            return okReply(withDisk);
        }
        return okReply(plain);
    }));
    ASSERT_TRUE(server);
    hsd::GetSystemStateInput in = playersRequest();
    hsd::GetSystemStateOutput out;

    t_failInReplyParse = true;
    EXPECT_EQ(HSDI_ERROR_OUT_OF_MEMORY, HSDIGetSystemState(in, out));
    EXPECT_FALSE(t_failInReplyParse) << "the injected failure did not happen";
    t_failInReplyParse = false;
    g_failSizeOnceAnswered = 0;

    // A half-parsed response (a presence bit without its sub-message) would
    // fail protobuf's own checks when the next call clears it.
    EXPECT_EQ(0, HSDIGetSystemState(in, out));
    EXPECT_EQ(7u, out.device_id());
    EXPECT_NO_THROW(EXPECT_FALSE(out.has_disk_info()));
    ASSERT_TRUE(server->waitServed(2));
}

TEST(Robustness, NoBrokenPipeSignalWhenDaemonHangsUp)
{
    signal(SIGPIPE, SIG_DFL);
    const std::string path = usePrivateSocketPath();
    std::unique_ptr<FakeDaemon> named(FakeDaemon::named(path, nullptr));
    std::unique_ptr<FakeDaemon> tcp(FakeDaemon::tcp(nullptr));
    ASSERT_TRUE(named && tcp);
    named->setCloseOnAccept(true);
    tcp->setCloseOnAccept(true);

    // A request large enough to need several writes.
    hsd::LoginInput in;
    in.set_user_name(std::string(100000, 'u'));
    in.set_password("p");
    hsd::LoginOutput out;
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(HSDI_ERROR_RPC_FAILURE, HSDILogin(in, out));
    }
    HSDIClient_SetRemoteSocket(loopback(tcp->port()));
    for (int i = 0; i < 20; ++i) {
        int rv = HSDILogin(in, out);
        EXPECT_TRUE(rv == HSDI_ERROR_RPC_FAILURE || rv < 0) << rv;
    }
    // Still alive: no SIGPIPE ended the process.
}

TEST(Concurrency, TwoThreadsGetTheirOwnAnswers)
{
    const std::string path = usePrivateSocketPath();
    // The answer tells which request it belongs to: appStatus and device_id
    // are the request's encoded size.
    std::unique_ptr<FakeDaemon> server(FakeDaemon::named(
        path,
        [](const Received& r) {
            hsd::GetSystemStateOutput resp;
            resp.set_device_id(r.request.size());
            Reply reply = okReply(resp);
            reply.hasAppStatus = true;
            reply.appStatus = static_cast<int>(r.request.size());
            return reply;
        },
        /*threaded*/ true));
    ASSERT_TRUE(server);

    const int kCalls = 200;
    auto worker = [&](int flags, std::atomic<int>* good) {
        hsd::GetSystemStateInput in;
        if (flags & 1) in.set_get_players(true);
        if (flags & 2) in.set_get_users(true);
        if (flags & 4) in.set_get_disk_info(true);
        const int size = static_cast<int>(in.ByteSizeLong());
        for (int i = 0; i < kCalls; ++i) {
            hsd::GetSystemStateOutput out;
            if (HSDIGetSystemState(in, out) == size &&
                out.device_id() == static_cast<uint64_t>(size)) {
                ++*good;
            }
        }
    };
    std::atomic<int> goodA{0}, goodB{0};
    std::thread a(worker, 1, &goodA);  // 2 bytes
    std::thread b(worker, 7, &goodB);  // 6 bytes
    a.join();
    b.join();
    EXPECT_EQ(kCalls, goodA);
    EXPECT_EQ(kCalls, goodB);
    ASSERT_TRUE(server->waitServed(2 * kCalls));
}

// ---- who listens on the named socket ----

// As root, on the private socket path: "nobody" plays the other user.
class PeerCredentials : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root to act as another user";
        }
        path = usePrivateSocketPath();
    }

    // A sign-in that the client refuses to send; the log lines of the call.
    std::vector<LogLine> refusedLogin()
    {
        hsd::LoginInput in;
        in.set_user_name("owner");
        in.set_password("secret");
        hsd::LoginOutput out;
        LogCapture capture;
        EXPECT_EQ(VPL_ERR_ACCES, HSDILogin(in, out));
        return capture.stop();
    }

    const uid_t otherUid = nobodyUid();
    const gid_t otherGid = nobodyGid();
    std::string path;
};

// A listener that binds the path and then runs as "nobody" must not get the
// request: the client refuses it after connecting, before sending anything.
TEST_F(PeerCredentials, ListenerOfAnotherUserIsRefused)
{
    int ready[2], report[2];
    ASSERT_EQ(0, pipe(ready));
    ASSERT_EQ(0, pipe(report));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(20);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un sa;
        std::memset(&sa, 0, sizeof(sa));
        sa.sun_family = AF_UNIX;
        std::strncpy(sa.sun_path, path.c_str(), sizeof(sa.sun_path) - 1);
        unlink(path.c_str());
        if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 || setgid(otherGid) != 0 ||
            setuid(otherUid) != 0 || listen(fd, 4) != 0) {
            _exit(2);
        }
        char c = 'r';
        if (write(ready[1], &c, 1) != 1) {
            _exit(3);
        }
        int conn = accept(fd, nullptr, nullptr);
        long total = 0;
        char buf[256];
        ssize_t n;
        while (conn >= 0 && (n = read(conn, buf, sizeof(buf))) > 0) {
            total += n;
        }
        if (write(report[1], &total, sizeof(total)) != sizeof(total)) {
            _exit(4);
        }
        _exit(conn >= 0 ? 0 : 5);
    }
    close(ready[1]);
    close(report[1]);
    char c;
    ASSERT_EQ(1, read(ready[0], &c, 1)) << "listener did not start";

    std::vector<LogLine> lines = refusedLogin();

    long received = -1;
    EXPECT_EQ(static_cast<ssize_t>(sizeof(received)), read(report[0], &received, sizeof(received)));
    EXPECT_EQ(0, received);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    unlink(path.c_str());

    int refusals = 0;
    for (const LogLine& l : lines) {
        refusals += isError(l) && l.message.find("Refusing the listener") != std::string::npos;
    }
    EXPECT_EQ(1, refusals);
    EXPECT_EQ(1, countWith(lines, "Failed to connect to HSD: -9091"));
}

// What sits at the socket path itself must be a socket of root or of our own
// user. Each row puts something else there; a listener running as root (the
// "other service") answers every call, so only the path check can keep the
// request from it.
TEST_F(PeerCredentials, SocketPathThatIsNoSocketOfOursIsRefused)
{
    const std::string servicePath = path + ".service";
    const std::string uid = std::to_string(getuid());
    Handler answer = [](const Received&) { return okReply(hsd::LoginOutput()); };

    enum Kind { kLinkToRootSocket, kRegularFile, kSocketOfAnotherUser };
    struct Row {
        const char* name;
        Kind kind;
        std::string refusal;
    } rows[] = {
        {"link planted by another user, to a socket of root", kLinkToRootSocket,
         "it is a symbolic link, not a socket owned by root or uid " + uid},
        {"regular file", kRegularFile,
         "it is a regular file, not a socket owned by root or uid " + uid},
        {"socket owned by another user, listener root", kSocketOfAnotherUser,
         "it is a socket owned by uid " + std::to_string(otherUid) + ", not by root or uid " + uid},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<FakeDaemon> service;
        switch (row.kind) {
        case kLinkToRootSocket:
            service = FakeDaemon::named(servicePath, answer);
            ASSERT_TRUE(service);
            unlink(path.c_str());
            ASSERT_EQ(0, symlink(servicePath.c_str(), path.c_str()));
            ASSERT_EQ(0, lchown(path.c_str(), otherUid, otherGid));
            break;
        case kRegularFile: {
            unlink(path.c_str());
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            ASSERT_GE(fd, 0);
            close(fd);
            break;
        }
        case kSocketOfAnotherUser:
            // The listener stays root (its credentials are taken at
            // listen()); only the entry belongs to someone else.
            service = FakeDaemon::named(path, answer);
            ASSERT_TRUE(service);
            ASSERT_EQ(0, chown(path.c_str(), otherUid, otherGid));
            break;
        }

        std::vector<LogLine> lines = refusedLogin();

        int refusals = 0;
        for (const LogLine& l : lines) {
            refusals += isError(l) &&
                        l.message == "Refusing the socket path \"" + path + "\": " + row.refusal;
        }
        EXPECT_EQ(1, refusals);
        EXPECT_EQ(1, countWith(lines, "Failed to connect to HSD: -9091"));
        if (service) {
            // Not even a connection reached the listener.
            service->waitServed(1, 200);
            EXPECT_TRUE(service->received().empty());
        }
        service.reset();
        unlink(path.c_str());
    }
}

// ---- which socket the connect reaches ----

namespace {

// What the hook between the look at the path and the connect does: the
// daemon's socket is removed there (as when it restarts) and something else
// put in its place.
enum class Swap { None, SymbolicLinkToOther, HardLinkToOther, DaemonBindsAgain };
Swap g_swap = Swap::None;
std::string g_otherPath;
std::unique_ptr<FakeDaemon> g_restarted;

Reply loginAnswer(const Received&)
{
    hsd::LoginOutput out;
    out.set_user_id(42);
    return okReply(out);
}

void swapAtPath(const char* path)
{
    switch (g_swap) {
    case Swap::None: return;
    case Swap::SymbolicLinkToOther:
        unlink(path);
        EXPECT_EQ(0, symlink(g_otherPath.c_str(), path));
        break;
    case Swap::HardLinkToOther:
        unlink(path);
        EXPECT_EQ(0, link(g_otherPath.c_str(), path));
        break;
    case Swap::DaemonBindsAgain:
        unlink(path);
        g_restarted = FakeDaemon::named(path, loginAnswer);
        EXPECT_TRUE(g_restarted);
        break;
    }
}

// Sets the library's hook for as long as it lives.
struct SwapHook {
    explicit SwapHook(Swap swap)
    {
        g_swap = swap;
        hsdi::client::detail::betweenLookAndConnect = swapAtPath;
    }
    ~SwapHook()
    {
        hsdi::client::detail::betweenLookAndConnect = nullptr;
        g_swap = Swap::None;
        g_restarted.reset();
    }
};

}  // namespace

// Another service's listening socket, bound at a path of its own; the test
// runs as root (or as the one user that owns both), so the listener passes
// the credential check and only the check of where it is bound stands
// between it and the request.
class ReachedSocket : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = usePrivateSocketPath();
        otherPath = path + ".other";
        g_otherPath = otherPath;
        other = FakeDaemon::named(otherPath, loginAnswer);
        ASSERT_TRUE(other);
    }
    void TearDown() override
    {
        other.reset();
        unlink(path.c_str());
        unlink(otherPath.c_str());
    }

    // A sign-in; its result and the log lines of the call.
    int login(std::vector<LogLine>* lines)
    {
        hsd::LoginInput in;
        in.set_user_name("owner");
        in.set_password("Pw-Secret-4711");
        hsd::LoginOutput out;
        LogCapture capture;
        const int rv = HSDILogin(in, out);
        *lines = capture.stop();
        return rv;
    }

    // The sign-in is refused with one line naming where the listener that
    // was reached is bound, and that listener got its connection closed
    // without a byte.
    void expectRefusedBeforeWriting(const std::vector<LogLine>& lines)
    {
        const std::string refusal = "Refusing the listener on \"" + path + "\": it is bound at \"" +
                                    otherPath + "\", not at that path";
        int refusals = 0, exact = 0;
        for (const LogLine& l : lines) {
            if (isError(l) &&
                (l.message.rfind("Refusing", 0) == 0 || l.message.rfind("Cannot", 0) == 0)) {
                ++refusals;
                exact += l.message == refusal && l.function == "HSDIClient_OpenNamedSocket";
            }
        }
        EXPECT_EQ(1, refusals);
        EXPECT_EQ(1, exact) << refusal;
        EXPECT_EQ(1, countWith(lines, "Failed to connect to HSD: -9091"));
        ASSERT_TRUE(other->waitServed(1)) << "the other listener saw no connection end";
        const std::vector<Received> got = other->received();
        ASSERT_EQ(1u, got.size());
        EXPECT_EQ("", got[0].raw);
    }

    std::string path, otherPath;
    std::unique_ptr<FakeDaemon> other;
};

// A second name at the daemon's path for the other service's socket (a hard
// link, which any local user may make where the kernel allows links to
// files of others): a socket owned by root, whose listener runs as root.
TEST_F(ReachedSocket, SecondNameForAnotherListenerIsRefused)
{
    unlink(path.c_str());
    ASSERT_EQ(0, link(otherPath.c_str(), path.c_str()));

    std::vector<LogLine> lines;
    EXPECT_EQ(VPL_ERR_ACCES, login(&lines));
    expectRefusedBeforeWriting(lines);
}

// The daemon's socket is at the path when the client looks; before the
// connect it is gone and a link to the other service's socket is in its
// place. A daemon that binds the path again in that moment is answered as
// usual.
TEST_F(ReachedSocket, SwapBetweenLookAndConnect)
{
    struct Row {
        const char* name;
        Swap swap;
    } rows[] = {
        {"symbolic link to the other socket", Swap::SymbolicLinkToOther},
        {"hard link to the other socket", Swap::HardLinkToOther},
        {"the daemon binds the path again", Swap::DaemonBindsAgain},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        other->clearReceived();
        std::unique_ptr<FakeDaemon> daemon = FakeDaemon::named(path, loginAnswer);
        ASSERT_TRUE(daemon);
        std::vector<LogLine> lines;
        {
            SwapHook hook(row.swap);
            const int rv = login(&lines);
            if (row.swap == Swap::DaemonBindsAgain) {
                EXPECT_EQ(0, rv);
                ASSERT_TRUE(g_restarted->waitServed(1));
                ASSERT_EQ(1u, g_restarted->received().size());
                EXPECT_EQ("Login", g_restarted->received()[0].method);
                EXPECT_EQ(0, countWith(lines, "Refusing"));
                EXPECT_TRUE(other->received().empty());
            } else {
                EXPECT_EQ(VPL_ERR_ACCES, rv);
                expectRefusedBeforeWriting(lines);
            }
        }
        // The first daemon's socket was removed before the connect.
        EXPECT_TRUE(daemon->received().empty());
        daemon.reset();
        unlink(path.c_str());
    }
}

// A second name elsewhere for the daemon's own socket changes nothing: the
// listener reached is still the one bound at the path.
TEST_F(ReachedSocket, DaemonSocketWithAnotherNameElsewhereIsAnswered)
{
    std::unique_ptr<FakeDaemon> daemon = FakeDaemon::named(path, loginAnswer);
    ASSERT_TRUE(daemon);
    const std::string alias = path + ".alias";
    ASSERT_EQ(0, link(path.c_str(), alias.c_str()));

    std::vector<LogLine> lines;
    EXPECT_EQ(0, login(&lines));
    EXPECT_EQ(0, countWith(lines, "Refusing"));
    ASSERT_TRUE(daemon->waitServed(1));
    EXPECT_EQ("Login", daemon->received()[0].method);
    EXPECT_TRUE(other->received().empty());
    unlink(alias.c_str());
}
