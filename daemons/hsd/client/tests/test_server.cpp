/*
 * Runs a throwaway stream server that accepts connections on a Unix socket or a loopback TCP port.
 * For each connection it reads at most one length-prefixed request header and one request body,
 * asks the handler for a Reply, and writes back the encoded status and an optional response. A
 * background accept thread polls the listening socket and serves each connection inline or on its
 * own worker thread. serve fills a Received record through a Conn reader that copies every
 * consumed byte into Received.raw. Finished records are appended under mutex_, and served_ counts
 * completed connections so tests can wait on them with waitServed.
 */
#include "test_server.h"

#include "rpc.pb.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace hsditest {

namespace {

// Buffered reader of one connection that records every byte it hands out.
struct Conn {
    Conn(int fd_, Received& rec_) : fd(fd_), rec(rec_) {}

    int fd;
    Received& rec;
    char buf[4096];
    // pos indexes the next unread byte in buf and len is how many bytes the last read filled; pos
    // == len means the buffer is drained and the next readByte must read again.
    size_t pos = 0;
    size_t len = 0;

    // Refills buf with a single read only when drained, retrying on EINTR; end of stream or a read
    // error returns false and leaves *out untouched. Each byte handed out is appended to rec.raw,
    // so raw holds what was consumed rather than everything buffered.
    bool readByte(unsigned char* out)
    {
        if (pos == len) {
            ssize_t n;
            do {
                n = ::read(fd, buf, sizeof(buf));
            } while (n < 0 && errno == EINTR);
            if (n <= 0) {
                return false;
            }
            pos = 0;
            len = static_cast<size_t>(n);
        }
        *out = static_cast<unsigned char>(buf[pos++]);
        rec.raw.push_back(static_cast<char>(*out));
        return true;
    }

    // Reads a base-128 varint length, low seven bits first with the high bit meaning more follows,
    // then exactly that many bytes. At most five length bytes are read, so a fifth byte that still
    // has the continuation bit returns false. Example: 0xac 0x02 gives 44 | (2 << 7) = 300. A
    // stream ending mid-frame returns false with *bytes partly filled.
    bool readFrame(std::string* bytes)
    {
        uint32_t size = 0;
        for (int shift = 0; shift < 35; shift += 7) {
            unsigned char b;
            if (!readByte(&b)) {
                return false;
            }
            size |= static_cast<uint32_t>(b & 0x7f) << shift;
            if ((b & 0x80) == 0) {
                bytes->clear();
                for (uint32_t i = 0; i < size; ++i) {
                    if (!readByte(&b)) {
                        return false;
                    }
                    bytes->push_back(static_cast<char>(b));
                }
                return true;
            }
        }
        return false;
    }
};

// Loops until all of data is sent, retrying on EINTR. Any other error or a zero-byte send gives up
// quietly and leaves the rest unsent. MSG_NOSIGNAL stops a peer that has already closed from
// raising SIGPIPE in the test process.
void writeAll(int fd, const std::string& data)
{
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        off += static_cast<size_t>(n);
    }
}

}  // namespace

// Writes the length seven bits per byte, setting the continuation bit on every byte but the last,
// then appends the payload. Example: a 300-byte payload gets the prefix 0xac 0x02. The do-while
// always writes at least one byte, so an empty payload becomes the single byte 0x00.
std::string frame(const std::string& bytes)
{
    std::string out;
    uint32_t len = static_cast<uint32_t>(bytes.size());
    do {
        unsigned char b = len & 0x7f;
        len >>= 7;
        if (len != 0) {
            b |= 0x80;
        }
        out.push_back(static_cast<char>(b));
    } while (len != 0);
    return out + bytes;
}

// appStatus and errorDetail are set only when requested, so unset fields stay absent from the
// encoded status header.
std::string encodeReply(const Reply& reply)
{
    RpcStatus status;
    status.set_status(static_cast<RpcStatus::Status>(reply.status));
    if (reply.hasAppStatus) {
        status.set_appstatus(reply.appStatus);
    }
    if (!reply.errorDetail.empty()) {
        status.set_errordetail(reply.errorDetail);
    }
    std::string out = frame(status.SerializeAsString());
    // As the daemon does: a response follows only an OK status whose
    // application status is not negative.
    if (reply.sendResponse && reply.status == 0 && reply.appStatus >= 0) {
        out += frame(reply.response);
    }
    return out;
}

// Returns nullptr if socket, bind or listen fails. The path is cut to fit sun_path, and any
// existing file at it is unlinked first so bind can create the socket there.
TestServer* TestServer::named(const std::string& path, Handler handler, bool threaded)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return nullptr;
    }
    sockaddr_un sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sun_family = AF_UNIX;
    std::strncpy(sa.sun_path, path.c_str(), sizeof(sa.sun_path) - 1);
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return nullptr;
    }
    return new TestServer(fd, false, std::move(handler), path, threaded);
}

// Binds port 0 so the kernel picks a free loopback port, then reads the chosen port back with
// getsockname.
TestServer* TestServer::tcp(Handler handler, bool threaded)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return nullptr;
    }
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = 0;
    socklen_t len = sizeof(sa);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        ::close(fd);
        return nullptr;
    }
    TestServer* server = new TestServer(fd, true, std::move(handler), "", threaded);
    server->port_ = ntohs(sa.sin_port);
    return server;
}

TestServer::TestServer(int listenFd, bool tcp, Handler handler, const std::string& path,
                       bool threaded)
    : listenFd_(listenFd), tcp_(tcp), handler_(std::move(handler)), path_(path),
      threaded_(threaded)
{
    // The accept thread starts as soon as construction runs, so every member it reads must already
    // be set in the initializer list above.
    acceptThread_ = std::thread(&TestServer::acceptLoop, this);
}

// Order matters. Setting stopping_ and shutting down the listener makes the accept loop exit
// within one poll period. That thread is joined before workers_ is walked, because only it appends
// to workers_. Workers are joined last, so every connection finishes before the object is gone.
TestServer::~TestServer()
{
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    acceptThread_.join();
    ::close(listenFd_);
    for (std::thread& t : workers_) {
        t.join();
    }
    if (!path_.empty()) {
        ::unlink(path_.c_str());
    }
}

// Polls with a 50 ms timeout instead of blocking in accept, so stopping_ is rechecked regularly.
// In unthreaded mode serve runs on this thread, so the next connection waits until the previous
// client closes.
void TestServer::acceptLoop()
{
    while (!stopping_) {
        pollfd p = {listenFd_, POLLIN, 0};
        int n = ::poll(&p, 1, 50);
        if (n <= 0 || stopping_) {
            continue;
        }
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        if (threaded_) {
            workers_.emplace_back(&TestServer::serve, this, fd);
        } else {
            serve(fd);
        }
    }
}

// With closeOnAccept_ set, nothing is read, yet an empty Received is still recorded and served_
// still counts the connection.
void TestServer::serve(int fd)
{
    Received rec;
    if (!closeOnAccept_) {
        Conn conn(fd, rec);
        bool ok = true;
        // In TCP mode the first byte must be the 0x01 handshake; a different byte is only
        // recorded, while no byte at all stops the frame reads.
        if (tcp_) {
            unsigned char b;
            ok = conn.readByte(&b);
            rec.handshake = ok && b == 0x01;
        }
        std::string bytes;
        // A header that fails to parse does not stop the request frame from being read, so
        // gotRequest can be true while gotHeader is false.
        if (ok && conn.readFrame(&bytes)) {
            RpcRequestHeader header;
            if (header.ParseFromString(bytes)) {
                rec.gotHeader = true;
                rec.method = header.methodname();
            }
            if (conn.readFrame(&rec.request)) {
                rec.gotRequest = true;
            }
        }
        Reply reply;
        // The handler runs only after both frames arrive; with no handler, a default Reply is
        // sent, which is status 0 followed by an empty response frame (the single byte 0x00).
        if (rec.gotRequest) {
            reply = handler_ ? handler_(rec) : Reply();
            if (!reply.closeAtOnce) {
                writeAll(fd, encodeReply(reply));
            }
        }
        // Record whatever else the client sends until it closes.
        unsigned char b;
        // closeAtOnce skips this drain, so the socket closes right after the request is read.
        while (!reply.closeAtOnce && conn.readByte(&b)) {
        }
    }
    ::close(fd);
    if (recording_) {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(rec);
    }
    // served_ rises only after the record is stored, so once waitServed succeeds, received()
    // already holds that connection.
    ++served_;
}

// Returns a copy taken under the lock, so later appends by workers do not change what the caller
// holds.
std::vector<Received> TestServer::received()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

// Also zeroes served_, so later waitServed counts start from here; a connection still in progress
// counts once it ends.
void TestServer::clearReceived()
{
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
    served_ = 0;
}

// Checks served_ every 2 ms until it reaches count or the time runs out. A timeoutMs of zero or
// less returns false without checking even once.
bool TestServer::waitServed(size_t count, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (served_ >= count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

}  // namespace hsditest
