/*
 * IPC sockets: a small record per socket over the system's sockets, for
 * IPv4 stream (TCP), IPv4 datagram (UDP) and local stream sockets bound to a
 * path. Every call validates its arguments, traces its entry and each failure
 * (trace group 0, subgroup 6) and returns 0, a byte count or one of the codes
 * below. Sends never raise the broken-pipe signal.
 */
#ifndef VPL_IPC_SOCKET_H
#define VPL_IPC_SOCKET_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Socket types. */
#define IPC_SOCKET_TCP  0 /* AF_INET, SOCK_STREAM */
#define IPC_SOCKET_UDP  1 /* AF_INET, SOCK_DGRAM, IPPROTO_UDP */
#define IPC_SOCKET_UNIX 2 /* AF_UNIX, SOCK_STREAM */

/* Values of `fd` when the record holds no descriptor. */
#define IPC_FD_OPENING (-15028) /* set when an open starts; kept when it fails */
#define IPC_FD_CLOSED  (-15030) /* set by a successful close */

/* Result codes (a local connect with no server gives VPL_ERR_SOCKET_UNAVAILABLE, -9055;
 * one to a server whose queue of connections is full gives IPC_ERR_WOULD_BLOCK). */
#define IPC_ERR_INVALID     (-15025)
#define IPC_ERR_ACCEPT      (-15080)
#define IPC_ERR_BIND        (-15081)
#define IPC_ERR_CLOSE       (-15082)
#define IPC_ERR_CONNECT     (-15083)
#define IPC_ERR_LISTEN      (-15084)
#define IPC_ERR_OPEN        (-15085)
#define IPC_ERR_WOULD_BLOCK (-15086)
#define IPC_ERR_RECV        (-15087)
#define IPC_ERR_RECVFROM    (-15088)
#define IPC_ERR_SEND        (-15089)
#define IPC_ERR_SENDTO      (-15090)
#define IPC_ERR_GETPEERNAME (-15091)
#define IPC_ERR_SENDFILE    (-15092)

/* The record of one socket, owned by the caller. A record that is all zero
 * has never been opened: `isOpen` is 0, so closing it touches no descriptor
 * (its `fd` of 0 is not standard input's to close). */
typedef struct IPCSocket_t {
    uint8_t nonBlocking; /* non-zero when open or accept made it non-blocking */
    uint16_t port;       /* host order: last bind/connect port, or an accepted TCP peer's port */
    int32_t fd;          /* the descriptor, or IPC_FD_OPENING / IPC_FD_CLOSED */
    uint32_t sendDelay;  /* microseconds slept before every send (0: none) */
    uint32_t recvDelay;  /* microseconds slept before every receive (0: none) */
    int32_t type;        /* IPC_SOCKET_TCP, IPC_SOCKET_UDP or IPC_SOCKET_UNIX */
    uint8_t isOpen;      /* non-zero while `fd` holds a descriptor opened here */
} IPCSocket_t;

int IPCSocket_Open(IPCSocket_t* sock, int type, int nonBlocking);
int IPCSocket_Close(IPCSocket_t* sock);
int IPCSocket_Bind(IPCSocket_t* sock, const char* address, uint16_t port);
int IPCSocket_Listen(IPCSocket_t* sock, int backlog);
int IPCSocket_Accept(IPCSocket_t* sock, IPCSocket_t* client, int nonBlocking);
int IPCSocket_Connect(IPCSocket_t* sock, const char* address, uint16_t port);
int IPCSocket_Send(IPCSocket_t* sock, const void* buffer, uint32_t length, int flags);
int IPCSocket_SendTo(IPCSocket_t* sock, const char* address, uint16_t port, const void* buffer,
                     uint32_t length, int flags);
int IPCSocket_SendFile(IPCSocket_t* sock, int fd, int64_t* offset, uint32_t length);
int IPCSocket_Receive(IPCSocket_t* sock, void* buffer, int32_t length, int flags);
int IPCSocket_ReceiveFrom(IPCSocket_t* sock, const char* address, uint16_t port, void* buffer,
                          int32_t length, int flags);
int IPCSocket_SetDelay(IPCSocket_t* sock, uint32_t sendDelay, uint32_t recvDelay);
/* The host's first IPv4 address as dotted text in the system library's
 * static buffer (valid until the next such call), or NULL. */
const char* IPCSocket_GetAddress(const char* hostName);

#ifdef __cplusplus
}
#endif

#endif /* VPL_IPC_SOCKET_H */
