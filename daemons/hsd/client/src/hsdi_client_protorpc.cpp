// HSDI client library: the daemon's socket address, the per-thread
// connection that every call opens and closes, and the call logic shared by
// every generated call function.
//
// With a call time-out set, a call computes its deadline as it acquires its
// connection, and everything that may wait on the daemon counts against it:
// the connect (on the named socket through the send time-out of the
// blocking connect, which is the one way to bound a wait for room in the
// queue of a server that has stopped accepting; over TCP as a non-blocking
// connect), the TCP handshake byte, and through the channel's deadline
// every read and write of the request and the reply, the flush as the
// channel is deleted included.

#include "hsdi_client.h"
#include "hsdi_client_call.h"
#include "hsdi_client_hooks.h"

#include "hsdi_rpc-client.pb.h"

#include "FileProtoChannel.h"
#include "ProtoChannel.h"
#include "log.h"
#include "vpl_error.h"
#include "vpl_plat.h"
#include "vpl_th.h"
#include "vpl_time.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#ifndef HSDI_CLIENT_BUILD_DESCRIPTION
#define HSDI_CLIENT_BUILD_DESCRIPTION "hsdi_client"
#endif

#define HSDI_LOG(level, function, ...) LOGPrint(level, __FILE__, __LINE__, function, __VA_ARGS__)

namespace hsdi {
namespace client {

// ---- process-wide configuration ----

char hsdiSocketName[HSDI_SOCKET_NAME_SIZE] = "";
int s_hsdSockTestInstanceNum = 0;

namespace {

std::string s_hsdSockOsUserId;
VPLSocket_addr_t s_tcpSockAddr;
bool s_useTcpSockAddr = false;
VPLThread_once_t init_socketname_control = VPLTHREAD_ONCE_INIT;
// How long a whole call may take; 0 or VPL_TIMEOUT_NONE: no bound.
VPLTime_t s_callTimeout = 0;

// ---- per-thread connection state (all zero when a thread starts) ----

thread_local VPLSocket_addr_t tl_tcpSockAddr;
thread_local int tl_useTcpSockAddr;
thread_local ProtoChannel* tl_channel;
thread_local int tl_clientSockConnected;
thread_local VPLSocket_t tl_clientTcpSock;
thread_local VPLNamedSocketClient_t tl_clientNamedSock;

const VPLTime_t kTcpConnectTimeout = 30 * 1000 * 1000;     // 30 s
const VPLTime_t kHandshakeWriteTimeout = 6 * 1000 * 1000;  // 6 s
// The first byte on every TCP connection, before any request.
const unsigned char kTcpHandshakeByte = 0x01;

bool usingTcp()
{
    return tl_useTcpSockAddr != 0 || s_useTcpSockAddr;
}

// The deadline (a VPLTime_GetTimeStamp() value) of a call that starts now;
// 0 when calls have no bound, or one too long to reach.
VPLTime_t callDeadlineFromNow()
{
    if (s_callTimeout == 0 || s_callTimeout == VPL_TIMEOUT_NONE) {
        return 0;
    }
    const VPLTime_t now = VPLTime_GetTimeStamp();
    if (s_callTimeout >= VPL_TIMEOUT_NONE - now) {
        return 0;
    }
    return now + s_callTimeout;
}

// What is left until the deadline (0 once it has come); VPL_TIMEOUT_NONE
// without one.
VPLTime_t timeLeft(VPLTime_t deadline)
{
    if (deadline == 0) {
        return VPL_TIMEOUT_NONE;
    }
    const VPLTime_t now = VPLTime_GetTimeStamp();
    return now >= deadline ? 0 : deadline - now;
}

void privUpdateSocketName()
{
    if (s_hsdSockOsUserId.empty()) {
        char* osUserId = nullptr;
        int rv = VPL_GetOSUserId(&osUserId);
        if (rv < 0) {
            HSDI_LOG(LOG_LEVEL_ERROR, __func__, "Failed to get user id, rv = %d", rv);
            return;
        }
        s_hsdSockOsUserId = osUserId;
        VPL_ReleaseOSUserId(osUserId);
    }
    // Bounded: a path longer than the buffer is cut to 99 characters.
    snprintf(hsdiSocketName, sizeof(hsdiSocketName), "/tmp/%s.hsdi.sock.%d.%s",
             HSDI_SOCKET_NAME_PREFIX, s_hsdSockTestInstanceNum, s_hsdSockOsUserId.c_str());
    HSDI_LOG(LOG_LEVEL_INFO, __func__, "Now using socket name \"%s\"", hsdiSocketName);
}

void privHsdiClientInit()
{
    int rv = VPL_Init();
    if (rv != VPL_OK && rv != VPL_ERR_ALREADY_INIT) {
        HSDI_LOG(LOG_LEVEL_ERROR, __func__, "%s failed: %d", "VPL_Init", rv);
        return;
    }
    HSDI_LOG(LOG_LEVEL_INFO, __func__, "BUILD: %s", HSDI_CLIENT_BUILD_DESCRIPTION);
    privUpdateSocketName();
}

void updateOrInitSocketName()
{
    if (hsdiSocketName[0] != '\0') {
        privUpdateSocketName();
    } else {
        VPLThread_Once(&init_socketname_control, privHsdiClientInit);
    }
}

// Whether `uid` is root or our own user.
bool trustedUid(uid_t uid)
{
    return uid == 0 || uid == getuid() || uid == geteuid();
}

const char* kindOfEntry(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFLNK: return "a symbolic link";
    case S_IFREG: return "a regular file";
    case S_IFDIR: return "a directory";
    case S_IFIFO: return "a FIFO";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    default: return "an entry of unknown type";
    }
}

// What is at the socket path itself, a link not followed: the path lives in
// the world-writable /tmp, so another local user could plant a link there to
// a socket of some other service that runs as root, which the peer check
// below would accept. Only a socket owned by root or by our own user is
// trusted; /tmp's sticky bit keeps other users from replacing such an entry
// once it is there. What the connect then reaches is checked again after it
// (checkNamedSocketAddress). `found` tells whether there was an entry to
// look at: without one the connect itself reports the daemon missing.
int checkNamedSocketPath(bool& found)
{
    struct stat st;
    found = false;
    if (lstat(hsdiSocketName, &st) != 0) {
        if (errno == ENOENT) {
            return VPL_OK;
        }
        int rv = VPLError_XlatErrno(errno);
        HSDI_LOG(LOG_LEVEL_ERROR, "HSDIClient_OpenNamedSocket",
                 "Cannot look at the socket path \"%s\": %d", hsdiSocketName, rv);
        return rv;
    }
    found = true;
    if (!S_ISSOCK(st.st_mode)) {
        HSDI_LOG(LOG_LEVEL_ERROR, "HSDIClient_OpenNamedSocket",
                 "Refusing the socket path \"%s\": it is %s, not a socket owned by root or uid %u",
                 hsdiSocketName, kindOfEntry(st.st_mode), (unsigned)getuid());
        return VPL_ERR_ACCES;
    }
    if (!trustedUid(st.st_uid)) {
        HSDI_LOG(
            LOG_LEVEL_ERROR, "HSDIClient_OpenNamedSocket",
            "Refusing the socket path \"%s\": it is a socket owned by uid %u, not by root or uid %u",
            hsdiSocketName, (unsigned)st.st_uid, (unsigned)getuid());
        return VPL_ERR_ACCES;
    }
    return VPL_OK;
}

// Who listens on the named socket: the path lives in the world-writable
// /tmp, so any local user could bind it while the daemon is down and receive
// what we send (passwords among it). Only root or our own user may answer.
int checkNamedSocketPeer(int fd)
{
    struct ucred cred;
    socklen_t len = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        int rv = VPLError_XlatErrno(errno);
        HSDI_LOG(LOG_LEVEL_ERROR, "HSDIClient_OpenNamedSocket",
                 "Cannot read the credentials of the listener on \"%s\": %d", hsdiSocketName, rv);
        return rv;
    }
    if (!trustedUid(cred.uid)) {
        HSDI_LOG(LOG_LEVEL_ERROR, "HSDIClient_OpenNamedSocket",
                 "Refusing the listener on \"%s\": it runs as uid %u, not as root or uid %u",
                 hsdiSocketName, (unsigned)cred.uid, (unsigned)getuid());
        return VPL_ERR_ACCES;
    }
    return VPL_OK;
}

// Which socket the connect reached: the connect follows whatever name is at
// the path by then, which may not be the entry looked at before. A second
// name (a hard link) for another service's socket passes the look, and so
// does a link planted between the look and the connect while the daemon
// restarts. The address the listener was bound at tells them apart: only
// the socket bound at the daemon's own path is taken.
int checkNamedSocketAddress(int fd)
{
    struct sockaddr_un peer;
    socklen_t len = sizeof(peer);
    if (getpeername(fd, reinterpret_cast<struct sockaddr*>(&peer), &len) != 0) {
        int rv = VPLError_XlatErrno(errno);
        HSDI_LOG(LOG_LEVEL_ERROR, "HSDIClient_OpenNamedSocket",
                 "Cannot read the address of the listener on \"%s\": %d", hsdiSocketName, rv);
        return rv;
    }
    // A path address ends at its first zero byte; an unnamed or abstract
    // one has no path (length 0).
    const size_t offset = offsetof(struct sockaddr_un, sun_path);
    size_t pathLen = 0;
    if (len > offset && peer.sun_family == AF_UNIX) {
        pathLen = strnlen(peer.sun_path, std::min<size_t>(len - offset, sizeof(peer.sun_path)));
    }
    if (pathLen != 0 && pathLen == strlen(hsdiSocketName) &&
        memcmp(peer.sun_path, hsdiSocketName, pathLen) == 0) {
        return VPL_OK;
    }
    // The other path as text for the log, control bytes shown as '?'.
    char bound[sizeof(peer.sun_path) + 1];
    for (size_t i = 0; i < pathLen; ++i) {
        const unsigned char c = static_cast<unsigned char>(peer.sun_path[i]);
        bound[i] = (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
    }
    bound[pathLen] = '\0';
    if (pathLen == 0) {
        HSDI_LOG(LOG_LEVEL_ERROR, "HSDIClient_OpenNamedSocket",
                 "Refusing the listener on \"%s\": it is not bound at any path", hsdiSocketName);
    } else {
        HSDI_LOG(LOG_LEVEL_ERROR, "HSDIClient_OpenNamedSocket",
                 "Refusing the listener on \"%s\": it is bound at \"%s\", not at that path",
                 hsdiSocketName, bound);
    }
    return VPL_ERR_ACCES;
}

// Clears O_NONBLOCK: the channel reads and writes a blocking socket.
int makeBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        return VPLError_XlatErrno(errno);
    }
    return VPL_OK;
}

// Creates the thread's TCP socket and connects it to the configured address,
// waiting 30 s at most, and no longer than the deadline (0: none) leaves.
// Only a non-blocking socket's connect keeps to its time-out: a blocking
// one waits for the server as long as it takes (for minutes when its queue
// is full), so a call with a deadline connects without blocking, then
// makes the socket blocking as it is without one.
int hsdiNewTcpSocket(VPLSocket_t* sock, VPLTime_t deadline)
{
    const VPLSocket_addr_t& addr = tl_useTcpSockAddr ? tl_tcpSockAddr : s_tcpSockAddr;
    const int nonBlocking = deadline != 0 ? 1 : 0;
    *sock = VPLSocket_Create(addr.family, SOCK_STREAM, nonBlocking);
    if (VPLSocket_Equal(*sock, VPLSOCKET_INVALID)) {
        HSDI_LOG(LOG_LEVEL_ERROR, __func__, "Failed to create the socket");
        return HSDI_ERROR_FAIL;
    }
    const VPLTime_t timeout = std::min(kTcpConnectTimeout, timeLeft(deadline));
    int rv = VPLSocket_ConnectWithTimeout(*sock, &addr, sizeof(addr), timeout);
    if (rv < 0) {
        if (timeout == kTcpConnectTimeout) {
            HSDI_LOG(LOG_LEVEL_ERROR, __func__, "VPLSocket_ConnectWithTimeout(30s) failed: %d", rv);
        } else {
            HSDI_LOG(LOG_LEVEL_ERROR, __func__,
                     "VPLSocket_ConnectWithTimeout(%llu us, the call's time left) failed: %d",
                     static_cast<unsigned long long>(timeout), rv);
        }
    } else if (nonBlocking) {
        rv = makeBlocking(sock->fd);
        if (rv < 0) {
            HSDI_LOG(LOG_LEVEL_ERROR, __func__, "Cannot make the socket blocking: %d", rv);
        }
    }
    if (rv < 0) {
        VPLSocket_Close(*sock);
        *sock = VPLSOCKET_INVALID;
        return rv;
    }
    tl_clientSockConnected = 1;
    return VPL_OK;
}

int openNamedSocket(VPLNamedSocketClient_t* client, VPLTime_t deadline);

void _releaseClientCommon()
{
    if (tl_channel != nullptr) {
        // Flushes whatever the channel still buffers.
        delete tl_channel;
    }
    tl_channel = nullptr;
    if (!tl_clientSockConnected) {
        return;
    }
    if (usingTcp()) {
        int rv = VPLSocket_Close(tl_clientTcpSock);
        if (rv < 0) {
            HSDI_LOG(LOG_LEVEL_ERROR, __func__, "VPLSocket_Close returned %d", rv);
        }
        tl_clientTcpSock = VPLSOCKET_INVALID;
    } else {
        int rv = VPLNamedSocketClient_Close(&tl_clientNamedSock);
        if (rv < 0) {
            HSDI_LOG(LOG_LEVEL_ERROR, __func__, "VPLNamedSocketClient_Close returned %d", rv);
        }
    }
    tl_clientSockConnected = 0;
}

// The channel of a connection; its reads and writes keep to the deadline
// (0: none).
FileProtoChannel* newChannel(int fd, bool ignoredFlag, VPLTime_t deadline)
{
    FileProtoChannel* channel = new FileProtoChannel(fd, false, ignoredFlag);
    channel->setDeadline(deadline);
    return channel;
}

int _acquireClientCommon()
{
    // Everything from here to the end of the call counts against it.
    const VPLTime_t deadline = callDeadlineFromNow();
    if (usingTcp()) {
        if (!tl_clientSockConnected) {
            int rv = hsdiNewTcpSocket(&tl_clientTcpSock, deadline);
            if (rv < 0) {
                return rv;
            }
        }
        if (tl_channel == nullptr) {
            tl_channel = newChannel(tl_clientTcpSock.fd, true, deadline);
            int rv = VPLSocket_Write(tl_clientTcpSock, &kTcpHandshakeByte, 1,
                                     std::min(kHandshakeWriteTimeout, timeLeft(deadline)));
            if (rv != 1) {
                HSDI_LOG(LOG_LEVEL_WARN, __func__, "VPLSocket_Write failed: %d", rv);
                if (rv < 0) {
                    _releaseClientCommon();
                    return rv;
                }
            }
        }
        return VPL_OK;
    }

    if (!tl_clientSockConnected) {
        int rv = openNamedSocket(&tl_clientNamedSock, deadline);
        if (rv < 0) {
            return rv;
        }
        tl_clientSockConnected = 1;
    }
    if (tl_channel == nullptr) {
        tl_channel = newChannel(VPLNamedSocketClient_GetFd(&tl_clientNamedSock), false, deadline);
    }
    return VPL_OK;
}

int acquireSyncServiceClient(hsd::HSDIServiceClient*& client)
{
    int rv = _acquireClientCommon();
    if (rv < 0) {
        return rv;
    }
    client = new hsd::HSDIServiceClient(*tl_channel);
    return VPL_OK;
}

void releaseSyncServiceClient(hsd::HSDIServiceClient*& client)
{
    delete client;
    client = nullptr;
    _releaseClientCommon();
}

// Leaves the caller's response cleared after an exception. A parse cut short
// by one (an allocation failing as a sub-message is created) can leave a
// presence bit set over a sub-message that was never made; protobuf's own
// Clear() would then fail on the next call with the same response. The
// message is swapped into a fresh one of its type, which is destroyed:
// destruction frees whatever exists and does not look at presence bits.
void resetResponseAfterException(google::protobuf::Message* response)
{
    if (response == nullptr) {
        return;
    }
    try {
        std::unique_ptr<google::protobuf::Message> fresh(response->New());
        response->GetReflection()->Swap(response, fresh.get());
    } catch (const std::exception&) {
        // Out of memory again: nothing more can be done here.
    }
}

}  // namespace

// ---- configuration ----

void HSDIClient_SetTestInstanceNum(int testInstanceNum)
{
    HSDI_LOG(LOG_LEVEL_INFO, __func__, "HSDIClient_SetTestInstanceNum(%d)", testInstanceNum);
    s_hsdSockTestInstanceNum = testInstanceNum;
    s_useTcpSockAddr = false;
    updateOrInitSocketName();
}

void HSDIClient_SetOsUserId(const char* osUserId)
{
    HSDI_LOG(LOG_LEVEL_INFO, __func__, "HSDIClient_SetOsUserId(%s)", osUserId);
    s_hsdSockOsUserId = osUserId;
    s_useTcpSockAddr = false;
    updateOrInitSocketName();
}

void HSDIClient_SetCallTimeout(VPLTime_t timeout)
{
    HSDI_LOG(LOG_LEVEL_INFO, __func__, "HSDIClient_SetCallTimeout(%llu us)",
             static_cast<unsigned long long>(timeout));
    s_callTimeout = timeout;
}

static void logRemoteSocket(const char* function, const VPLSocket_addr_t& addr)
{
    const unsigned char* ip = reinterpret_cast<const unsigned char*>(&addr.addr);
    HSDI_LOG(LOG_LEVEL_INFO, function, "%s(%u.%u.%u.%u:%u)", function, ip[0], ip[1], ip[2], ip[3],
             (unsigned)ntohs(addr.port));
}

void HSDIClient_SetRemoteSocket(const VPLSocket_addr_t& addr)
{
    logRemoteSocket(__func__, addr);
    s_tcpSockAddr = addr;
    s_useTcpSockAddr = true;
}

void HSDIClient_SetRemoteSocketForThread(const VPLSocket_addr_t& addr)
{
    logRemoteSocket(__func__, addr);
    tl_tcpSockAddr = addr;
    tl_useTcpSockAddr = 1;
}

namespace detail {
void (*betweenLookAndConnect)(const char* path) = nullptr;
}  // namespace detail

int HSDIClient_OpenNamedSocket(VPLNamedSocketClient_t* client)
{
    return openNamedSocket(client, callDeadlineFromNow());
}

namespace {

// HSDIClient_OpenNamedSocket, its connect waiting no longer than the
// deadline (0: none) leaves.
int openNamedSocket(VPLNamedSocketClient_t* client, VPLTime_t deadline)
{
    int rv = VPLThread_Once(&init_socketname_control, privHsdiClientInit);
    if (rv < 0) {
        HSDI_LOG(LOG_LEVEL_ERROR, "HSDIClient_OpenNamedSocket",
                 "Failed to init the socket name, rv = %d", rv);
        return rv;
    }
    bool checkedBefore = false;
    rv = checkNamedSocketPath(checkedBefore);
    if (rv < 0) {
        return rv;
    }
    if (detail::betweenLookAndConnect != nullptr) {
        detail::betweenLookAndConnect(hsdiSocketName);
    }
    rv = deadline == 0
             ? VPLNamedSocketClient_Open(hsdiSocketName, client)
             : VPLNamedSocketClient_OpenWithTimeout(hsdiSocketName, client, timeLeft(deadline));
    if (rv < 0) {
        return rv;
    }
    if (!checkedBefore) {
        // Nothing was there a moment ago, yet the connect succeeded: look at
        // what appeared. An entry gone again is not trusted either.
        bool found = false;
        rv = checkNamedSocketPath(found);
        if (rv == VPL_OK && !found) {
            HSDI_LOG(LOG_LEVEL_ERROR, "HSDIClient_OpenNamedSocket",
                     "Refusing the socket path \"%s\": it was gone once connected", hsdiSocketName);
            rv = VPL_ERR_ACCES;
        }
    }
    if (rv == VPL_OK) {
        rv = checkNamedSocketPeer(VPLNamedSocketClient_GetFd(client));
    }
    if (rv == VPL_OK) {
        rv = checkNamedSocketAddress(VPLNamedSocketClient_GetFd(client));
    }
    if (rv < 0) {
        VPLNamedSocketClient_Close(client);
        return rv;
    }
    return VPL_OK;
}

}  // namespace

// ---- the call logic of every call function ----

namespace detail {

void logCall(const char* functionName)
{
    HSDI_LOG(LOG_LEVEL_DEBUG, functionName, "%s", functionName);
}

CallConnection::CallConnection(const char* functionName)
    : functionName_(functionName), stub_(nullptr)
{
}

CallConnection::~CallConnection()
{
    releaseSyncServiceClient(stub_);
}

int CallConnection::open()
{
    int rv = acquireSyncServiceClient(stub_);
    if (rv < 0) {
        if (rv == VPL_ERR_SOCKET_UNAVAILABLE) {
            HSDI_LOG(LOG_LEVEL_INFO, functionName_,
                     "The HSD process doesn't appear to be running.");
        } else {
            HSDI_LOG(LOG_LEVEL_ERROR, functionName_, "Failed to connect to HSD: %d", rv);
        }
    }
    return rv;
}

int CallConnection::rpcFailed(const RpcStatus& status)
{
    HSDI_LOG(LOG_LEVEL_ERROR, functionName_, "RPC layer returned %d: %s",
             static_cast<int>(status.status()), status.errordetail().c_str());
    return HSDI_ERROR_RPC_FAILURE;
}

int CallConnection::caught(const std::exception& e, google::protobuf::Message* response)
{
    int result;
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) {
        HSDI_LOG(LOG_LEVEL_ERROR, functionName_, "allocation failed: %s", e.what());
        result = HSDI_ERROR_OUT_OF_MEMORY;
    } else {
        HSDI_LOG(LOG_LEVEL_ERROR, functionName_, "Caught unexpected exception: %s", e.what());
        result = HSDI_ERROR_FAIL;
    }
    resetResponseAfterException(response);
    return result;
}

int callResult(const char* functionName, const RpcStatus& status)
{
    const int result = status.appstatus();
    if (result < 0) {
        HSDI_LOG(LOG_LEVEL_INFO, functionName, "HSD returned %d (%s)", result,
                 status.errordetail().c_str());
    } else {
        HSDI_LOG(LOG_LEVEL_INFO, functionName, "HSD returned %d", result);
    }
    return result;
}

}  // namespace detail

}  // namespace client
}  // namespace hsdi
