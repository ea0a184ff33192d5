/*
 * Process log files and special logs.
 *
 * Only the size budget lives here so far; opening, switching and purging the
 * process log file and the special logs are not built yet, so a logger with
 * a log folder writes no file.
 */
#include "log.h"
#include "log_internal.h"

extern "C" void LOGSetMax(int maxTotalSize)
{
    if (!logInit) {
        return;
    }
    uint32_t budget = (uint32_t)maxTotalSize;
    log_lock_write();
    if (budget == 0) {
        maxTotalLogSize = 0;  // no size limit: switch by day only
        maxNumFiles = 3;
    } else if (budget <= LOG_DEFAULT_MAX_TOTAL_SIZE) {
        maxTotalLogSize = LOG_DEFAULT_MAX_TOTAL_SIZE;
        maxNumFiles = LOG_DEFAULT_MAX_NUM_FILES;
    } else {
        maxTotalLogSize = budget;
        maxNumFiles = (int)(budget >> 20);  // one file per whole MiB
    }
    log_unlock_write();
}

void log_redirect(const VPLTime_CalendarTime* ct, int holdsWriteLock)
{
    (void)ct;
    (void)holdsWriteLock;
}

void log_write_special_logs(const char* line, size_t len)
{
    (void)line;
    (void)len;
}
