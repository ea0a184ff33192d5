/*
 * System log client: BSD-syslog datagrams ("<12>" and the text) to UDP port
 * 514 of a server set with VPLSyslog_SetServer. Without a server nothing is
 * sent.
 */
#ifndef VPL_SYSLOG_H_
#define VPL_SYSLOG_H_

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VPLSYSLOG_PORT     514
#define VPLSYSLOG_PRIORITY 12 /* facility user, severity warning */

/* Sends at most the first len characters of text as one datagram when a
 * server is set. Always returns 0. */
int VPLSyslog(const char* text, size_t len);

/* Sets the server: 0, VPL_ERR_SOCKET, VPL_ERR_UNKNOWN_HOST or
 * VPL_ERR_NOTCONN. */
int VPLSyslog_SetServer(const char* hostname);

#ifdef __cplusplus
}
#endif

#endif /* VPL_SYSLOG_H_ */
