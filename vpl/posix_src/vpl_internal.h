/*
 * Private to the platform library (its units in vpl/ and vuvev/ and their
 * tests): how a unit cites itself, the errno translation every wrapper uses,
 * and the calls that units share but callers outside the library do not see.
 *
 * A unit cites itself in reports and assertions by its path from the code
 * base's root, without extension: it defines VPL_THIS_UNIT at its very top,
 * before any include, e.g.
 *
 *     #define VPL_THIS_UNIT "vpl/posix_src/vpl__th"
 *
 * VPL_REPORT and the assertion macros of vpl_assert.h then cite that text.
 */
#ifndef VPL_INTERNAL_H
#define VPL_INTERNAL_H

#include <stdarg.h>
#include <stdint.h>
#include <sys/statvfs.h>
#include <time.h>

#include "vpl_error.h"
#include "vpl_plat.h"
#include "vpl_socket.h"
#include "vpl_th.h"
#include "vpl_time.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A report at the given level citing the calling unit. */
#define VPL_REPORT(level, ...) VPL_ReportMsg((level), VPL_THIS_UNIT, __LINE__, __VA_ARGS__)

/*
 * The platform code of a system error number: an errno value after a failed
 * call, or the number a pthread call returns.  0 gives VPL_OK.
 */
static inline int VPLError_priv_Xlat(int err)
{
    return err != 0 ? VPLError_XlatErrno(err) : VPL_OK;
}

/*
 * The formatted text in a new buffer from malloc (the caller frees it), or
 * NULL when the format fails or memory runs out.  `ap` is left untouched:
 * the function works on copies of it.  (vpl__malloc_printf)
 */
char* VPL_MallocVsprintf(const char* format, va_list ap);

/* ---- time (vpl__thread_synch) ---- */

/*
 * Turns a time-out into a wall-clock deadline from "now".  A deadline whose
 * seconds would pass 2^31-1 (the target's 32-bit time_t), VPL_TIMEOUT_NONE
 * among them, saturates to 2147483647 s and 999,999,999 ns.
 */
void privTimeoutToTimespec(const struct timespec* now, VPLTime_t timeout,
                           struct timespec* deadline);

/* ---- threads (vpl__th) ---- */

/* The default attributes used when a creation call gets none. */
extern const VPLThread_attr_t vplThread__default_attrs;

/* Maps a priority 0 to 9 to (policy, native priority); VPL_ERR_INVALID
 * (with SCHED_RR and -1) for any other value. */
int VPLThread_MapPrioToNativePrio(int* policy, int* nativePrio, int priority);
/* Fills platform attributes (already initialised) from the layer's. */
void VPLThread_MapAttrsToNativeAttrs(pthread_attr_t* nativeAttrs, const VPLThread_attr_t* attrs);

/* ---- initialisation (vpl__plat): the cryptographic library's hooks ----
 *
 * VPL_Init installs one lock per lock the library asks for, and VPL_Quit
 * removes the hooks, through these three calls.  By default they are the
 * library's own; tests put fakes in their place. */
typedef struct VPL_CryptoLockHooks__t {
    int (*numLocks)(void);
    void (*setIdCallback)(unsigned long (*idFunction)(void));
    void (*setLockingCallback)(void (*lockingFunction)(int mode, int n, const char* file,
                                                       int line));
} VPL_CryptoLockHooks_t;

/* Replaces the three calls; null restores the library's. */
void VPL_priv_SetCryptoLockHooks(const VPL_CryptoLockHooks_t* hooks);

/* ---- files (vpl__fs) ---- */

/* The two figures of VPLFS_GetSpace from a statvfs record. */
void VPLFS_priv_SpaceFromStatvfs(const struct statvfs* st, uint64_t* total, uint64_t* available);

/* ---- sockets (vpl__socket) ---- */

/* 1 for a destination that takes the short (private) connect time-out:
 * 10/8, 172.16/12, 192.168/16, 169.254/16 and exactly 127.0.0.1; `addr` in
 * network byte order. */
int VPLSocket_priv_IsPrivateDest(VPLNet_addr_t addr);

#ifdef __cplusplus
}
#endif

#endif /* VPL_INTERNAL_H */
