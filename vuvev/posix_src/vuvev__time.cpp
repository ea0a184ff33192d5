// Calendar (broken-down) time.
#include "vpl_time.h"
#include "vuvev_internal.h"

#include <stddef.h>
#include <sys/time.h>
#include <time.h>

// conv is localtime_r or gmtime_r, which write into the caller's tm rather than shared storage; a
// null ct or a failed conversion returns with ct untouched.
extern "C" void VPLTime_priv_GetCalendarTime(VPLTime_CalendarTime* ct,
                                             struct tm* (*conv)(const time_t*, struct tm*),
                                             time_t sec, int32_t usec)
{
    if (ct == NULL) {
        return;
    }
    struct tm tm;
    if (conv(&sec, &tm) == NULL) {
        return;
    }
    // struct tm counts years from 1900 and months from 0, so the offsets give a full year and
    // months 1 to 12.
    ct->year = tm.tm_year + 1900;
    ct->month = tm.tm_mon + 1;
    ct->day = tm.tm_mday;
    ct->hour = tm.tm_hour;
    ct->min = tm.tm_min;
    ct->sec = tm.tm_sec;
    // usec keeps all the microseconds, not a remainder: 123456 gives msec 123 and usec 123456.
    ct->msec = usec / 1000;
    ct->usec = usec;
}

extern "C" void VPLTime_GetCalendarTimeLocal(VPLTime_CalendarTime* ct)
{
    struct timeval tv;
    gettimeofday(&tv, NULL);
    VPLTime_priv_GetCalendarTime(ct, localtime_r, tv.tv_sec, static_cast<int32_t>(tv.tv_usec));
}

extern "C" void VPLTime_GetCalendarTimeUniversal(VPLTime_CalendarTime* ct)
{
    struct timeval tv;
    gettimeofday(&tv, NULL);
    VPLTime_priv_GetCalendarTime(ct, gmtime_r, tv.tv_sec, static_cast<int32_t>(tv.tv_usec));
}

// The microsecond count is split into seconds and the rest: 1500000 gives sec 1 and usec 500000.
extern "C" void VPLTime_ConvertToCalendarTimeLocal(VPLTime_t t, VPLTime_CalendarTime* ct)
{
    VPLTime_priv_GetCalendarTime(ct, localtime_r, static_cast<time_t>(t / 1000000u),
                                 static_cast<int32_t>(t % 1000000u));
}

extern "C" void VPLTime_ConvertToCalendarTimeUniversal(VPLTime_t t, VPLTime_CalendarTime* ct)
{
    VPLTime_priv_GetCalendarTime(ct, gmtime_r, static_cast<time_t>(t / 1000000u),
                                 static_cast<int32_t>(t % 1000000u));
}
