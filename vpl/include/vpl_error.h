/*
 * Platform error codes, errno translation and the report hook.  The
 * assertion failures are the extended layer's (vpl_assert.h).
 *
 * Every platform call returns VPL_OK (0), a non-negative count or descriptor,
 * or one of the negative codes below.  System errno values become these codes
 * through VPLError_XlatErrno.
 */
#ifndef VPL_ERROR_H
#define VPL_ERROR_H

#include <stddef.h>
#include <stdint.h>

#include "vpl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VPL_ERR_NOMEM              (-9000)
#define VPL_ERR_PERM               (-9001)
#define VPL_ERR_INTR               (-9002)
#define VPL_ERR_IO                 (-9003)
#define VPL_ERR_BADF               (-9004)
#define VPL_ERR_AGAIN              (-9005)
#define VPL_ERR_BUSY               (-9006)
#define VPL_ERR_INVALID            (-9007)
#define VPL_ERR_DEADLK             (-9008)
#define VPL_ERR_MAX                (-9009)
#define VPL_ERR_CONNRESET          (-9010)
#define VPL_ERR_DESTADDRREQ        (-9011)
#define VPL_ERR_FAULT              (-9012)
#define VPL_ERR_ISCONN             (-9013)
#define VPL_ERR_MSGSIZE            (-9014)
#define VPL_ERR_NOBUFS             (-9015)
#define VPL_ERR_NOTCONN            (-9016)
#define VPL_ERR_NOTSOCK            (-9017)
#define VPL_ERR_OPNOTSUPP          (-9018)
#define VPL_ERR_PIPE               (-9019)
#define VPL_ERR_ADDRINUSE          (-9020)
#define VPL_ERR_ADDRNOTAVAIL       (-9021)
#define VPL_ERR_LOOP               (-9022)
#define VPL_ERR_NAMETOOLONG        (-9023)
#define VPL_ERR_NOENT              (-9024)
#define VPL_ERR_NOTDIR             (-9025)
#define VPL_ERR_ROFS               (-9026)
#define VPL_ERR_UNKNOWN_HOST       (-9028)
#define VPL_ERR_SOCKET             (-9029)
#define VPL_ERR_CONNABORTED        (-9031)
#define VPL_ERR_UNREACH            (-9032)
#define VPL_ERR_NETDOWN            (-9033)
#define VPL_ERR_NETRESET           (-9034)
#define VPL_ERR_CONNREFUSED        (-9039)
#define VPL_ERR_NOSPC              (-9041)
#define VPL_ERR_NOTEMPTY           (-9042)
#define VPL_ERR_EXIST              (-9043)
#define VPL_ERR_NOSYS              (-9044)
#define VPL_ERR_NODEV              (-9045)
#define VPL_ERR_TXTBSY             (-9046)
#define VPL_ERR_SOCKET_UNAVAILABLE (-9055)
#define VPL_ERR_XDEV               (-9057)
#define VPL_ERR_ALREADY_INIT       (-9089)
#define VPL_ERR_NOT_INIT           (-9090)
#define VPL_ERR_ACCES              (-9091)
#define VPL_ERR_TIMEOUT            (-9096)
#define VPL_ERR_NOT_JOINABLE       (-9097)
#define VPL_ERR_FAIL               (-9099)

/* Report levels used by platform code. */
#define VPL_REPORT_ERROR   1
#define VPL_REPORT_WARNING 3
#define VPL_REPORT_INFO    6

/*
 * Translates a system errno value into a platform code.  0 gives 0; a value
 * the table does not list (any negative value too) is reported as a warning
 * and gives VPL_ERR_FAIL.
 */
int VPLError_XlatErrno(int errnum);

/*
 * The text of an errno value as the GNU strerror_r gives it: either in buf or
 * a static string of the system.
 */
const char* VPL_strerror_errno(int errnum, char* buf, size_t bufSize);

/* One report, handed to the report callback; lives only for that call. */
typedef struct VPLDebugMsg__t {
    const char* msg;      /* formatted text, or "Alloc failed while reporting!" */
    unsigned long thread; /* pthread_self of the reporting thread */
    const char* file;
    int32_t line;
    int32_t level; /* VPL_REPORT_ERROR, _WARNING or _INFO */
} VPLDebugMsg_t;

typedef void (*VPLDebugCallback_t)(VPLDebugMsg_t* msg);

/* Stores the one process-wide report callback; null switches reports off. */
void VPL_RegisterDebugCallback(VPLDebugCallback_t callback);

/*
 * Formats a report and hands it to the callback on the calling thread.
 * Without a callback nothing is formatted.
 */
void VPL_ReportMsg(int level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

#ifdef __cplusplus
}
#endif

#endif /* VPL_ERROR_H */
