// The monotonic time stamp and the wall clock.
#include "vpl_time.h"

#include <pthread.h>
#include <time.h>

namespace {

// Start of the time stamp, kept as the target's 32-bit seconds and nanoseconds; the
// nanoseconds -1 mark a start not yet taken.
int32_t gStartSec = 0;
int32_t gStartNsec = -1;

// The first caller's own reading, handed to the once-routine so that the
// first time stamp is exactly 0.
thread_local struct timespec tlFirstReading;
pthread_once_t gStartOnce = PTHREAD_ONCE_INIT;

void takeStart()
{
    gStartSec = static_cast<int32_t>(tlFirstReading.tv_sec);
    gStartNsec = static_cast<int32_t>(tlFirstReading.tv_nsec);
}

}  // namespace

extern "C" VPLTime_t VPLTime_GetTimeStamp(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Two threads taking the first stamp at once agree on one start, and the
    // once-control orders the start's fields before every later reading.
    tlFirstReading = now;
    pthread_once(&gStartOnce, takeStart);
    int32_t dsec = static_cast<int32_t>(static_cast<uint32_t>(now.tv_sec) -
                                        static_cast<uint32_t>(gStartSec));
    int32_t dnsec = static_cast<int32_t>(now.tv_nsec) - gStartNsec;
    int64_t us = static_cast<int64_t>(dsec) * 1000000 + dnsec / 1000;
    // A thread that read the clock just before another one took the start
    // would see a tiny negative value; time stamps never go below 0.
    return us < 0 ? 0 : static_cast<VPLTime_t>(us);
}

extern "C" VPLTime_t VPLTime_GetTime(void)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<VPLTime_t>(now.tv_sec) * 1000000u +
           static_cast<VPLTime_t>(now.tv_nsec) / 1000u;
}

extern "C" void VPLTime_Update(void) {}
