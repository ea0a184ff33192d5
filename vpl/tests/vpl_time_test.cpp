// Time stamps, conversions, calendar time, deadlines and sleep.
#include "vpl_time.h"
#include "vpl_internal.h"

#include <errno.h>
#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

TEST(VplTimeTest, FirstTimeStampIsZeroThenGrows)
{
    // The time stamp counts from its first reading in the process, so this expects 0 only if
    // nothing earlier in the process has read it.
    EXPECT_EQ(VPLTime_GetTimeStamp(), 0u);
    struct timespec d = {0, 200 * 1000 * 1000};
    nanosleep(&d, NULL);
    VPLTime_t t = VPLTime_GetTimeStamp();
    // After a 200 ms sleep, the stamp lies between 200000 µs and 5 s.
    EXPECT_GE(t, 200000u);
    EXPECT_LT(t, 5000000u);
    EXPECT_GE(VPLTime_GetTimeStamp(), t);
}

TEST(VplTimeTest, UnitConversions)
{
    // Time values are microseconds: 25 s gives 25000000.
    EXPECT_EQ(VPLTime_FromSec(25), 25000000u);
    EXPECT_EQ(VPLTime_FromSec(0), 0u);
    // 64-bit arithmetic on every build, wrapping modulo 2^64.
    EXPECT_EQ(VPLTime_FromSec(5000000000LL), 5000000000000000ULL);
    // -1 s wraps to 2^64 minus 1000000.
    EXPECT_EQ(VPLTime_FromSec(-1), static_cast<VPLTime_t>(0) - 1000000u);
    // Conversion to milliseconds truncates: 1999 µs gives 1 ms.
    EXPECT_EQ(VPLTime_ToMillisec(1999), 1u);
    EXPECT_EQ(VPLTime_ToMillisec(25000000), 25000u);
    EXPECT_EQ(VPLTime_ToMillisec(VPL_TIMEOUT_NONE), UINT64_MAX / 1000u);
}

TEST(VplTimeTest, WallClockMatchesTheSystem)
{
    // The clock is compared with time() scaled to microseconds. It must be no earlier and less
    // than 2 s later.
    VPLTime_t before = static_cast<VPLTime_t>(time(NULL)) * 1000000u;
    VPLTime_t now = VPLTime_GetTime();
    EXPECT_GE(now, before);
    EXPECT_LT(now - before, 2000000u);
}

TEST(VplTimeTest, CalendarTimeUniversal)
{
    struct Row {
        VPLTime_t t;
        int year, month, day, hour, min, sec, msec, usec;
    };
    // The stamps are UTC microseconds. 1000000000123456 is second 10^9 plus 123456 µs, which gives
    // 01:46:40 with msec 123. The other rows cover a leap day and the last 31-bit second.
    const Row rows[] = {
        {0, 1970, 1, 1, 0, 0, 0, 0, 0},
        {1000000000123456ULL, 2001, 9, 9, 1, 46, 40, 123, 123456},
        {951782400999999ULL, 2000, 2, 29, 0, 0, 0, 999, 999999},
        {2147483647000000ULL, 2038, 1, 19, 3, 14, 7, 0, 0},
    };
    for (const Row& r : rows) {
        VPLTime_CalendarTime ct;
        VPLTime_ConvertToCalendarTimeUniversal(r.t, &ct);
        EXPECT_EQ(ct.year, r.year) << r.t;
        EXPECT_EQ(ct.month, r.month) << r.t;
        EXPECT_EQ(ct.day, r.day) << r.t;
        EXPECT_EQ(ct.hour, r.hour) << r.t;
        EXPECT_EQ(ct.min, r.min) << r.t;
        EXPECT_EQ(ct.sec, r.sec) << r.t;
        EXPECT_EQ(ct.msec, r.msec) << r.t;
        EXPECT_EQ(ct.usec, r.usec) << r.t;
    }
}

TEST(VplTimeTest, CalendarTimeLocalUsesTheTimeZone)
{
    // JST-9 is nine hours ahead of UTC, so 01:46 UTC becomes 10:46 local on the same day.
    setenv("TZ", "JST-9", 1);
    tzset();
    VPLTime_CalendarTime ct;
    VPLTime_ConvertToCalendarTimeLocal(1000000000123456ULL, &ct);
    EXPECT_EQ(ct.year, 2001);
    EXPECT_EQ(ct.month, 9);
    EXPECT_EQ(ct.day, 9);
    EXPECT_EQ(ct.hour, 10);
    EXPECT_EQ(ct.min, 46);
    EXPECT_EQ(ct.msec, 123);
    EXPECT_EQ(ct.usec, 123456);
}

TEST(VplTimeTest, CurrentCalendarTimeAgreesWithTheClock)
{
    VPLTime_CalendarTime now;
    VPLTime_CalendarTime conv;
    VPLTime_t t = VPLTime_GetTime();
    VPLTime_GetCalendarTimeUniversal(&now);
    VPLTime_ConvertToCalendarTimeUniversal(t, &conv);
    // The same second, unless the second turned between the two reads.
    int a = conv.hour * 3600 + conv.min * 60 + conv.sec;
    int b = now.hour * 3600 + now.min * 60 + now.sec;
    EXPECT_TRUE(b == a || b == (a + 1) % 86400) << a << " " << b;
    // msec is derived from usec by dividing by 1000.
    EXPECT_EQ(now.msec, now.usec / 1000);

    VPLTime_GetCalendarTimeLocal(&now);
    EXPECT_GE(now.year, 2024);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);

    // A null record is left alone without failing.
    VPLTime_GetCalendarTimeLocal(NULL);
    VPLTime_GetCalendarTimeUniversal(NULL);
    VPLTime_ConvertToCalendarTimeLocal(t, NULL);
    VPLTime_ConvertToCalendarTimeUniversal(t, NULL);
}

TEST(VplTimeTest, DeadlineFromTimeout)
{
    struct Row {
        long nowSec, nowNsec;
        VPLTime_t timeout;
        long sec, nsec;
    };
    // Deadline = now + timeout, with µs turned into ns and carried. For example, 999999500 ns plus
    // 1 µs (1000 ns) carries to 101 s 500 ns. Any deadline past 2147483647 s, or any unlimited
    // timeout, is clamped to 2147483647 s 999999999 ns.
    const Row rows[] = {
        {100, 999999500, 1, 101, 500},
        {100, 0, 0, 100, 0},
        {100, 500, 2500000, 102, 500000500},
        {1700000000, 123, VPL_TIMEOUT_NONE, 2147483647, 999999999},
        {0, 0, VPL_TIMEOUT_NONE, 2147483647, 999999999},
        // The last representable deadline, and one microsecond past it.
        {2147483646, 999999000, 1000000, 2147483647, 999999000},
        {2147483647, 999998000, 1, 2147483647, 999999000},
        {2147483647, 999999000, 1, 2147483647, 999999999},
        // Seconds that would wrap a 32-bit sum right back past "now".
        {1700000000, 0, 4294967296ULL * 1000000u, 2147483647, 999999999},
    };
    for (const Row& r : rows) {
        struct timespec now;
        now.tv_sec = r.nowSec;
        now.tv_nsec = r.nowNsec;
        struct timespec d;
        privTimeoutToTimespec(&now, r.timeout, &d);
        EXPECT_EQ(static_cast<long>(d.tv_sec), r.sec) << r.nowSec << "+" << r.timeout;
        EXPECT_EQ(d.tv_nsec, r.nsec) << r.nowSec << "+" << r.timeout;
    }
}

TEST(VplTimeTest, SleepLimits)
{
    EXPECT_EQ(VPLThread_Sleep(0), 0);

    VPLTime_t start = VPLTime_GetTimeStamp();
    // Whole seconds beyond 31 bits are refused at once, as on the target.
    errno = 0;
    // The unlimited timeout and 2^31 whole seconds are refused with -1 and EINVAL. Both return at
    // once, which the check below bounds at 1 s.
    EXPECT_EQ(VPLThread_Sleep(VPL_TIMEOUT_NONE), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(VPLThread_Sleep(VPLTime_FromSec(2147483648LL)), -1);
    EXPECT_LT(VPLTime_GetTimeStamp() - start, 1000000u);

    start = VPLTime_GetTimeStamp();
    // A 50000 µs sleep must last at least that long.
    EXPECT_EQ(VPLThread_Sleep(50000), 0);
    EXPECT_GE(VPLTime_GetTimeStamp() - start, 50000u);
}
