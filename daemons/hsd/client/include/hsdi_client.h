// HSDI client library: synchronous calls of the daemon hsd's remote
// procedures, one connection per call.
//
// Every call function (HSDILogin, HSDIGetSystemState, ...; one per rpc of
// HSDIService, generated into hsdi_rpc-calls.pb.h) opens a new connection for
// the calling thread, sends the request, reads the status and the response,
// closes the connection and returns one int:
//   >= 0                         the daemon's application status (0 when absent)
//   < 0 from the daemon          the daemon's error, passed on unchanged
//   HSDI_ERROR_RPC_FAILURE       the RPC layer reported a status other than OK
//                                (also: the request not written or the reply
//                                not read within the call time-out, when one
//                                is set)
//   HSDI_ERROR_OUT_OF_MEMORY     std::bad_alloc was caught
//   HSDI_ERROR_FAIL              another std::exception was caught, or the
//                                TCP socket could not be created
//   VPL_ERR_SOCKET_UNAVAILABLE   no daemon listens on the named socket
//   VPL_ERR_TIMEOUT              the connection could not be made within the
//                                call time-out, when one is set (a daemon
//                                that has stopped accepting)
//   VPL_ERR_ACCES                the named socket is not the daemon's: the
//                                path holds something other than a socket of
//                                root or of the caller's own user, or the
//                                listener reached runs as another user or was
//                                bound at another path (a second name)
//   other negative               platform codes of a failed connection
//
// The daemon listens on the named socket
//   "/tmp/" HSDI_SOCKET_NAME_PREFIX ".hsdi.sock.<instance>.<numeric user id>"
// unless a TCP address is configured, in which case every connection starts
// with the handshake byte 0x01.
//
// Configure the library from one thread, before or between calls: the
// settings are plain process-wide variables.

#ifndef HSDI_CLIENT_H
#define HSDI_CLIENT_H

#include "vpl_named_socket.h"
#include "vpl_socket.h"

#include "hsdi_rpc-calls.pb.h"

#define HSDI_ERROR_FAIL          (-14020)
#define HSDI_ERROR_OUT_OF_MEMORY (-14026)
#define HSDI_ERROR_RPC_FAILURE   (-14090)

// Reverse-domain prefix of the daemon's named socket; the daemon builds the
// same path.
#define HSDI_SOCKET_NAME_PREFIX "lan.zufiles"

namespace hsdi {
namespace client {

// Size of the socket path buffer; a longer path is cut to 99 characters.
enum { HSDI_SOCKET_NAME_SIZE = 100 };

// Path of the daemon's named socket (empty until the first call or the first
// path setter).
extern char hsdiSocketName[HSDI_SOCKET_NAME_SIZE];

// Test instance number, the first variable part of the socket path.
extern int s_hsdSockTestInstanceNum;

// Sets the instance number, switches the process back to the named socket
// and (re)builds the socket path.
void HSDIClient_SetTestInstanceNum(int testInstanceNum);

// Sets the user-id part of the socket path (a NUL-terminated text, never
// null), switches the process back to the named socket and (re)builds the
// path. Once set, the platform is no longer asked for the user id.
void HSDIClient_SetOsUserId(const char* osUserId);

// Connects every thread of the process to the daemon over TCP at this IPv4
// address (until a path setter switches back).
void HSDIClient_SetRemoteSocket(const VPLSocket_addr_t& addr);

// Connects the calling thread over TCP at this address, for the rest of the
// thread's life; it wins over the process-wide setting.
void HSDIClient_SetRemoteSocketForThread(const VPLSocket_addr_t& addr);

// Bounds every call made from now on (named socket or TCP) as a whole: it
// ends within `timeout` microseconds of its start, however the daemon takes
// the connection and sends or reads the bytes. The connect, the writes of the
// request, the reads of the reply and the flush as the connection closes all
// count against one deadline, taken as the call acquires its connection. A
// connection not made in time gives VPL_ERR_TIMEOUT (a daemon that has
// stopped accepting, its queue of connections full); a request not written
// or a reply not read in time fails like any other write or read, and the
// call returns HSDI_ERROR_RPC_FAILURE (error detail "Error 110: ...",
// ETIMEDOUT): a daemon that never answers, answers a byte at a time or
// never reads the request. 0 (the default) or VPL_TIMEOUT_NONE: no bound, a
// call waits for as long as the daemon takes.
void HSDIClient_SetCallTimeout(VPLTime_t timeout);

// Opens a connection to the daemon's named socket into *client: 0 when
// connected, VPL_ERR_SOCKET_UNAVAILABLE when no daemon listens there,
// VPL_ERR_ACCES when what is at the path is not a socket owned by root or the
// caller's own user (nothing is connected), or when the listener reached is
// neither root nor the caller's own user or was bound at another path than
// this one (reached through a second name, or through a link put at the path
// after it was looked at; the connection is closed again before anything is
// written), VPL_ERR_TIMEOUT when a call time-out is set and the connect gets
// no room in the daemon's queue within it, another negative platform code
// otherwise.
int HSDIClient_OpenNamedSocket(VPLNamedSocketClient_t* client);

}  // namespace client
}  // namespace hsdi

#endif
