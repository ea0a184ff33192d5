/*
 * IPv4 sockets and network addresses of the platform layer.
 *
 * Thin wrappers over BSD sockets that take a socket handle by value, check
 * it, pass the system's constants (families, types, option levels and names,
 * shutdown directions) through unchanged and translate failures into
 * platform codes (vpl_error.h). Connects distinguish private from public
 * destinations for their time-outs; VPLSocket_Write and VPLSocket_Read move a
 * whole buffer within one time-out; poll uses the layer's own event bits.
 * No send ever raises the broken-pipe signal.
 */
#ifndef VPL_SOCKET_H
#define VPL_SOCKET_H

#include <stddef.h>
#include <stdint.h>

#include "vpl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A socket handle: one platform file descriptor, passed by value. */
typedef struct VPLSocket__t {
    int fd;
} VPLSocket_t;

/* The handle that stands for no socket (descriptor -1). */
static const VPLSocket_t VPLSOCKET_INVALID = {-1};

/* Non-zero when two handles hold the same descriptor. */
static inline int VPLSocket_Equal(VPLSocket_t a, VPLSocket_t b)
{
    return a.fd == b.fd;
}

/* An IPv4 address in network byte order. */
typedef uint32_t VPLNet_addr_t;
#define VPLNET_ADDR_INVALID ((VPLNet_addr_t)0xFFFFFFFFu)

/* An IPv4 socket address; pass sizeof(VPLSocket_addr_t) (12) where a call
 * asks for an address size. Calls that read one ignore `family`; calls that
 * fill one write 2 (IPv4). */
typedef struct VPLSocket_addr_t {
    int32_t family;
    VPLNet_addr_t addr; /* network byte order */
    uint16_t port;      /* network byte order */
} VPLSocket_addr_t;

/* One poll entry; laid out exactly as the system's poll record. */
typedef struct VPLSocket_poll_t {
    int32_t socket;
    uint16_t events;
    uint16_t revents;
} VPLSocket_poll_t;

/* Poll conditions. The first three may be asked for; all are reported. */
#define VPLSOCKET_POLL_IN      0x1
#define VPLSOCKET_POLL_PRI     0x2
#define VPLSOCKET_POLL_OUT     0x4
#define VPLSOCKET_POLL_ERR     0x100
#define VPLSOCKET_POLL_HUP     0x200
#define VPLSOCKET_POLL_INVALID 0x400

/* Socket life and options. */
int VPLSocket_Init(void);
int VPLSocket_Quit(void);
VPLSocket_t VPLSocket_Create(int family, int type, int nonBlocking);
int VPLSocket_Close(VPLSocket_t socket);
int VPLSocket_Shutdown(VPLSocket_t socket, int how);
int VPLSocket_Bind(VPLSocket_t socket, const VPLSocket_addr_t* addr);
int VPLSocket_Listen(VPLSocket_t socket, int backlog);
int VPLSocket_Accept(VPLSocket_t socket, VPLSocket_addr_t* addr, size_t addrSize,
                     VPLSocket_t* connectedSocket);
int VPLSocket_Connect(VPLSocket_t socket, const VPLSocket_addr_t* addr, size_t addrSize);
int VPLSocket_ConnectWithTimeout(VPLSocket_t socket, const VPLSocket_addr_t* addr, size_t addrSize,
                                 VPLTime_t timeout);
int VPLSocket_ConnectWithTimeouts(VPLSocket_t socket, const VPLSocket_addr_t* addr, size_t addrSize,
                                  VPLTime_t privateTimeout, VPLTime_t publicTimeout);
int VPLSocket_SetSockOpt(VPLSocket_t socket, int level, int optionName, const void* optionValue,
                         unsigned int optionLen);
int VPLSocket_GetSockOpt(VPLSocket_t socket, int level, int optionName, void* optionValue,
                         unsigned int optionLen);
int VPLSocket_SetKeepAlive(VPLSocket_t socket, int enable, int waitSec, int intervalSec, int count);
int VPLSocket_GetKeepAlive(VPLSocket_t socket, int* enable, int* waitSec, int* intervalSec,
                           int* count);

/* Data transfer. */
int VPLSocket_Send(VPLSocket_t socket, const void* buf, int len);
int VPLSocket_Recv(VPLSocket_t socket, void* buf, int len);
int VPLSocket_SendTo(VPLSocket_t socket, const void* buf, int len, const VPLSocket_addr_t* addr);
int VPLSocket_RecvFrom(VPLSocket_t socket, void* buf, int len, VPLSocket_addr_t* addr,
                       size_t addrSize);
int VPLSocket_Poll(VPLSocket_poll_t* sockets, int numSockets, VPLTime_t timeout);
int VPLSocket_Write(VPLSocket_t socket, const void* buf, int len, VPLTime_t timeout);
int VPLSocket_Read(VPLSocket_t socket, void* buf, int len, VPLTime_t timeout);

/* Addresses of a socket (network byte order). */
VPLNet_addr_t VPLSocket_GetAddr(VPLSocket_t socket);
uint16_t VPLSocket_GetPort(VPLSocket_t socket);
VPLNet_addr_t VPLSocket_GetPeerAddr(VPLSocket_t socket);
uint16_t VPLSocket_GetPeerPort(VPLSocket_t socket);

/* Network addresses (network byte order). */
VPLNet_addr_t VPLNet_GetAddr(const char* hostName);
int VPLNet_GetLocalAddrList(VPLNet_addr_t* addrs, VPLNet_addr_t* netmasks);
VPLNet_addr_t VPLNet_GetLocalAddr(void);
VPLNet_addr_t VPLNet_GetDefaultGateway(void);
char* VPLNet_Ntop(const VPLNet_addr_t* src, char* dest, size_t count);

#ifdef __cplusplus
}
#endif

#endif /* VPL_SOCKET_H */
