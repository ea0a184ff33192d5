// A minimal daemon for the client library's tests and benchmark: listens on
// a named socket or a loopback TCP port, serves each connection on its own
// thread, answers one request per connection as a handler decides and
// records what each connection carried.

#ifndef HSDI_TEST_SERVER_H
#define HSDI_TEST_SERVER_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hsditest {

// What the server answers to one request.
struct Reply {
    bool closeAtOnce = false;      // close after reading the request, no reply
    int status = 0;                // RpcStatus.status
    bool hasAppStatus = false;
    int appStatus = 0;
    std::string errorDetail;       // sent when not empty
    bool sendResponse = true;      // send the response frame after the status
    std::string response;          // encoded response message
};

// What one connection carried.
struct Received {
    std::string raw;               // every byte, in order
    bool handshake = false;        // a 0x01 byte came first (TCP mode)
    bool gotHeader = false;
    std::string method;            // methodName of the request header
    bool gotRequest = false;
    std::string request;           // encoded request message
};

typedef std::function<Reply(const Received&)> Handler;

class TestServer {
public:
    // Listens on a named socket at path (a stale file there is replaced).
    // With threaded, each connection is served on a thread of its own;
    // otherwise one after the other.
    static TestServer* named(const std::string& path, Handler handler, bool threaded = false);
    // Listens on 127.0.0.1 at a free port; every connection starts with the
    // handshake byte.
    static TestServer* tcp(Handler handler, bool threaded = false);
    ~TestServer();

    // Keep what each connection carried (on by default).
    void setRecording(bool on) { recording_ = on; }
    // Close each connection as soon as it is accepted, reading nothing.
    void setCloseOnAccept(bool on) { closeOnAccept_ = on; }

    uint16_t port() const { return port_; }  // host order (TCP only)
    std::vector<Received> received();
    void clearReceived();
    // Waits until count connections have been served completely.
    bool waitServed(size_t count, int timeoutMs = 10000);

private:
    TestServer(int listenFd, bool tcp, Handler handler, const std::string& path, bool threaded);
    void acceptLoop();
    void serve(int fd);

    int listenFd_;
    bool tcp_;
    Handler handler_;
    std::string path_;
    uint16_t port_ = 0;
    bool threaded_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> closeOnAccept_{false};
    std::atomic<bool> recording_{true};
    std::atomic<size_t> served_{0};
    std::mutex mutex_;
    std::vector<Received> received_;
    std::vector<std::thread> workers_;
    std::thread acceptThread_;
};

// Encodes the reply frames (status header, then the response when due).
std::string encodeReply(const Reply& reply);
// Frames a message's encoding: varint length, then the bytes.
std::string frame(const std::string& bytes);

}  // namespace hsditest

#endif
