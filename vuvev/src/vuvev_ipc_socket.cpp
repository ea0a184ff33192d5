// IPC sockets over the system's TCP, UDP and local stream sockets.
//
// Every call traces an entry line (level 6) and, on failure, one line naming
// the failure (level 1; level 2 for the three "named socket" warnings of a
// local connect), all in trace group 0, subgroup 6. Failures never go
// through the platform report hook.

#include "vpl_ipc_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "vpl_error.h"
#include "vpl_th.h"
#include "vpl_trace.h"

namespace {

const int kLevelError = TRACE_ERROR;
const int kLevelWarning = TRACE_WARN;
const int kLevelEntry = TRACE_FN3;  // entry and delay lines

#define IPC_TRACE(level, fn, ...) \
    VPLTrace_TraceEx((level), __FILE__, __LINE__, (fn), 1, TRACE_VPL, VPL_SG_SOCKET, __VA_ARGS__)

const char* textOf(const char* s)
{
    return s ? s : "(null)";
}

// Adds O_NONBLOCK to a descriptor, tracing the failing step.
bool setNonBlocking(int fd, const char* fn)
{
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) {
        IPC_TRACE(kLevelError, fn, "fcntl F_GETFL failed: %s", strerror(errno));
        return false;
    }
    if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        IPC_TRACE(kLevelError, fn, "fcntl F_SETFL failed: %s", strerror(errno));
        return false;
    }
    return true;
}

// Fills a local socket address. A path that does not fit sun_path with its
// terminating zero is refused (ENAMETOOLONG) rather than cut short, since a
// shortened path would name a different socket.
bool makeLocalAddress(const char* path, struct sockaddr_un* sa)
{
    memset(sa, 0, sizeof(*sa));
    sa->sun_family = AF_UNIX;
    size_t len = strlen(path);
    if (len >= sizeof(sa->sun_path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(sa->sun_path, path, len);
    return true;
}

// Fills an IPv4 address for the call fn; a null address means every local
// address. 0, or `failure` (traced) when the text is no IPv4 address.
int makeInetAddress(const char* address, uint16_t port, struct sockaddr_in* sa, int failure,
                    const char* fn)
{
    memset(sa, 0, sizeof(*sa));
    sa->sin_family = AF_INET;
    sa->sin_port = htons(port);
    if (address == NULL) {
        sa->sin_addr.s_addr = htonl(INADDR_ANY);
        return 0;
    }
    if (inet_pton(AF_INET, address, &sa->sin_addr) != 1) {
        IPC_TRACE(kLevelError, fn, "inet_pton failed: %s", strerror(errno));
        return failure;
    }
    return 0;
}

// The checks that send-to and receive-from share, then the datagram peer's
// address: 0, IPC_ERR_INVALID for a missing argument, or `failure` when the
// address is no IPv4 address.
int udpPeerAddress(const IPCSocket_t* sock, const char* address, uint16_t port, const void* buffer,
                   bool lengthValid, struct sockaddr_in* sa, int failure, const char* fn)
{
    if (sock == NULL || sock->type != IPC_SOCKET_UDP || address == NULL || buffer == NULL ||
        !lengthValid) {
        IPC_TRACE(
            kLevelError, fn,
            "sock = NULL | sock->type != IPC_SOCKET_UDP | address = NULL | buffer = NULL | length <= 0");
        return IPC_ERR_INVALID;
    }
    return makeInetAddress(address, port, sa, failure, fn);
}

// The outcome of a receive by the system call `call`: the count; nothing to
// read on a non-blocking socket or call gives IPC_ERR_WOULD_BLOCK, any other
// failure `failure` (traced).
int receiveResult(const IPCSocket_t* sock, ssize_t n, int flags, const char* call, int failure,
                  const char* fn)
{
    if (n >= 0) {
        return (int)n;
    }
    int err = errno;
    if (err == EAGAIN && ((flags & MSG_DONTWAIT) || sock->nonBlocking)) {
        return IPC_ERR_WOULD_BLOCK;
    }
    IPC_TRACE(kLevelError, fn, "%s failed: %s", call, strerror(err));
    return failure;
}

// The configured pause before a send or a receive ("send" or "recv"), traced
// at the entry level; none when the delay is zero.
void pauseFor(const char* fn, const char* direction, uint32_t delay)
{
    if (delay != 0) {
        IPC_TRACE(kLevelEntry, fn, "%s delay = %u microseconds", direction, delay);
        usleep(delay);
    }
}

// The argument checks that bind and connect share: a socket, an address
// for a local socket, and a known socket type.
int checkAddressArgs(const IPCSocket_t* sock, const char* address, const char* fn)
{
    if (sock == NULL) {
        IPC_TRACE(kLevelError, fn, "sock = NULL");
        return IPC_ERR_INVALID;
    }
    if (sock->type == IPC_SOCKET_UNIX && address == NULL) {
        IPC_TRACE(kLevelError, fn, "sock->type = IPC_SOCKET_UNIX & address = NULL");
        return IPC_ERR_INVALID;
    }
    if (sock->type < IPC_SOCKET_TCP || sock->type > IPC_SOCKET_UNIX) {
        IPC_TRACE(kLevelError, fn,
                  "sock->type != IPC_SOCKET_TCP | IPC_SOCKET_UDP | IPC_SOCKET_UNIX");
        return IPC_ERR_INVALID;
    }
    return 0;
}

// Fills the record of a socket just opened or accepted, with no delays.
void markOpen(IPCSocket_t* sock, int fd, int type, int nonBlocking, uint16_t port)
{
    sock->nonBlocking = (uint8_t)nonBlocking;
    sock->port = port;
    sock->fd = fd;
    sock->sendDelay = 0;
    sock->recvDelay = 0;
    sock->type = type;
    sock->isOpen = 1;
    IPCSocket_SetDelay(sock, 0, 0);
}

}  // namespace

extern "C" {

int IPCSocket_SetDelay(IPCSocket_t* sock, uint32_t sendDelay, uint32_t recvDelay)
{
    static const char fn[] = "IPCSocket_SetDelay";
    IPC_TRACE(kLevelEntry, fn, "IPCSocket_SetDelay %u %u", sendDelay, recvDelay);
    if (sock == NULL) {
        IPC_TRACE(kLevelError, fn, "sock = NULL");
        return IPC_ERR_INVALID;
    }
    sock->sendDelay = sendDelay;
    sock->recvDelay = recvDelay;
    return 0;
}

int IPCSocket_Open(IPCSocket_t* sock, int type, int nonBlocking)
{
    static const char fn[] = "IPCSocket_Open";
    IPC_TRACE(kLevelEntry, fn, "IPCSocket_Open %d %d", type, nonBlocking);
    if (sock == NULL) {
        IPC_TRACE(kLevelError, fn, "sock = NULL");
        return IPC_ERR_INVALID;
    }
    sock->fd = IPC_FD_OPENING;
    sock->isOpen = 0;

    int fd;
    switch (type) {
    case IPC_SOCKET_TCP: fd = socket(AF_INET, SOCK_STREAM, 0); break;
    case IPC_SOCKET_UDP: fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP); break;
    case IPC_SOCKET_UNIX: fd = socket(AF_UNIX, SOCK_STREAM, 0); break;
    default:
        IPC_TRACE(kLevelError, fn,
                  "sock->type != IPC_SOCKET_TCP | IPC_SOCKET_UDP | IPC_SOCKET_UNIX");
        return IPC_ERR_INVALID;
    }
    if (fd < 0) {
        IPC_TRACE(kLevelError, fn, "socket failed: %s", strerror(errno));
        return IPC_ERR_OPEN;
    }
    if (nonBlocking && !setNonBlocking(fd, fn)) {
        close(fd);
        return IPC_ERR_OPEN;
    }

    markOpen(sock, fd, type, nonBlocking, 0);
    return 0;
}

int IPCSocket_Close(IPCSocket_t* sock)
{
    static const char fn[] = "IPCSocket_Close";
    IPC_TRACE(kLevelEntry, fn, "IPCSocket_Close");
    if (sock == NULL) {
        IPC_TRACE(kLevelError, fn, "sock = NULL");
        return IPC_ERR_INVALID;
    }
    // A record that was never opened (all zero), whose open failed or that
    // was closed already holds no descriptor of ours: nothing to do.
    if (!sock->isOpen || sock->fd < 0) {
        return 0;
    }
    if (close(sock->fd) != 0) {
        IPC_TRACE(kLevelError, fn, "close failed: %s", strerror(errno));
        return IPC_ERR_CLOSE;
    }
    sock->fd = IPC_FD_CLOSED;
    sock->isOpen = 0;
    return 0;
}

int IPCSocket_Bind(IPCSocket_t* sock, const char* address, uint16_t port)
{
    static const char fn[] = "IPCSocket_Bind";
    IPC_TRACE(kLevelEntry, fn, "IPCSocket_Bind %s %d", textOf(address), port);
    int invalid = checkAddressArgs(sock, address, fn);
    if (invalid != 0) {
        return invalid;
    }

    if (sock->type == IPC_SOCKET_UNIX) {
        struct sockaddr_un sa;
        if (!makeLocalAddress(address, &sa)) {
            IPC_TRACE(kLevelError, fn, "bind failed on %s: %s", address, strerror(errno));
            return IPC_ERR_BIND;
        }
        // A socket file left by an earlier server is replaced so that the
        // server can restart on the same path. Any other kind of file is
        // somebody else's: it stays, and the bind below fails on it.
        struct stat st;
        if (lstat(address, &st) == 0 && S_ISSOCK(st.st_mode)) {
            unlink(address);
        }
        if (bind(sock->fd, (struct sockaddr*)&sa, sizeof(sa)) != 0) {
            IPC_TRACE(kLevelError, fn, "bind failed on %s: %s", address, strerror(errno));
            return IPC_ERR_BIND;
        }
    } else {
        struct sockaddr_in sa;
        if (makeInetAddress(address, port, &sa, IPC_ERR_BIND, fn) != 0) {
            return IPC_ERR_BIND;
        }
        int on = 1;
        if (setsockopt(sock->fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
            IPC_TRACE(kLevelError, fn, "setsockopt SO_REUSEADDR failed: %s", strerror(errno));
        }
        if (bind(sock->fd, (struct sockaddr*)&sa, sizeof(sa)) != 0) {
            IPC_TRACE(kLevelError, fn, "bind failed on %s:%d: %s", textOf(address), port,
                      strerror(errno));
            return IPC_ERR_BIND;
        }
    }
    sock->port = port;
    return 0;
}

int IPCSocket_Listen(IPCSocket_t* sock, int backlog)
{
    static const char fn[] = "IPCSocket_Listen";
    IPC_TRACE(kLevelEntry, fn, "IPCSocket_Listen %d", backlog);
    if (sock == NULL) {
        IPC_TRACE(kLevelError, fn, "sock = NULL");
        return IPC_ERR_INVALID;
    }
    if (sock->type == IPC_SOCKET_UDP) {
        IPC_TRACE(kLevelError, fn, "sock->type = IPC_SOCKET_UDP");
        return IPC_ERR_INVALID;
    }
    if (backlog < 2) {
        IPC_TRACE(kLevelError, fn, "backlog < 2");
        return IPC_ERR_INVALID;
    }
    if (listen(sock->fd, backlog) != 0) {
        IPC_TRACE(kLevelError, fn, "listen failed: %s", strerror(errno));
        return IPC_ERR_LISTEN;
    }
    return 0;
}

int IPCSocket_Accept(IPCSocket_t* sock, IPCSocket_t* client, int nonBlocking)
{
    static const char fn[] = "IPCSocket_Accept";
    IPC_TRACE(kLevelEntry, fn, "IPCSocket_Accept %d", nonBlocking);
    if (sock == NULL || client == NULL) {
        IPC_TRACE(kLevelError, fn, "sock = NULL | client = NULL");
        return IPC_ERR_INVALID;
    }
    if (sock->type != IPC_SOCKET_TCP && sock->type != IPC_SOCKET_UNIX) {
        IPC_TRACE(kLevelError, fn, "sock->type != IPC_SOCKET_TCP | IPC_SOCKET_UNIX");
        return IPC_ERR_INVALID;
    }

    struct sockaddr_un peerLocal;
    struct sockaddr_in peerInet;
    struct sockaddr* peer;
    socklen_t peerLen;
    if (sock->type == IPC_SOCKET_TCP) {
        peer = (struct sockaddr*)&peerInet;
        peerLen = sizeof(peerInet);
    } else {
        peer = (struct sockaddr*)&peerLocal;
        peerLen = sizeof(peerLocal);
    }
    int fd = accept(sock->fd, peer, &peerLen);
    if (fd < 0) {
        IPC_TRACE(kLevelError, fn, "accept failed: %s", strerror(errno));
        return IPC_ERR_ACCEPT;
    }

    struct sockaddr_in name;
    memset(&name, 0, sizeof(name));
    socklen_t nameLen = sizeof(name);
    if (getpeername(fd, (struct sockaddr*)&name, &nameLen) != 0) {
        IPC_TRACE(kLevelError, fn, "getpeername failed: %s", strerror(errno));
        close(fd);
        return IPC_ERR_GETPEERNAME;
    }
    if (nonBlocking && !setNonBlocking(fd, fn)) {
        close(fd);
        return IPC_ERR_ACCEPT;
    }

    markOpen(client, fd, sock->type, nonBlocking, ntohs(name.sin_port));
    return 0;
}

int IPCSocket_Connect(IPCSocket_t* sock, const char* address, uint16_t port)
{
    static const char fn[] = "IPCSocket_Connect";
    IPC_TRACE(kLevelEntry, fn, "IPCSocket_Connect %s %d", textOf(address), port);
    int invalid = checkAddressArgs(sock, address, fn);
    if (invalid != 0) {
        return invalid;
    }

    if (sock->type == IPC_SOCKET_UNIX) {
        struct sockaddr_un sa;
        int rc = makeLocalAddress(address, &sa)
                     ? connect(sock->fd, (struct sockaddr*)&sa, sizeof(sa))
                     : -1;
        if (rc != 0) {
            int err = errno;
            if (err == ECONNREFUSED) {
                IPC_TRACE(kLevelWarning, fn,
                          "named socket \"%s\" is unavailable; is the server process running?",
                          address);
                return VPL_ERR_SOCKET_UNAVAILABLE;
            }
            if (err == ENOENT) {
                IPC_TRACE(kLevelWarning, fn,
                          "named socket \"%s\" doesn't exist yet; is the server process running?",
                          address);
                return VPL_ERR_SOCKET_UNAVAILABLE;
            }
            if (err == EAGAIN || err == EWOULDBLOCK) {
                // The server's queue of connections not yet accepted is
                // full: at once on a non-blocking socket, after the send
                // time-out on a blocking one.
                IPC_TRACE(kLevelWarning, fn,
                          "named socket \"%s\" has no room for another connection; is the "
                          "server process accepting?",
                          address);
                return IPC_ERR_WOULD_BLOCK;
            }
            IPC_TRACE(kLevelError, fn, "connect failed on %s: %d (%s)", address, err,
                      strerror(err));
            return IPC_ERR_CONNECT;
        }
    } else {
        struct sockaddr_in sa;
        if (makeInetAddress(address, port, &sa, IPC_ERR_CONNECT, fn) != 0) {
            return IPC_ERR_CONNECT;
        }
        if (connect(sock->fd, (struct sockaddr*)&sa, sizeof(sa)) != 0) {
            IPC_TRACE(kLevelError, fn, "connect failed on %s:%d: %s", textOf(address), port,
                      strerror(errno));
            return IPC_ERR_CONNECT;
        }
    }
    sock->port = port;
    return 0;
}

int IPCSocket_Send(IPCSocket_t* sock, const void* buffer, uint32_t length, int flags)
{
    static const char fn[] = "IPCSocket_Send";
    IPC_TRACE(kLevelEntry, fn, "IPCSocket_Send %u %d", length, flags);
    if (sock == NULL || buffer == NULL || length == 0) {
        IPC_TRACE(kLevelError, fn, "sock = NULL | buffer = NULL | length <= 0");
        return IPC_ERR_INVALID;
    }
    pauseFor(fn, "send", sock->sendDelay);
    ssize_t n = send(sock->fd, buffer, length, flags | MSG_NOSIGNAL);
    if (n < 0) {
        IPC_TRACE(kLevelError, fn, "send failed: %s", strerror(errno));
        return IPC_ERR_SEND;
    }
    return (int)n;
}

int IPCSocket_SendTo(IPCSocket_t* sock, const char* address, uint16_t port, const void* buffer,
                     uint32_t length, int flags)
{
    static const char fn[] = "IPCSocket_SendTo";
    IPC_TRACE(kLevelEntry, fn, "IPCSocket_SendTo %s %d %u %d", textOf(address), port, length,
              flags);
    struct sockaddr_in sa;
    int rc = udpPeerAddress(sock, address, port, buffer, length != 0, &sa, IPC_ERR_SENDTO, fn);
    if (rc != 0) {
        return rc;
    }
    pauseFor(fn, "send", sock->sendDelay);
    ssize_t n = sendto(sock->fd, buffer, length, flags | MSG_NOSIGNAL, (struct sockaddr*)&sa,
                       sizeof(sa));
    if (n < 0) {
        IPC_TRACE(kLevelError, fn, "sendto failed: %s", strerror(errno));
        return IPC_ERR_SENDTO;
    }
    return (int)n;
}

int IPCSocket_SendFile(IPCSocket_t* sock, int fd, int64_t* offset, uint32_t length)
{
    static const char fn[] = "IPCSocket_SendFile";
    IPC_TRACE(kLevelEntry, fn, "IPCSocket_SendFile %d %u", fd, length);
    if (sock == NULL || fd < 0 || offset == NULL || length == 0) {
        IPC_TRACE(kLevelError, fn, "sock = NULL | fd < 0 | offset = NULL | length <= 0");
        return IPC_ERR_INVALID;
    }

    // sendfile has no MSG_NOSIGNAL: a peer that has gone gives EPIPE
    // instead of ending the process.
    struct SendFile {
        int out;
        int in;
        off64_t off;
        uint32_t length;
    } call = {sock->fd, fd, (off64_t)*offset, length};
    ssize_t n = VPLThread_CallWithoutBrokenPipeSignal(
        [](void* ctx) -> long {
            SendFile* c = static_cast<SendFile*>(ctx);
            return sendfile64(c->out, c->in, &c->off, c->length);
        },
        &call);
    int err = errno;
    *offset = (int64_t)call.off;

    if (n < 0) {
        IPC_TRACE(kLevelError, fn, "sendfile failed: %s", strerror(err));
        return IPC_ERR_SENDFILE;
    }
    return 0;
}

int IPCSocket_Receive(IPCSocket_t* sock, void* buffer, int32_t length, int flags)
{
    static const char fn[] = "IPCSocket_Receive";
    IPC_TRACE(kLevelEntry, fn, "IPCSocket_Receive %u %d", (uint32_t)length, flags);
    if (sock == NULL || buffer == NULL || length <= 0) {
        IPC_TRACE(kLevelError, fn, "sock = NULL | buffer = NULL | length <= 0");
        return IPC_ERR_INVALID;
    }
    pauseFor(fn, "recv", sock->recvDelay);
    ssize_t n = recv(sock->fd, buffer, (size_t)length, flags);
    return receiveResult(sock, n, flags, "recv", IPC_ERR_RECV, fn);
}

int IPCSocket_ReceiveFrom(IPCSocket_t* sock, const char* address, uint16_t port, void* buffer,
                          int32_t length, int flags)
{
    static const char fn[] = "IPCSocket_ReceiveFrom";
    IPC_TRACE(kLevelEntry, fn, "IPCSocket_ReceiveFrom %s %d %u %d", textOf(address), port,
              (uint32_t)length, flags);
    // The address only seeds the buffer that recvfrom overwrites with the
    // sender's: datagrams from any sender are accepted.
    struct sockaddr_in sa;
    int rc = udpPeerAddress(sock, address, port, buffer, length > 0, &sa, IPC_ERR_RECVFROM, fn);
    if (rc != 0) {
        return rc;
    }
    pauseFor(fn, "recv", sock->recvDelay);
    socklen_t saLen = sizeof(sa);
    ssize_t n = recvfrom(sock->fd, buffer, (size_t)length, flags, (struct sockaddr*)&sa, &saLen);
    return receiveResult(sock, n, flags, "recvfrom", IPC_ERR_RECVFROM, fn);
}

const char* IPCSocket_GetAddress(const char* hostName)
{
    static const char fn[] = "IPCSocket_GetAddress";
    IPC_TRACE(kLevelEntry, fn, "IPCSocket_GetAddress %s", textOf(hostName));
    if (hostName == NULL) {
        IPC_TRACE(kLevelError, fn, "hostName == NULL");
        return NULL;
    }
    struct hostent* host = gethostbyname(hostName);
    if (host == NULL || host->h_addr_list[0] == NULL) {
        IPC_TRACE(kLevelError, fn, "host == NULL | host->h_addr_list[0] == NULL");
        return NULL;
    }
    struct in_addr addr;
    memcpy(&addr, host->h_addr_list[0], sizeof(addr));
    return inet_ntoa(addr);
}

}  // extern "C"
