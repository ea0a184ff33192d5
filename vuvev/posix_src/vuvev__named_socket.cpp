// Named sockets: blocking local stream sockets known by a path, built on the
// IPC sockets. The client closes its socket itself when the connect fails;
// the server leaves a socket that failed to bind or listen open in the
// record for the caller to close.

#include "vpl_named_socket.h"

#include <string.h>

#include "vpl_error.h"
#include "vpl_trace.h"

namespace {

const int kLevelError = TRACE_ERROR;
const int kLevelInfo = TRACE_INFO;
const int kBacklog = 64;

#define NAMED_TRACE(level, fn, ...) \
    VPLTrace_TraceEx((level), __FILE__, __LINE__, (fn), 1, TRACE_VPL, VPL_SG_SOCKET, __VA_ARGS__)

}  // namespace

extern "C" {

int VPLNamedSocketClient_Open(const char* path, VPLNamedSocketClient_t* client)
{
    static const char fn[] = "VPLNamedSocketClient_Open";
    // A null record or path is refused by the IPC calls themselves.
    IPCSocket_t* sock = client ? &client->sock : NULL;
    int rc = IPCSocket_Open(sock, IPC_SOCKET_UNIX, 0);
    if (rc != 0) {
        NAMED_TRACE(kLevelError, fn, "IPCSocket_Open returned %d", rc);
        return rc;
    }
    rc = IPCSocket_Connect(sock, path, 0);
    if (rc != 0) {
        NAMED_TRACE(kLevelInfo, fn, "IPCSocket_Connect returned %d", rc);
        int closeRc = IPCSocket_Close(sock);
        if (closeRc != 0) {
            NAMED_TRACE(kLevelError, fn, "IPCSocket_Close failed: %d", closeRc);
        }
        return rc;
    }
    return 0;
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
