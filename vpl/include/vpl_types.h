/*
 * Basic types of the platform layer.
 *
 * Times and durations are microseconds in an unsigned 64-bit integer; the
 * all-ones value means "no time-out".  Results are plain ints: VPL_OK (0) on
 * success, a count or descriptor where one is due, or a negative VPL_ERR_*
 * code (vpl_error.h).
 */
#ifndef VPL_TYPES_H
#define VPL_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Success. */
#define VPL_OK 0

/* Microseconds: a point in time or a duration. */
typedef uint64_t VPLTime_t;

/* A time-out of this value waits without limit. */
#define VPL_TIMEOUT_NONE ((VPLTime_t)UINT64_MAX)

/* The null pointer as the assertion macros print it. */
#define VPL_VOID_PTR_NULL ((const void*)0)

/*
 * Broken-down local or universal time.  usec holds the whole sub-second part
 * (0.123456 s gives msec 123 and usec 123456).
 */
typedef struct VPLTime_CalendarTime__t {
    int32_t year;  /* full year */
    int32_t month; /* 1 to 12 */
    int32_t day;   /* 1 to 31 */
    int32_t hour;  /* 0 to 23 */
    int32_t min;   /* 0 to 59 */
    int32_t sec;   /* 0 to 60 */
    int32_t msec;  /* 0 to 999 */
    int32_t usec;  /* 0 to 999999 */
} VPLTime_CalendarTime;

#ifdef __cplusplus
}
#endif

#endif /* VPL_TYPES_H */
