/*
 * Time: a monotonic time stamp, the wall clock, calendar time, unit
 * conversions and the sleep.  All values are VPLTime_t microseconds.
 */
#ifndef VPL_TIME_H
#define VPL_TIME_H

#include <stdint.h>
#include <time.h>

#include "vpl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Microseconds of the monotonic clock since the first call in the process
 * (the first call returns 0). */
VPLTime_t VPLTime_GetTimeStamp(void);

/* Wall-clock microseconds since the Unix epoch. */
VPLTime_t VPLTime_GetTime(void);

/* Seconds to microseconds, computed in 64 bits (wrapping modulo 2^64). */
static inline VPLTime_t VPLTime_FromSec(int64_t sec)
{
    return (VPLTime_t)sec * (VPLTime_t)1000000u;
}

/* Whole milliseconds of a time value (truncated). */
static inline uint64_t VPLTime_ToMillisec(VPLTime_t t)
{
    return t / 1000u;
}

/* Has no effect; kept for callers that refresh a cached clock elsewhere. */
void VPLTime_Update(void);

/* The current time, broken down in local or universal time.  A null record
 * is left alone. */
void VPLTime_GetCalendarTimeLocal(VPLTime_CalendarTime* ct);
void VPLTime_GetCalendarTimeUniversal(VPLTime_CalendarTime* ct);

/* A given time (microseconds since the epoch), broken down. */
void VPLTime_ConvertToCalendarTimeLocal(VPLTime_t t, VPLTime_CalendarTime* ct);
void VPLTime_ConvertToCalendarTimeUniversal(VPLTime_t t, VPLTime_CalendarTime* ct);

/*
 * Sleeps once for the duration: 0 after the full sleep, -1 when a signal cut
 * it short or the system refused it.  0 yields the processor.  The whole
 * seconds of a sleep must fit in 31 bits (as on the 32-bit target); a longer
 * one is refused with -1 at once.
 */
int VPLThread_Sleep(VPLTime_t duration);

#ifdef __cplusplus
}
#endif

#endif /* VPL_TIME_H */
