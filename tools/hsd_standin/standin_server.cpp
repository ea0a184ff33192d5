#include "standin_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include <google/protobuf/io/coded_stream.h>

#include "rpc.pb.h"
#include "testsupport/wire.h"
#include "vpl_named_socket.h"

using testsupport::frame;
using testsupport::varint;

namespace standin {

namespace {

// Limits of the RPC channel: frames of 2^31 bytes or more are refused at
// their length, messages over 64 MiB and nesting deeper than 64 do not parse.
const uint32_t kMaxFrameLength = 0x7fffffffu;
const uint32_t kMaxMessageBytes = 64u << 20;
const int kMaxNestingDepth = 64;

enum class Read { Ok, End, Error };  // End: the peer closed, or bytes that are no frame

// Buffered reader of one connection that records every byte it hands out.
class Conn {
public:
    // Reads from fd without owning it; serve closes the descriptor. With record set, every byte
    // handed out is appended to rec.raw, including the handshake byte and the frame length bytes.
    Conn(int fd, Received& rec, bool record) : fd_(fd), rec_(rec), record_(record) {}

    // Refills the 4096-byte buffer only when it is used up, and retries a read interrupted by a
    // signal. A read of 0 bytes means the peer closed (End). A read of -1, including the EAGAIN
    // that serve's receive time-out produces, gives Error.
    Read readByte(unsigned char* out)
    {
        if (pos_ == len_) {
            ssize_t n;
            do {
                n = ::read(fd_, buf_, sizeof(buf_));
            } while (n < 0 && errno == EINTR);
            if (n <= 0) {
                return n == 0 ? Read::End : Read::Error;
            }
            pos_ = 0;
            len_ = static_cast<size_t>(n);
        }
        *out = static_cast<unsigned char>(buf_[pos_++]);
        if (record_) {
            rec_.raw.push_back(static_cast<char>(*out));
        }
        return Read::Ok;
    }

    // A varint length (at most ten bytes, its low 32 bits count), then that
    // many bytes. A frame beyond the message limit is read to its end (or
    // the peer's) and dropped.
    Read readFrame(std::string* bytes)
    {
        uint32_t size = 0;
        unsigned char b = 0x80;
        // Example: bytes 0x96 0x01 give 0x16 | (0x01 << 7) = 150, and the loop stops at 0x01,
        // whose high bit is clear. Bytes past the fifth are consumed but ignored, so only the low
        // 32 bits of the value remain.
        for (int i = 0; i < 10 && (b & 0x80); ++i) {
            const Read r = readByte(&b);
            if (r != Read::Ok) {
                return r;
            }
            if (i < 5) {
                size |= static_cast<uint32_t>(b & 0x7f) << (7 * i);
            }
        }
        // A tenth byte that still has its continuation bit set, or a length of 2^31 or more, ends
        // the connection without reading anything further.
        if ((b & 0x80) || size > kMaxFrameLength) {
            return Read::End;
        }
        bytes->clear();
        // Example: a 65 MiB frame exceeds 64 MiB, so its bytes are still read (keeping the stream
        // in step and in rec.raw) but not kept, and End is returned.
        const bool keep = size <= kMaxMessageBytes;
        for (uint32_t i = 0; i < size; ++i) {
            const Read r = readByte(&b);
            if (r != Read::Ok) {
                return r;
            }
            if (keep) {
                bytes->push_back(static_cast<char>(b));
            }
        }
        return keep ? Read::Ok : Read::End;
    }

private:
    int fd_;
    Received& rec_;
    bool record_;
    char buf_[4096];
    size_t pos_ = 0;
    size_t len_ = 0;
};

// Loops because send may take only part of the buffer. MSG_NOSIGNAL makes a closed peer give an
// error instead of SIGPIPE. Any error, including the EAGAIN of a send time-out, or a send of 0
// bytes, returns false.
bool sendAll(int fd, const std::string& bytes)
{
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = send(fd, p, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Sends the bytes one at a time, waiting `ms` milliseconds before each;
// false when the peer has gone. A send of one byte finds room unless the
// peer has long stopped reading, so the connection's send time-out never
// cuts a long trickle; a peer that has left ends it at a following byte.
bool trickle(int fd, const std::string& bytes, int ms)
{
    for (char byte : bytes) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        if (!sendAll(fd, std::string(1, byte))) {
            return false;
        }
    }
    return true;
}

// Holds a connection without a word until the peer closes it (or the
// connection fails); whatever the peer still sends is read and dropped.
void waitForPeerToLeave(int fd)
{
    char buf[256];
    for (;;) {
        // Waits without a limit: the socket's receive time-out bounds recv but not poll. A recv
        // failing with EAGAIN or EINTR goes back to poll.
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        const ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            return;
        }
    }
}

}  // namespace

// closeOnAccept and record are copied into atomics, so the setters can change them while
// connection threads run; the other options stay fixed.
Server::Server(Responder responder, Reporter reporter, ServerOptions options)
    : responder_(std::move(responder)),
      reporter_(std::move(reporter)),
      options_(options),
      closeOnAccept_(options.closeOnAccept),
      record_(options.record)
{
}

// Detached threads are not tracked, so the Server must outlive them.
Server::~Server()
{
    joinConnections();
}

// The wake descriptor is polled last, after one entry per listener, so fds[i] matches
// listeners[i]. It only breaks the wait; the loop ends when stopping() returns true. poll ignores
// a negative wakeFd.
void Server::run(const std::vector<Listener>& listeners, int wakeFd,
                 const std::function<bool()>& stopping)
{
    std::vector<struct pollfd> fds;
    for (const Listener& l : listeners) {
        fds.push_back({l.fd, POLLIN, 0});
    }
    fds.push_back({wakeFd, POLLIN, 0});
    while (!stopping()) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            continue;  // EINTR: the loop condition looks again
        }
        for (size_t i = 0; i < listeners.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) {
                continue;
            }
            const int fd = accept4(listeners[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            const bool tcp = listeners[i].tcp;
            // Inline serves the connection before the next accept, so connections are handled
            // strictly in turn. Joined keeps the thread for joinConnections. Detached leaves the
            // thread untracked.
            switch (options_.threads) {
            case ServerOptions::Threads::Inline: serve(fd, tcp); break;
            case ServerOptions::Threads::Joined:
                connections_.emplace_back([this, fd, tcp] { serve(fd, tcp); });
                break;
            case ServerOptions::Threads::Detached:
                std::thread([this, fd, tcp] { serve(fd, tcp); }).detach();
                break;
            }
        }
    }
}

void Server::serve(int fd, bool tcp)
{
    Received rec;
    // Read once, so that a setRecording call during the connection does not split its record.
    const bool record = record_;
    auto report = [this](const std::string& line) {
        if (reporter_) {
            reporter_(line);
        }
    };
    Conn conn(fd, rec, record);
    // Every exit passes through finish. received_ is appended before served_ is incremented, so
    // once waitServed sees a count, the matching records are visible to received().
    auto finish = [&](bool drain) {
        // A recording server keeps whatever else the client sends until it
        // closes, so that a test sees every byte.
        unsigned char b;
        while (drain && record && conn.readByte(&b) == Read::Ok) {
        }
        close(fd);
        if (record) {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back(rec);
        }
        ++served_;
    };
    // Read for each connection, so a toggle affects only connections served afterwards.
    if (closeOnAccept_) {
        finish(false);
        return;
    }
    if (options_.ioTimeoutMs > 0) {
        struct timeval tv;
        // Example: 1500 ms gives tv_sec 1 and tv_usec 500000. The limit bounds each read and each
        // send, not the whole connection.
        tv.tv_sec = options_.ioTimeoutMs / 1000;
        tv.tv_usec = (options_.ioTimeoutMs % 1000) * 1000;
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    }

    if (tcp) {
        unsigned char hello = 0;
        // Any first byte other than 0x01, or none at all, fails the handshake; a byte that was
        // read still lands in rec.raw.
        const Read r = conn.readByte(&hello);
        rec.handshake = r == Read::Ok && hello == 0x01;
        if (!rec.handshake) {
            report(r == Read::Ok ? "bad tcp connection without the handshake byte 0x01"
                                 : "bad tcp connection closed before the handshake byte");
            finish(true);
            return;
        }
    }

    std::string bytes;
    const Read header = conn.readFrame(&bytes);
    RpcRequestHeader parsed;
    // A frame that is read in full but does not parse (a required field missing, or bytes left
    // over) gets the "no readable request header" line.
    if (header == Read::Ok && parseFrame(bytes, parsed)) {
        rec.gotHeader = true;
        rec.method = parsed.methodname();
    } else {
        report(header == Read::Error ? "bad connection: read error or silence before a complete "
                                       "request header"
                                     : "bad connection: no readable request header");
        finish(true);
        return;
    }
    if (conn.readFrame(&rec.request) != Read::Ok) {
        report("bad " + quote(rec.method) + ": no readable request after the header");
        finish(true);
        return;
    }
    rec.gotRequest = true;

    // Without a responder, the default Reply is used: an OK status followed by its response.
    const Answer answer = responder_ ? responder_(rec) : answerOf(Reply());
    // The delay comes before the close and hang choices as well, so a delayed close is possible.
    if (answer.delayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
    }
    // close is checked before hang, and both before any send; finish(false) skips the drain.
    if (answer.close) {
        finish(false);
        return;
    }
    if (answer.hang) {
        waitForPeerToLeave(fd);
        report("hang " + rec.method + " ended: the peer closed the connection");
        finish(false);
        return;
    }
    // Only TCP sockets take this option, so a trickle on the named socket is sent without it.
    if (answer.trickleMs > 0 && tcp) {
        // Each byte in a segment of its own, not held back for the last
        // one's acknowledgement.
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    }
    const bool sent = answer.trickleMs > 0 ? trickle(fd, answer.bytes, answer.trickleMs)
                                           : sendAll(fd, answer.bytes);
    // An Answer with no bytes is never reported, even when the peer has gone.
    if (!answer.bytes.empty() && !sent) {
        report("bad " + quote(rec.method) + ": the peer went away before the reply was sent");
    }
    finish(true);
}

// Returns a copy taken under the mutex, so the caller may keep it while connections still append.
std::vector<Received> Server::received()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void Server::clearReceived()
{
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
    served_ = 0;
}

// Polls the atomic counter every 2 ms until count is reached or timeoutMs has passed.
bool Server::waitServed(size_t count, int timeoutMs)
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

// Only Joined connections are in connections_. The list is emptied, so a second call, such as the
// destructor's after FakeDaemon's own, joins nothing.
void Server::joinConnections()
{
    for (std::thread& t : connections_) {
        t.join();
    }
    connections_.clear();
}

// With port 0 the kernel chooses a free port and getsockname reads it back. The backlog is 64
// pending connections.
int listenLoopback(int port, int* boundPort)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof(addr);
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<struct sockaddr*>(&addr), &len) != 0) {
        // errno is saved across close, so the caller sees the cause from bind, listen or
        // getsockname.
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    *boundPort = ntohs(addr.sin_port);
    return fd;
}

// Example: the text a"b followed by a newline becomes "a\"b\x0a", quotes included. Bytes from 0x80
// up pass through unchanged.
std::string quote(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            snprintf(buf, sizeof(buf), "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

bool parseFrame(const std::string& bytes, google::protobuf::Message& message)
{
    google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()),
                                              static_cast<int>(bytes.size()));
    in.SetRecursionLimit(kMaxNestingDepth);
    // ConsumedEntireMessage fails when parsing stopped at an end-group tag rather than at the end
    // of the bytes.
    return message.ParseFromCodedStream(&in) && in.ConsumedEntireMessage();
}

// Writes the protobuf tags for field 1 (varint), field 2 (length-delimited) and field 3 (varint),
// each only when given. appStatus is sign-extended to 64 bits, as protobuf does for int32, so -1
// takes ten bytes.
std::string encodeStatus(std::optional<int64_t> status, std::optional<int32_t> appStatus,
                         const std::optional<std::string>& detail)
{
    std::string out;
    if (status) {
        out += '\x08' + varint(static_cast<uint64_t>(*status));
    }
    if (detail) {
        out += '\x12' + frame(*detail);
    }
    if (appStatus) {
        out += '\x18' + varint(static_cast<uint64_t>(static_cast<int64_t>(*appStatus)));
    }
    return out;
}

// closeAtOnce gives an Answer with no bytes and close set, ignoring every other field.
Answer answerOf(const Reply& reply)
{
    Answer a;
    if (reply.closeAtOnce) {
        a.close = true;
        return a;
    }
    a.bytes = frame(encodeStatus(
        reply.status, reply.hasAppStatus ? std::optional<int32_t>(reply.appStatus) : std::nullopt,
        reply.errorDetail.empty() ? std::nullopt : std::optional<std::string>(reply.errorDetail)));
    // appStatus is compared even when hasAppStatus is false, where it is 0 by default. Example:
    // status 0 with appStatus -14118 sends only the status frame.
    if (reply.sendResponse && reply.status == 0 && reply.appStatus >= 0) {
        a.bytes += frame(reply.response);
    }
    return a;
}

namespace {

Responder fromHandler(Handler handler)
{
    return [handler](const Received& r) { return answerOf(handler ? handler(r) : Reply()); };
}

// ioTimeoutMs keeps its 10000 ms default. Recording is on from the start, so a test sees every
// connection.
ServerOptions testOptions(bool threaded)
{
    ServerOptions o;
    o.threads = threaded ? ServerOptions::Threads::Joined : ServerOptions::Threads::Inline;
    o.record = true;
    return o;
}

}  // namespace

std::unique_ptr<FakeDaemon> FakeDaemon::named(const std::string& path, Handler handler,
                                              bool threaded)
{
    return namedResponder(path, fromHandler(std::move(handler)), threaded);
}

std::unique_ptr<FakeDaemon> FakeDaemon::namedResponder(const std::string& path, Responder responder,
                                                       bool threaded)
{
    VPLNamedSocket_t named;
    if (VPLNamedSocket_OpenAndActivate(&named, path.c_str()) != 0) {
        VPLNamedSocket_Close(&named);
        return nullptr;
    }
    return std::unique_ptr<FakeDaemon>(
        new FakeDaemon(VPLNamedSocket_GetFd(&named), false, path, std::move(responder), threaded));
}

std::unique_ptr<FakeDaemon> FakeDaemon::tcp(Handler handler, bool threaded)
{
    return tcpResponder(fromHandler(std::move(handler)), threaded);
}

std::unique_ptr<FakeDaemon> FakeDaemon::tcpResponder(Responder responder, bool threaded)
{
    int port = 0;
    // Port 0 lets the kernel pick; the chosen port is stored for port().
    const int fd = listenLoopback(0, &port);
    if (fd < 0) {
        return nullptr;
    }
    std::unique_ptr<FakeDaemon> d(new FakeDaemon(fd, true, "", std::move(responder), threaded));
    d->port_ = static_cast<uint16_t>(port);
    return d;
}

FakeDaemon::FakeDaemon(int listenFd, bool tcp, const std::string& path, Responder responder,
                       bool threaded)
    : server_(std::move(responder), nullptr, testOptions(threaded)),
      listenFd_(listenFd),
      tcp_(tcp),
      path_(path)
{
    // If the pipe cannot be made, both ends stay -1. poll then ignores the wake entry, and the
    // later closes of -1 simply fail.
    if (pipe2(wake_, O_CLOEXEC) != 0) {
        wake_[0] = wake_[1] = -1;
    }
    thread_ = std::thread([this] {
        server_.run({{listenFd_, tcp_}}, wake_[0], [this] { return stopping_.load(); });
    });
}

FakeDaemon::~FakeDaemon()
{
    // stopping_ is set before the wake byte, so the loop, once woken, sees the flag and returns.
    stopping_ = true;
    if (write(wake_[1], "x", 1) < 0) {
        // The pipe always has room for the one byte.
    }
    // The listening socket is closed only after the loop has returned, so poll never waits on a
    // closed descriptor. Connection threads are joined next, and the socket file is removed last.
    thread_.join();
    close(listenFd_);
    close(wake_[0]);
    close(wake_[1]);
    server_.joinConnections();
    if (!path_.empty()) {
        unlink(path_.c_str());
    }
}

}  // namespace standin
