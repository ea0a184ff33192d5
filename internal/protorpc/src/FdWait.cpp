#include "FdWait.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>

#include "vpl_time.h"

bool waitForFd(int fd, short events, VPLTime_t deadline)
{
    for (;;) {
        const VPLTime_t now = VPLTime_GetTimeStamp();
        if (now >= deadline) {
            errno = ETIMEDOUT;
            return false;
        }
        // Whole milliseconds, rounded up: a wait that ends short of the
        // deadline would only come round again.
        const VPLTime_t left = deadline - now;
        const VPLTime_t ms = left / 1000u + (left % 1000u != 0 ? 1u : 0u);
        struct pollfd p = {fd, events, 0};
        const int rc = poll(&p, 1,
                            ms > static_cast<VPLTime_t>(INT_MAX) ? INT_MAX : static_cast<int>(ms));
        if (rc > 0) {
            return true;
        }
        if (rc < 0 && errno != EINTR) {
            return false;
        }
    }
}
