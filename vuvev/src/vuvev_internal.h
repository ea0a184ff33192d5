/*
 * Private to the extended platform layer's units (vuvev/src, vuvev/posix_src)
 * and their tests.  It builds on the base layer's private header: the same
 * self-citation (VPL_THIS_UNIT, VPL_REPORT) and errno translation
 * (VPLError_priv_Xlat) hold here.
 */
#ifndef VUVEV_INTERNAL_H
#define VUVEV_INTERNAL_H

#include <stdint.h>
#include <time.h>

#include "vpl_internal.h"
#include "vpl_time.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills ct from whole seconds and microseconds with localtime_r or gmtime_r;
 * a null ct is left alone.  Shared by the four calendar calls
 * (vuvev__time). */
void VPLTime_priv_GetCalendarTime(VPLTime_CalendarTime* ct,
                                  struct tm* (*conv)(const time_t*, struct tm*), time_t sec,
                                  int32_t usec);

#ifdef __cplusplus
}
#endif

#endif /* VUVEV_INTERNAL_H */
