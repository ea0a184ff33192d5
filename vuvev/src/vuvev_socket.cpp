// Moving a whole buffer through a socket within one time-out.

#include "vpl_socket.h"

#include "vpl_error.h"
#include "vpl_th.h"
#include "vpl_time.h"
#include "vpl_trace.h"

namespace {

// Pause between attempts when the socket reported room but a send would
// still block.
const VPLTime_t kAgainPause = 5000;

VPLTime_t deadlineAfter(VPLTime_t timeout)
{
    VPLTime_t now = VPLTime_GetTimeStamp();
    return timeout > VPL_TIMEOUT_NONE - now ? VPL_TIMEOUT_NONE : now + timeout;
}

// What is left of the caller's time-out for the next poll.
VPLTime_t timeLeft(VPLTime_t timeout, VPLTime_t deadline)
{
    if (timeout == VPL_TIMEOUT_NONE) {
        return VPL_TIMEOUT_NONE;
    }
    VPLTime_t now = VPLTime_GetTimeStamp();
    return now >= deadline ? 0 : deadline - now;
}

// Waits within what is left of the time-out until the socket is ready for
// `events`: a positive count when it is, VPL_ERR_TIMEOUT when the time ran
// out, or the poll's error.
int waitReady(VPLSocket_t socket, uint16_t events, VPLTime_t timeout, VPLTime_t deadline)
{
    VPLSocket_poll_t p = {socket.fd, events, 0};
    int rc = VPLSocket_Poll(&p, 1, timeLeft(timeout, deadline));
    return rc == 0 ? VPL_ERR_TIMEOUT : rc;
}

}  // namespace

extern "C" {

int VPLSocket_Write(VPLSocket_t socket, const void* buf, int len, VPLTime_t timeout)
{
    if (socket.fd == VPLSOCKET_INVALID.fd) {
        return VPL_ERR_BADF;
    }
    VPLTime_t deadline = deadlineAfter(timeout);
    if (len <= 0) {
        return 0;
    }
    const char* data = static_cast<const char*>(buf);
    int sent = 0;
    while (sent < len) {
        int rc = waitReady(socket, VPLSOCKET_POLL_OUT, timeout, deadline);
        if (rc < 0) {
            return rc;
        }
        VPLTime_t noted = VPLTime_GetTimeStamp();
        rc = VPLSocket_Send(socket, data + sent, len - sent);
        if (rc == 0) {
            break;  // the peer accepts nothing more
        }
        if (rc > 0) {
            sent += rc;
            if (sent < len && noted >= deadline) {
                return VPL_ERR_TIMEOUT;
            }
            continue;
        }
        if (rc == VPL_ERR_AGAIN) {
            if (noted < deadline) {
                VPLThread_Sleep(kAgainPause);
                continue;
            }
            return VPL_ERR_TIMEOUT;
        }
        VPLTrace_TraceEx(TRACE_WARN, __FILE__, __LINE__, "VPLSocket_Write", 1, TRACE_VPL,
                         VPL_SG_SOCKET, "VPLSocket_Send failed: %d", rc);
        return rc;
    }
    return sent;
}

int VPLSocket_Read(VPLSocket_t socket, void* buf, int len, VPLTime_t timeout)
{
    if (socket.fd == VPLSOCKET_INVALID.fd) {
        return VPL_ERR_BADF;
    }
    VPLTime_t deadline = deadlineAfter(timeout);
    if (len <= 0) {
        return 0;
    }
    char* data = static_cast<char*>(buf);
    int received = 0;
    while (received < len) {
        int rc = waitReady(socket, VPLSOCKET_POLL_IN | VPLSOCKET_POLL_PRI, timeout, deadline);
        if (rc < 0) {
            return rc;
        }
        VPLTime_t noted = VPLTime_GetTimeStamp();
        rc = VPLSocket_Recv(socket, data + received, len - received);
        if (rc == 0) {
            break;  // the peer closed
        }
        if (rc < 0) {
            return rc;
        }
        received += rc;
        if (received < len && noted >= deadline) {
            return VPL_ERR_TIMEOUT;
        }
    }
    return received;
}

}  // extern "C"
