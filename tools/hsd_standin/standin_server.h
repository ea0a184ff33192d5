// The serving loop of the hsd stand-in, shared by the stand-in program and
// the client library's tests: it listens on the daemon's named socket and,
// where asked, on a loopback TCP port (whose connections start with the
// handshake byte 0x01), serves each connection (one request, one reply) on
// a thread of its own or in turn, and leaves the answer to a responder:
// the stand-in's scripted service (standin_scripted.h), or a test's own.
//
// A connection: [0x01 on TCP] header frame (RpcRequestHeader), request
// frame; then the reply's frames (at once, or a byte at a time), or nothing
// (close, or hold the connection until the peer leaves). Input that ends a connection early is reported
// with one line to the server's reporter (the stand-in's journal).

#ifndef HSD_STANDIN_SERVER_H
#define HSD_STANDIN_SERVER_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <google/protobuf/message.h>

namespace standin {

// What one connection carried.
struct Received {
    std::string raw;         // every byte read, in order
    bool handshake = false;  // a 0x01 byte came first (TCP)
    bool gotHeader = false;
    std::string method;  // methodName of the request header
    bool gotRequest = false;
    std::string request;  // the request frame's bytes
};

// What goes back on a connection.
struct Answer {
    std::string bytes;   // the reply's frames, sent as they are
    bool close = false;  // send nothing, close
    bool hang = false;   // send nothing, hold until the peer leaves
    int delayMs = 0;     // wait this long first
    int trickleMs = 0;   // send the bytes one at a time, this long before each
};

// Called once a connection's request is in (gotRequest).
typedef std::function<Answer(const Received&)> Responder;
// Receives one line for each connection that bad input or a vanished peer
// ended, and for the end of a held connection.
typedef std::function<void(const std::string&)> Reporter;

struct ServerOptions {
    int ioTimeoutMs = 10000;  // a connection silent this long is dropped
    enum class Threads { Inline, Joined, Detached };
    Threads threads = Threads::Detached;
    bool record = false;         // keep each connection's Received
    bool closeOnAccept = false;  // close at once, reading nothing
};

class Server {
public:
    Server(Responder responder, Reporter reporter, ServerOptions options);
    ~Server();

    struct Listener {
        int fd;
        bool tcp;
    };
    // Accepts on the listeners until `stopping` says so; `wakeFd` becomes
    // readable to end a wait.
    void run(const std::vector<Listener>& listeners, int wakeFd,
             const std::function<bool()>& stopping);
    // Serves one accepted connection and closes it.
    void serve(int fd, bool tcp);

    void setCloseOnAccept(bool on) { closeOnAccept_ = on; }
    void setRecording(bool on) { record_ = on; }
    std::vector<Received> received();
    void clearReceived();
    // Waits until count connections have been served completely.
    bool waitServed(size_t count, int timeoutMs);
    // Joins the connection threads (Threads::Joined).
    void joinConnections();

private:
    Responder responder_;
    Reporter reporter_;
    ServerOptions options_;
    std::atomic<bool> closeOnAccept_;
    std::atomic<bool> record_;
    std::atomic<size_t> served_{0};
    std::mutex mutex_;
    std::vector<Received> received_;
    std::vector<std::thread> connections_;
};

// Listens on 127.0.0.1 at `port` (0: any free port); the port taken goes
// to *boundPort. -1 when that fails (errno tells why).
int listenLoopback(int port, int* boundPort);

// The text in double quotes, with quotes, backslashes and control bytes
// escaped: how the journal shows names and values.
std::string quote(const std::string& text);

// Parses a frame's bytes into `message` as the RPC channel does: complete
// (every required field), at most 64 levels of nesting, all bytes used.
bool parseFrame(const std::string& bytes, google::protobuf::Message& message);

// RpcStatus encoded by hand, so that a status number that the enumeration
// lacks can be sent, or the required status left out.
std::string encodeStatus(std::optional<int64_t> status, std::optional<int32_t> appStatus,
                         const std::optional<std::string>& detail);

// An answer given by its fields, as the daemon sends it: the status frame,
// then the response frame when due.
struct Reply {
    bool closeAtOnce = false;  // close after reading the request, no reply
    int status = 0;            // RpcStatus.status
    bool hasAppStatus = false;
    int appStatus = 0;
    std::string errorDetail;   // sent when not empty
    bool sendResponse = true;  // send the response frame after the status
    std::string response;      // encoded response message
};
typedef std::function<Reply(const Received&)> Handler;

// The reply's frames: a response follows only an OK status whose
// application status is not negative.
Answer answerOf(const Reply& reply);

// A stand-in running in the calling process, for tests: listens on a
// named socket or a loopback port, serves on a thread of its own, answers
// through a handler or a responder and records what each connection
// carried. Stopped (its socket file removed) when it ends.
class FakeDaemon {
public:
    // Listens on a named socket at path (a stale socket file there is
    // replaced). With threaded, each connection is served on a thread of
    // its own; otherwise one after the other. Null when it cannot listen.
    static std::unique_ptr<FakeDaemon> named(const std::string& path, Handler handler,
                                             bool threaded = false);
    // The same, answering through a responder (e.g. the scripted stand-in's).
    static std::unique_ptr<FakeDaemon> namedResponder(const std::string& path, Responder responder,
                                                      bool threaded = false);
    // Listens on 127.0.0.1 at a free port.
    static std::unique_ptr<FakeDaemon> tcp(Handler handler, bool threaded = false);
    static std::unique_ptr<FakeDaemon> tcpResponder(Responder responder, bool threaded = false);
    ~FakeDaemon();

    uint16_t port() const { return port_; }
    void setRecording(bool on) { server_.setRecording(on); }
    void setCloseOnAccept(bool on) { server_.setCloseOnAccept(on); }
    std::vector<Received> received() { return server_.received(); }
    void clearReceived() { server_.clearReceived(); }
    bool waitServed(size_t count, int timeoutMs = 10000)
    {
        return server_.waitServed(count, timeoutMs);
    }

private:
    FakeDaemon(int listenFd, bool tcp, const std::string& path, Responder responder, bool threaded);

    Server server_;
    int listenFd_;
    bool tcp_;
    std::string path_;
    uint16_t port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace standin

#endif
