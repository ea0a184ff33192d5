/*
 * System log client: each trace line of the default sink goes out as one
 * BSD-syslog datagram ("<12>" and the text) to UDP port 514 of the server set
 * by VPLSyslog_SetServer. Until a server is set nothing is sent.
 */
#include "vpl_syslog.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>

#include "vpl_error.h"
#include "vpl_socket.h"
#include "vpl_time.h"

namespace {

// The system-log UDP socket; VPLSOCKET_INVALID while no server is set.
VPLSocket_t syslog_socket = VPLSOCKET_INVALID;

// Datagram buffer: priority prefix, text, terminating zero (not sent).
const size_t SYSLOG_BUF_LEN = 1024;
const VPLTime_t SYSLOG_SEND_TIMEOUT = 10000000;  // 10 s

// Set while this thread sends a datagram. A failed send traces its failure,
// and that line comes back here through the default sink: it is not sent
// again (it would fail again and recurse without end); the sink still writes
// it to its other outputs.
thread_local bool tl_sending = false;

void closeSyslogSocket()
{
    VPLSocket_Close(syslog_socket);
    syslog_socket = VPLSOCKET_INVALID;
}

}  // namespace

extern "C" {

int VPLSyslog_SetServer(const char* hostname)
{
    if (!VPLSocket_Equal(syslog_socket, VPLSOCKET_INVALID)) {
        closeSyslogSocket();
    } else {
        VPLSocket_Init();
    }

    syslog_socket = VPLSocket_Create(AF_INET, SOCK_DGRAM, 0);
    if (VPLSocket_Equal(syslog_socket, VPLSOCKET_INVALID)) {
        return VPL_ERR_SOCKET;
    }

    VPLNet_addr_t addr = VPLNet_GetAddr(hostname);
    if (addr == VPLNET_ADDR_INVALID) {
        closeSyslogSocket();
        return VPL_ERR_UNKNOWN_HOST;
    }

    VPLSocket_addr_t sin;
    sin.family = AF_INET;
    sin.addr = addr;
    sin.port = htons(VPLSYSLOG_PORT);
    if (VPLSocket_Connect(syslog_socket, &sin, sizeof(sin)) != VPL_OK) {
        closeSyslogSocket();
        return VPL_ERR_NOTCONN;
    }
    return VPL_OK;
}

int VPLSyslog(const char* text, size_t len)
{
    if (VPLSocket_Equal(syslog_socket, VPLSOCKET_INVALID) || tl_sending) {
        return 0;
    }
    char buf[SYSLOG_BUF_LEN];
    // The text is cut at len characters and the whole datagram at 1023 bytes.
    int precision = len > SYSLOG_BUF_LEN ? (int)SYSLOG_BUF_LEN : (int)len;
    int n = snprintf(buf, sizeof(buf), "<%d>%.*s", VPLSYSLOG_PRIORITY, precision, text);
    if (n < 0) {
        return 0;
    }
    size_t sendLen = (size_t)n < sizeof(buf) ? (size_t)n : sizeof(buf) - 1;
    tl_sending = true;
    (void)VPLSocket_Write(syslog_socket, buf, (int)sendLen, SYSLOG_SEND_TIMEOUT);
    tl_sending = false;
    return 0;
}

}  // extern "C"
