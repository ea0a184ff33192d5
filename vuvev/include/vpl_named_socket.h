/*
 * Named sockets: local stream sockets known by a path. A server creates the
 * socket at the path and accepts connections; a client connects to the path.
 * Both sides use blocking IPC sockets of type IPC_SOCKET_UNIX.
 */
#ifndef VPL_NAMED_SOCKET_H
#define VPL_NAMED_SOCKET_H

#include "vpl_ipc_socket.h"
#include "vpl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A client connection, owned by the caller; all zero before the first open. */
typedef struct VPLNamedSocketClient__t {
    IPCSocket_t sock;
} VPLNamedSocketClient_t;

/* A listening server socket, owned by the caller. */
typedef struct VPLNamedSocket__t {
    IPCSocket_t sock;
} VPLNamedSocket_t;

/* Connects to the socket at `path`: 0, VPL_ERR_SOCKET_UNAVAILABLE (-9055)
 * when no server listens there or the path does not exist, or an IPC code.
 * After a failure nothing stays open. */
int VPLNamedSocketClient_Open(const char* path, VPLNamedSocketClient_t* client);
/* The same, except that the connect waits at most `timeout` microseconds for
 * room in the server's queue of connections not yet accepted (a server that
 * has stopped accepting fills it): VPL_ERR_TIMEOUT (-9096) when the room does
 * not come in time, and nothing stays open. VPL_TIMEOUT_NONE waits as long
 * as VPLNamedSocketClient_Open does; 0 gives up within a clock tick. A
 * connected socket is left as VPLNamedSocketClient_Open leaves it (no send
 * time-out). */
int VPLNamedSocketClient_OpenWithTimeout(const char* path, VPLNamedSocketClient_t* client,
                                         VPLTime_t timeout);
int VPLNamedSocketClient_GetFd(const VPLNamedSocketClient_t* client);
int VPLNamedSocketClient_Close(VPLNamedSocketClient_t* client);

/* Creates the socket at `path` (replacing a socket file left there) and
 * listens on it. After a failed bind or listen the socket stays open in the
 * record: close it with VPLNamedSocket_Close. */
int VPLNamedSocket_OpenAndActivate(VPLNamedSocket_t* server, const char* path);
/* Waits for the next client and delivers its blocking connection. */
int VPLNamedSocket_Accept(VPLNamedSocket_t* server, VPLNamedSocketClient_t* client);
int VPLNamedSocket_GetFd(const VPLNamedSocket_t* server);
int VPLNamedSocket_Close(VPLNamedSocket_t* server);
int VPLNamedSocket_Reactivate(VPLNamedSocket_t* server, const char* path);

#ifdef __cplusplus
}
#endif

#endif /* VPL_NAMED_SOCKET_H */
