// IPv4 sockets: creation, options, connect with time-outs, transfer, poll.
//
// Handles are checked against VPLSOCKET_INVALID, the system's constants pass
// through unchanged and failures become platform codes through
// VPLError_priv_Xlat. Interrupted calls are not retried: EINTR is returned.

#define VPL_THIS_UNIT "vpl/posix_src/vpl__socket"
#include "vpl_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/sockios.h>

#include "vpl_error.h"
#include "vpl_internal.h"
#include "vpl_time.h"

// The layer's poll entry is handed to the system's poll as it is.
static_assert(sizeof(VPLSocket_poll_t) == sizeof(struct pollfd), "poll entry size");
// Together with the size check above, these offsets let VPLSocket_Poll reinterpret the caller's
// array as struct pollfd and pass it straight to poll.
static_assert(offsetof(VPLSocket_poll_t, socket) == offsetof(struct pollfd, fd), "poll fd");
static_assert(offsetof(VPLSocket_poll_t, events) == offsetof(struct pollfd, events), "poll events");
static_assert(offsetof(VPLSocket_poll_t, revents) == offsetof(struct pollfd, revents),
              "poll revents");
// Accept and RecvFrom fill the caller's address only when addrSize equals this size exactly.
static_assert(sizeof(VPLSocket_addr_t) == 12, "socket address record is 12 bytes");

namespace {

// Only the fd field decides validity, so any VPLSocket_t with the same fd as VPLSOCKET_INVALID
// counts as invalid.
bool isInvalid(VPLSocket_t s)
{
    return s.fd == VPLSOCKET_INVALID.fd;
}

// Address and port are copied unchanged, so both must already be in network byte order.
void toSockaddr(const VPLSocket_addr_t* a, struct sockaddr_in* sin)
{
    memset(sin, 0, sizeof(*sin));
    sin->sin_family = AF_INET;
    sin->sin_addr.s_addr = a->addr;
    sin->sin_port = a->port;
}

// The family is set to AF_INET whatever sin reports. Address and port stay in network byte order.
void fromSockaddr(const struct sockaddr_in* sin, VPLSocket_addr_t* a)
{
    a->family = AF_INET;
    a->addr = sin->sin_addr.s_addr;
    a->port = sin->sin_port;
}

// The checks of a call on a socket with an address to use (VPL_ERR_BADF,
// VPL_ERR_INVALID), then that address in the system's form; 0 when it holds.
int checkTarget(VPLSocket_t socket, const VPLSocket_addr_t* addr, struct sockaddr_in* sin)
{
    if (isInvalid(socket)) {
        return VPL_ERR_BADF;
    }
    if (addr == NULL) {
        return VPL_ERR_INVALID;
    }
    toSockaddr(addr, sin);
    return VPL_OK;
}

// The IPv4 name of the socket's own end, or of its peer's end.
bool inetName(VPLSocket_t socket, bool peer, struct sockaddr_in* sin)
{
    // len starts at the size of sockaddr_in, and the kernel writes at most that many bytes.
    socklen_t len = sizeof(*sin);
    int rc = peer ? getpeername(socket.fd, (struct sockaddr*)sin, &len)
                  : getsockname(socket.fd, (struct sockaddr*)sin, &len);
    return rc == 0;
}

// The address of a socket's own or its peer's name; VPLNET_ADDR_INVALID
// when it cannot be read.
VPLNet_addr_t inetAddr(VPLSocket_t socket, bool peer)
{
    struct sockaddr_in sin;
    return inetName(socket, peer, &sin) ? sin.sin_addr.s_addr : VPLNET_ADDR_INVALID;
}

// The port of a socket's own or its peer's name; 0 when it cannot be read.
uint16_t inetPort(VPLSocket_t socket, bool peer)
{
    struct sockaddr_in sin;
    return inetName(socket, peer, &sin) ? sin.sin_port : 0;
}

// Time-out in whole milliseconds for the system's poll; -1 waits forever.
int pollMillis(VPLTime_t timeout)
{
    // VPL_TIMEOUT_NONE maps to poll's infinite wait. Microseconds are truncated to milliseconds:
    // 2500000 becomes 2500, while 999 becomes 0 and returns at once. Anything above INT_MAX
    // milliseconds is clamped.
    if (timeout == VPL_TIMEOUT_NONE) {
        return -1;
    }
    VPLTime_t ms = timeout / 1000;
    return ms > (VPLTime_t)INT_MAX ? INT_MAX : (int)ms;
}

int connect_with_timeouts(VPLSocket_t socket, const VPLSocket_addr_t* addr,
                          VPLTime_t privateTimeout, VPLTime_t publicTimeout);

}  // namespace

extern "C" {

// Destinations that take the short connect time-out: 10/8, 172.16/12,
// 192.168/16, link-local 169.254/16 and exactly 127.0.0.1 (the rest of
// 127/8 counts as public). `addr` is in network byte order.
int VPLSocket_priv_IsPrivateDest(VPLNet_addr_t addr)
{
    uint32_t a = ntohl(addr);
    unsigned b0 = a >> 24;
    unsigned b1 = (a >> 16) & 0xFF;
    return b0 == 10 || (b0 == 172 && b1 >= 16 && b1 <= 31) || (b0 == 192 && b1 == 168) ||
           (b0 == 169 && b1 == 254) || a == 0x7F000001u;
}

int VPLSocket_Init(void)
{
    return VPL_OK;
}

int VPLSocket_Quit(void)
{
    return VPL_OK;
}

VPLSocket_t VPLSocket_Create(int family, int type, int nonBlocking)
{
    // The protocol is always 0, so the system picks the default protocol for the family and type.
    VPLSocket_t s = {socket(family, type, 0)};
    if (s.fd < 0) {
        return VPLSOCKET_INVALID;
    }
    if (nonBlocking) {
        int flags = fcntl(s.fd, F_GETFL, 0);
        // If either fcntl fails, the new descriptor is closed so no half-configured socket leaks.
        if (flags < 0 || fcntl(s.fd, F_SETFL, flags | O_NONBLOCK) < 0) {
            close(s.fd);
            return VPLSOCKET_INVALID;
        }
    }
    return s;
}

int VPLSocket_Close(VPLSocket_t socket)
{
    if (isInvalid(socket)) {
        return VPL_ERR_BADF;
    }
    // FIONREAD and TIOCOUTQ report bytes still queued for receiving and sending. They are only
    // logged, and a failed query counts as zero.
    int toReceive = 0;
    int toSend = 0;
    if (ioctl(socket.fd, FIONREAD, &toReceive) != 0) {
        toReceive = 0;
    }
    if (ioctl(socket.fd, TIOCOUTQ, &toSend) != 0) {
        toSend = 0;
    }
    if (toReceive != 0 || toSend != 0) {
        VPL_REPORT(VPL_REPORT_INFO,
                   "Closing socket %d with %d bytes pending send and %d bytes pending receive.",
                   socket.fd, toSend, toReceive);
    }
    // shutdown's result is ignored. Only a failing close becomes the return code.
    shutdown(socket.fd, SHUT_RDWR);
    if (close(socket.fd) != 0) {
        return VPLError_priv_Xlat(errno);
    }
    return VPL_OK;
}

int VPLSocket_Shutdown(VPLSocket_t socket, int how)
{
    if (isInvalid(socket)) {
        return VPL_ERR_BADF;
    }
    return shutdown(socket.fd, how) == 0 ? VPL_OK : VPLError_priv_Xlat(errno);
}

int VPLSocket_Bind(VPLSocket_t socket, const VPLSocket_addr_t* addr)
{
    struct sockaddr_in sin;
    int rc = checkTarget(socket, addr, &sin);
    if (rc != VPL_OK) {
        return rc;
    }
    // 255.255.255.255 stands for "every local address".
    if (addr->addr == VPLNET_ADDR_INVALID) {
        sin.sin_addr.s_addr = htonl(INADDR_ANY);
    }
    return bind(socket.fd, (struct sockaddr*)&sin, sizeof(sin)) == 0 ? VPL_OK
                                                                     : VPLError_priv_Xlat(errno);
}

int VPLSocket_Listen(VPLSocket_t socket, int backlog)
{
    if (isInvalid(socket)) {
        return VPL_ERR_BADF;
    }
    return listen(socket.fd, backlog) == 0 ? VPL_OK : VPLError_priv_Xlat(errno);
}

int VPLSocket_Accept(VPLSocket_t socket, VPLSocket_addr_t* addr, size_t addrSize,
                     VPLSocket_t* connectedSocket)
{
    if (connectedSocket == NULL) {
        return VPL_ERR_INVALID;
    }
    if (isInvalid(socket)) {
        return VPL_ERR_BADF;
    }
    struct sockaddr_in peer;
    memset(&peer, 0, sizeof(peer));
    socklen_t peerLen = sizeof(peer);
    connectedSocket->fd = accept(socket.fd, (struct sockaddr*)&peer, &peerLen);
    if (connectedSocket->fd < 0) {
        int rc = VPLError_priv_Xlat(errno);
        *connectedSocket = VPLSOCKET_INVALID;
        return rc;
    }
    // Linux does not pass the listening socket's O_NONBLOCK on to the
    // accepted one; copy the mode over.
    int listenFlags = fcntl(socket.fd, F_GETFL, 0);
    // Only the O_NONBLOCK bit is taken from the listening socket. The accepted socket's other
    // flags are kept. If this step fails, the new connection is closed and reported as failed.
    int flags = fcntl(connectedSocket->fd, F_GETFL, 0);
    if (listenFlags < 0 || flags < 0 ||
        fcntl(connectedSocket->fd, F_SETFL, (flags & ~O_NONBLOCK) | (listenFlags & O_NONBLOCK)) <
            0) {
        int rc = VPLError_priv_Xlat(errno);
        close(connectedSocket->fd);
        *connectedSocket = VPLSOCKET_INVALID;
        return rc;
    }
    if (addr != NULL && addrSize == sizeof(VPLSocket_addr_t)) {
        fromSockaddr(&peer, addr);
    }
    return VPL_OK;
}

int VPLSocket_Connect(VPLSocket_t socket, const VPLSocket_addr_t* addr, size_t addrSize)
{
    // The defaults are 1 second for private destinations and 5 seconds for public ones, in
    // microseconds. addrSize is not examined by any of these three entry points.
    return connect_with_timeouts(socket, addr, 1000000, 5000000);
}

int VPLSocket_ConnectWithTimeout(VPLSocket_t socket, const VPLSocket_addr_t* addr, size_t addrSize,
                                 VPLTime_t timeout)
{
    return connect_with_timeouts(socket, addr, timeout, timeout);
}

int VPLSocket_ConnectWithTimeouts(VPLSocket_t socket, const VPLSocket_addr_t* addr, size_t addrSize,
                                  VPLTime_t privateTimeout, VPLTime_t publicTimeout)
{
    return connect_with_timeouts(socket, addr, privateTimeout, publicTimeout);
}

int VPLSocket_SetSockOpt(VPLSocket_t socket, int level, int optionName, const void* optionValue,
                         unsigned int optionLen)
{
    return setsockopt(socket.fd, level, optionName, optionValue, optionLen) == 0
               ? VPL_OK
               : VPLError_priv_Xlat(errno);
}

int VPLSocket_GetSockOpt(VPLSocket_t socket, int level, int optionName, void* optionValue,
                         unsigned int optionLen)
{
    socklen_t len = optionLen;
    if (getsockopt(socket.fd, level, optionName, optionValue, &len) != 0) {
        return VPLError_priv_Xlat(errno);
    }
    // The pending error comes back as a platform code, like every other.
    if (level == SOL_SOCKET && optionName == SO_ERROR && len >= sizeof(int)) {
        int err;
        memcpy(&err, optionValue, sizeof(err));
        err = VPLError_priv_Xlat(err);
        memcpy(optionValue, &err, sizeof(err));
    }
    return VPL_OK;
}

int VPLSocket_SetKeepAlive(VPLSocket_t socket, int enable, int waitSec, int intervalSec, int count)
{
    int32_t on = enable;
    if (setsockopt(socket.fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0) {
        return VPLError_priv_Xlat(errno);
    }
    // Disabling leaves the TCP idle, interval and count settings as they were. Only SO_KEEPALIVE
    // is switched off.
    if (enable == 0) {
        return VPL_OK;
    }
    const int names[3] = {TCP_KEEPIDLE, TCP_KEEPINTVL, TCP_KEEPCNT};
    const int32_t values[3] = {waitSec, intervalSec, count};
    for (int i = 0; i < 3; i++) {
        if (setsockopt(socket.fd, IPPROTO_TCP, names[i], &values[i], sizeof(values[i])) != 0) {
            return VPLError_priv_Xlat(errno);
        }
    }
    return VPL_OK;
}

int VPLSocket_GetKeepAlive(VPLSocket_t socket, int* enable, int* waitSec, int* intervalSec,
                           int* count)
{
    const int levels[4] = {SOL_SOCKET, IPPROTO_TCP, IPPROTO_TCP, IPPROTO_TCP};
    const int names[4] = {SO_KEEPALIVE, TCP_KEEPIDLE, TCP_KEEPINTVL, TCP_KEEPCNT};
    int* out[4] = {enable, waitSec, intervalSec, count};
    // Every pointer must be non-NULL. The reads stop at the first failing option, leaving the
    // earlier outputs already written.
    for (int i = 0; i < 4; i++) {
        socklen_t len = sizeof(int);
        if (getsockopt(socket.fd, levels[i], names[i], out[i], &len) != 0) {
            return VPLError_priv_Xlat(errno);
        }
    }
    return VPL_OK;
}

int VPLSocket_Send(VPLSocket_t socket, const void* buf, int len)
{
    if (isInvalid(socket)) {
        return VPL_ERR_BADF;
    }
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE, which becomes VPL_ERR_PIPE,
    // instead of raising SIGPIPE. The result is the byte count, which may be shorter than len.
    ssize_t n = send(socket.fd, buf, (size_t)len, MSG_NOSIGNAL);
    return n < 0 ? VPLError_priv_Xlat(errno) : (int)n;
}

int VPLSocket_Recv(VPLSocket_t socket, void* buf, int len)
{
    if (isInvalid(socket)) {
        return VPL_ERR_BADF;
    }
    // A return of 0 means the peer shut down its side in order. A negative result is a platform
    // code.
    ssize_t n = recv(socket.fd, buf, (size_t)len, 0);
    return n < 0 ? VPLError_priv_Xlat(errno) : (int)n;
}

int VPLSocket_SendTo(VPLSocket_t socket, const void* buf, int len, const VPLSocket_addr_t* addr)
{
    struct sockaddr_in sin;
    int rc = checkTarget(socket, addr, &sin);
    if (rc != VPL_OK) {
        return rc;
    }
    ssize_t n = sendto(socket.fd, buf, (size_t)len, MSG_NOSIGNAL, (struct sockaddr*)&sin,
                       sizeof(sin));
    return n < 0 ? VPLError_priv_Xlat(errno) : (int)n;
}

int VPLSocket_RecvFrom(VPLSocket_t socket, void* buf, int len, VPLSocket_addr_t* addr,
                       size_t addrSize)
{
    if (isInvalid(socket)) {
        return VPL_ERR_BADF;
    }
    struct sockaddr_in sin;
    memset(&sin, 0, sizeof(sin));
    socklen_t sinLen = sizeof(sin);
    ssize_t n = recvfrom(socket.fd, buf, (size_t)len, 0, (struct sockaddr*)&sin, &sinLen);
    if (n < 0) {
        return VPLError_priv_Xlat(errno);
    }
    if (addr != NULL && addrSize == sizeof(VPLSocket_addr_t)) {
        fromSockaddr(&sin, addr);
    }
    return (int)n;
}

int VPLSocket_Poll(VPLSocket_poll_t* sockets, int numSockets, VPLTime_t timeout)
{
    // The time-out is converted first, so a NULL array is rejected only after pollMillis.
    int ms = pollMillis(timeout);
    if (sockets == NULL) {
        return VPL_ERR_INVALID;
    }
    struct pollfd* fds = reinterpret_cast<struct pollfd*>(sockets);
    if (numSockets <= 0) {
        int rc = poll(fds, (nfds_t)numSockets, ms);
        return rc < 0 ? VPLError_priv_Xlat(errno) : rc;
    }
    // The layer's flags are rewritten in place as system flags on the same memory. For example,
    // VPLSOCKET_POLL_IN|VPLSOCKET_POLL_OUT becomes POLLIN|POLLOUT, and any other requested bits
    // are dropped.
    for (int i = 0; i < numSockets; i++) {
        uint16_t asked = sockets[i].events;
        short events = 0;
        if (asked & VPLSOCKET_POLL_IN) events |= POLLIN;
        if (asked & VPLSOCKET_POLL_PRI) events |= POLLPRI;
        if (asked & VPLSOCKET_POLL_OUT) events |= POLLOUT;
        fds[i].events = events;
        fds[i].revents = 0;
    }
    int rc = poll(fds, (nfds_t)numSockets, ms);
    // errno is captured right after poll so the final translation uses poll's own error.
    int err = errno;
    // Each entry's events are turned back into the layer's flags and its revents translated,
    // error, hang-up and invalid bits included, whether poll succeeded or not.
    for (int i = 0; i < numSockets; i++) {
        short events = fds[i].events;
        short revents = fds[i].revents;
        uint16_t e = 0;
        uint16_t r = 0;
        if (events & POLLIN) e |= VPLSOCKET_POLL_IN;
        if (events & POLLPRI) e |= VPLSOCKET_POLL_PRI;
        if (events & POLLOUT) e |= VPLSOCKET_POLL_OUT;
        if (revents & POLLIN) r |= VPLSOCKET_POLL_IN;
        if (revents & POLLPRI) r |= VPLSOCKET_POLL_PRI;
        if (revents & POLLOUT) r |= VPLSOCKET_POLL_OUT;
        if (revents & POLLERR) r |= VPLSOCKET_POLL_ERR;
        if (revents & POLLHUP) r |= VPLSOCKET_POLL_HUP;
        if (revents & POLLNVAL) r |= VPLSOCKET_POLL_INVALID;
        sockets[i].events = e;
        sockets[i].revents = r;
    }
    return rc < 0 ? VPLError_priv_Xlat(err) : rc;
}

VPLNet_addr_t VPLSocket_GetAddr(VPLSocket_t socket)
{
    return inetAddr(socket, false);
}
uint16_t VPLSocket_GetPort(VPLSocket_t socket)
{
    return inetPort(socket, false);
}
VPLNet_addr_t VPLSocket_GetPeerAddr(VPLSocket_t socket)
{
    return inetAddr(socket, true);
}
uint16_t VPLSocket_GetPeerPort(VPLSocket_t socket)
{
    return inetPort(socket, true);
}

}  // extern "C"

namespace {

// Connects with a time-out chosen by the destination. A non-blocking
// socket's connect under way is waited for with poll; a blocking socket
// waits inside connect itself, and the time-out then only decides whether a
// connect that timed out is tried again.
int connect_with_timeouts(VPLSocket_t socket, const VPLSocket_addr_t* addr,
                          VPLTime_t privateTimeout, VPLTime_t publicTimeout)
{
    // start is taken before the argument checks so the deadline counts from the moment of the
    // call.
    VPLTime_t start = VPLTime_GetTimeStamp();
    if (isInvalid(socket)) {
        return VPL_ERR_BADF;
    }
    if (addr == NULL) {
        return VPL_ERR_INVALID;
    }
    struct sockaddr_in sin;
    toSockaddr(addr, &sin);

    VPLTime_t timeout = VPLSocket_priv_IsPrivateDest(addr->addr) ? privateTimeout : publicTimeout;
    // The deadline would overflow when timeout exceeds the room left above start, so that case
    // waits forever. For example, with start 1000 and timeout VPL_TIMEOUT_NONE - 500, start +
    // timeout would pass the maximum.
    bool forever = timeout == VPL_TIMEOUT_NONE || timeout > VPL_TIMEOUT_NONE - start;
    VPLTime_t deadline = forever ? VPL_TIMEOUT_NONE : start + timeout;

    for (;;) {
        VPLTime_t now = VPLTime_GetTimeStamp();
        VPLTime_t left = now >= deadline ? 0 : deadline - now;
        int outcome;
        // Each pass calls connect again. On a non-blocking socket a repeat after EINPROGRESS
        // returns EALREADY and is polled again with the time still left.
        if (connect(socket.fd, (struct sockaddr*)&sin, sizeof(sin)) == 0) {
            return VPL_OK;
        }
        outcome = errno;
        if (outcome == EISCONN) {
            return VPL_OK;
        }
        if (outcome == EINPROGRESS || outcome == EALREADY) {
            struct pollfd p;
            p.fd = socket.fd;
            p.events = POLLOUT;
            p.revents = 0;
            int rc = poll(&p, 1, forever ? -1 : pollMillis(left));
            // A poll that expires becomes ETIMEDOUT and goes through the same timeout handling as
            // a blocking connect that timed out.
            if (rc == 0) {
                outcome = ETIMEDOUT;
            } else if (rc > 0 && (p.revents & POLLOUT)) {
                // The attempt has ended: its outcome is the pending error.
                int pending = 0;
                socklen_t len = sizeof(pending);
                if (getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &pending, &len) == 0) {
                    // A pending value of 0 means the connect succeeded. Xlat(0) yields VPL_OK,
                    // which is not a time-out and is returned.
                    outcome = pending;
                } else {
                    outcome = errno;
                }
            } else {
                // A failed poll, or a wake-up without POLLOUT, takes errno. EINTR therefore
                // returns VPL_ERR_INTR rather than retrying.
                outcome = errno;
            }
        }
        int code = VPLError_priv_Xlat(outcome);
        // Only a time-out leads to another attempt. Every other outcome, success included, ends
        // the call.
        if (code != VPL_ERR_TIMEOUT) {
            return code;
        }
        // Once the deadline has passed, the time-out is returned. With forever set, a socket whose
        // connect keeps timing out is retried without end.
        if (!forever && VPLTime_GetTimeStamp() >= deadline) {
            return VPL_ERR_TIMEOUT;
        }
    }
}

}  // namespace
