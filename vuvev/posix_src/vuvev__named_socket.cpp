// Named sockets: blocking local stream sockets known by a path, built on the
// IPC sockets. The client closes its socket itself when the connect fails;
// the server leaves a socket that failed to bind or listen open in the
// record for the caller to close.

#include "vpl_named_socket.h"

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "vpl_error.h"
#include "vpl_trace.h"

namespace {

const int kLevelError = TRACE_ERROR;
const int kLevelInfo = TRACE_INFO;
const int kBacklog = 64;

#define NAMED_TRACE(level, fn, ...) \
    VPLTrace_TraceEx((level), __FILE__, __LINE__, (fn), 1, TRACE_VPL, VPL_SG_SOCKET, __VA_ARGS__)

// The send time-out that bounds a wait of `timeout` microseconds. Never
// {0, 0}, which means no time-out at all: a shorter wait than a microsecond
// still gets one (the kernel rounds it up to a clock tick). Waits beyond
// INT_MAX seconds, longer than the kernel counts anyway, are cut to that.
struct timeval sendTimeoutOf(VPLTime_t timeout)
{
    struct timeval tv;
    const VPLTime_t seconds = timeout / 1000000u;
    if (seconds > (VPLTime_t)INT_MAX) {
        tv.tv_sec = INT_MAX;
        tv.tv_usec = 0;
    } else {
        tv.tv_sec = (time_t)seconds;
        tv.tv_usec = (suseconds_t)(timeout % 1000000u);
    }
    if (tv.tv_sec == 0 && tv.tv_usec == 0) {
        tv.tv_usec = 1;
    }
    return tv;
}

int setSendTimeout(int fd, const struct timeval& tv, const char* fn)
{
    if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv)) != 0) {
        const int err = errno;
        NAMED_TRACE(kLevelError, fn, "setsockopt SO_SNDTIMEO failed: %s", strerror(err));
        return VPLError_XlatErrno(err);
    }
    return 0;
}

// Opens the client's socket and connects it to `path`, tracing as `fn`.
// With `connectTimeout`, the socket carries it as its send time-out during
// the connect: a blocking local connect waits for room in the server's
// queue for that long at most, then fails with EAGAIN (the IPC layer's
// IPC_ERR_WOULD_BLOCK); afterwards the socket has no send time-out again.
// After a failure nothing stays open.
int openClient(const char* fn, const char* path, VPLNamedSocketClient_t* client,
               const struct timeval* connectTimeout)
{
    // A null record or path is refused by the IPC calls themselves.
    IPCSocket_t* sock = client ? &client->sock : NULL;
    int rc = IPCSocket_Open(sock, IPC_SOCKET_UNIX, 0);
    if (rc != 0) {
        NAMED_TRACE(kLevelError, fn, "IPCSocket_Open returned %d", rc);
        return rc;
    }
    if (connectTimeout != NULL) {
        rc = setSendTimeout(sock->fd, *connectTimeout, fn);
    }
    if (rc == 0) {
        rc = IPCSocket_Connect(sock, path, 0);
        if (rc != 0) {
            NAMED_TRACE(kLevelInfo, fn, "IPCSocket_Connect returned %d", rc);
        }
    }
    if (rc == 0 && connectTimeout != NULL) {
        const struct timeval none = {0, 0};
        rc = setSendTimeout(sock->fd, none, fn);
    }
    if (rc != 0) {
        int closeRc = IPCSocket_Close(sock);
        if (closeRc != 0) {
            NAMED_TRACE(kLevelError, fn, "IPCSocket_Close failed: %d", closeRc);
        }
        return rc;
    }
    return 0;
}

}  // namespace

extern "C" {

int VPLNamedSocketClient_Open(const char* path, VPLNamedSocketClient_t* client)
{
    return openClient("VPLNamedSocketClient_Open", path, client, NULL);
}

int VPLNamedSocketClient_OpenWithTimeout(const char* path, VPLNamedSocketClient_t* client,
                                         VPLTime_t timeout)
{
    static const char fn[] = "VPLNamedSocketClient_OpenWithTimeout";
    if (timeout == VPL_TIMEOUT_NONE) {
        return openClient(fn, path, client, NULL);
    }
    const struct timeval tv = sendTimeoutOf(timeout);
    const int rc = openClient(fn, path, client, &tv);
    return rc == IPC_ERR_WOULD_BLOCK ? VPL_ERR_TIMEOUT : rc;
}

int VPLNamedSocketClient_GetFd(const VPLNamedSocketClient_t* client)
{
    return client->sock.fd;
}

int VPLNamedSocketClient_Close(VPLNamedSocketClient_t* client)
{
    if (client == NULL) {
        return VPL_ERR_INVALID;
    }
    return IPCSocket_Close(&client->sock);
}

int VPLNamedSocket_OpenAndActivate(VPLNamedSocket_t* server, const char* path)
{
    static const char fn[] = "VPLNamedSocket_OpenAndActivate";
    if (server == NULL || path == NULL) {
        return VPL_ERR_INVALID;
    }
    server->sock.fd = -1;
    int rc = IPCSocket_Open(&server->sock, IPC_SOCKET_UNIX, 0);
    if (rc != 0) {
        NAMED_TRACE(kLevelError, fn, "Failed to open socket: %s", path);
        return rc;
    }
    rc = IPCSocket_Bind(&server->sock, path, 0);
    if (rc != 0) {
        NAMED_TRACE(kLevelError, fn, "Failed to bind socket: %s", path);
        return rc;
    }
    rc = IPCSocket_Listen(&server->sock, kBacklog);
    if (rc != 0) {
        NAMED_TRACE(kLevelError, fn, "Failed to listen on socket: %s", path);
        return rc;
    }
    return 0;
}

int VPLNamedSocket_Accept(VPLNamedSocket_t* server, VPLNamedSocketClient_t* client)
{
    if (server == NULL || client == NULL) {
        return VPL_ERR_INVALID;
    }
    memset(client, 0, sizeof(*client));
    return IPCSocket_Accept(&server->sock, &client->sock, 0);
}

int VPLNamedSocket_GetFd(const VPLNamedSocket_t* server)
{
    return server->sock.fd;
}

int VPLNamedSocket_Close(VPLNamedSocket_t* server)
{
    if (server == NULL) {
        return VPL_ERR_INVALID;
    }
    return IPCSocket_Close(&server->sock);
}

int VPLNamedSocket_Reactivate(VPLNamedSocket_t* server, const char* path)
{
    if (server == NULL || path == NULL) {
        return VPL_ERR_INVALID;
    }
    return 0;
}

}  // extern "C"
