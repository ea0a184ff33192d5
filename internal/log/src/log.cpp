/*
 * The logger: levels, state, initialisation, the line format and its
 * targets, and the bridge that turns trace lines of the platform layer into
 * log lines.
 */
#define VPL_THIS_UNIT "internal/log/src/log"

#include "log.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "log_internal.h"
#include "vpl_assert.h"
#include "vpl_error.h"
#include "vpl_string.h"
#include "vpl_th.h"
#include "vpl_time.h"
#include "vpl_trace.h"

LogState logState = {
    0,                           // logInit
    {},                          // logLock (set up by LOGInit)
    {},                          // shmMutex (set up by LOGInit)
    {0, 0, 1, 1, 1, 1, 1},       // logEnabled
    "null",                      // logProcessName
    "",                          // rootDir
    -1,                          // logProcessFd
    "",                          // logProcessFilename
    -1,                          // logDay
    LOG_DEFAULT_MAX_TOTAL_SIZE,  // maxTotalLogSize
    LOG_DEFAULT_MAX_NUM_FILES,   // maxNumFiles
    0,                           // writeToStdout
    1,                           // writeToFile
    1,                           // writeToSystemLog
    0,                           // enableInMemoryLogging
    NULL,                        // specialLogFileList
    0,                           // specialLogFileCount
    NULL,                        // shmHeader
    -1,                          // shmFd
    malloc,                      // alloc
};

namespace {

const char* const logLevelNames[LOG_NUM_LEVELS] = {
    " TRACE ", " DBG   ", " INFO  ", "!!WRN!!", "##ERR##", "##CRITICAL##", " ALWAYS",
};

const char* const kHeaderFormat = "%02d:%02d:%02d.%06u%s|%llu|%s:%d:%s| ";

// Lines that fit this stack buffer (255 characters and the newline in the
// place of the terminating zero) need no allocation.
const int LOG_STACK_LINE_LEN = 256;

// Per thread: how many holds of logLock this thread has, whether it is
// inside LOGInit, and whether it is writing a nested line.
thread_local int tl_lockHolds = 0;
thread_local bool tl_inInit = false;
thread_local bool tl_inNestedLine = false;

bool levelInRange(int level)
{
    return (unsigned)level < LOG_NUM_LEVELS;
}

void writeAll(int fd, const char* buf, size_t len)
{
    // A failed or short write loses the line for this target only.
    ssize_t n = write(fd, buf, len);
    (void)n;
}

int formatHeader(char* buf, size_t size, LOGLevel level, const char* file, int line,
                 const char* function, const VPLTime_CalendarTime* ct)
{
    const char* fileName = file != NULL ? file + VPLString_GetIndexOfLastSlash(file) + 1 : "*";
    return snprintf(buf, size, kHeaderFormat, (int)ct->hour, (int)ct->min, (int)ct->sec,
                    (unsigned)ct->usec, logLevelNames[level],
                    (unsigned long long)VPLDetachableThread_Self(), fileName, line,
                    function != NULL ? function : "<n/a>");
}

// Whether a line written now would reach anything: standard output, a
// special log, the process log file or the ring, or a log folder where
// log_redirect may open (or switch) the file first. Without any the line is
// neither formatted nor stamped. The caller holds logLock or is inside the
// logger.
bool anyReceiver()
{
    if (logState.writeToStdout || logState.rootDir[0] != '\0') {
        return true;
    }
    return logState.writeToFile && (logState.specialLogFileCount > 0 || logState.logProcessFd >= 0);
}

void checkInit()
{
    if (!logState.logInit) {
        LOGInit(NULL, NULL);
        LOGPrint(
            LOG_LEVEL_WARN, __FILE__, __LINE__, __func__,
            "NOTE: Please call LOGInit() before other any log functions to avoid race conditions!");
    }
}

// The trace sink: trace lines become log lines.
void vuvevLogCallback(int level, const char* file, int line, const char* function,
                      uint8_t appendNewline, int grp, int subgrp, const char* fmt, va_list ap)
{
    (void)appendNewline;
    (void)grp;
    (void)subgrp;
    LOGLevel logLevel;
    switch (level) {
    case -1: logLevel = LOG_LEVEL_ALWAYS; break;
    case 0: logLevel = LOG_LEVEL_CRITICAL; break;
    case 1: logLevel = LOG_LEVEL_ERROR; break;
    case 2: logLevel = LOG_LEVEL_WARN; break;
    case 3: logLevel = LOG_LEVEL_INFO; break;
    case 4:
    case 5: logLevel = LOG_LEVEL_DEBUG; break;
    case 6: logLevel = LOG_LEVEL_TRACE; break;
    default: logLevel = LOG_LEVEL_CRITICAL; break;
    }
    LOGVPrint(logLevel, file, line, function, fmt, ap);
}

}  // namespace

void log_lock_read(void)
{
    VPLSlimRWLock_LockRead(&logState.logLock);
    tl_lockHolds++;
}

void log_unlock_read(void)
{
    tl_lockHolds--;
    VPLSlimRWLock_UnlockRead(&logState.logLock);
}

void log_lock_write(void)
{
    VPLSlimRWLock_LockWrite(&logState.logLock);
    tl_lockHolds++;
}

void log_unlock_write(void)
{
    tl_lockHolds--;
    VPLSlimRWLock_UnlockWrite(&logState.logLock);
}

int log_inside_logger(void)
{
    return (tl_lockHolds > 0 || tl_inInit) ? 1 : 0;
}

void log_vprint(LOGLevel level, const char* file, int line, const char* function,
                const VPLTime_CalendarTime* ct, const char* format, va_list ap)
{
    char stackLine[LOG_STACK_LINE_LEN];
    char* heapLine = NULL;
    char* out = stackLine;

    int headerLen = formatHeader(stackLine, sizeof(stackLine), level, file, line, function, ct);
    if (headerLen < 0) {
        return;
    }
    int msgLen;
    {
        va_list copy;
        va_copy(copy, ap);
        if (headerLen < LOG_STACK_LINE_LEN) {
            msgLen = vsnprintf(stackLine + headerLen, sizeof(stackLine) - headerLen, format, copy);
        } else {
            msgLen = vsnprintf(NULL, 0, format, copy);
        }
        va_end(copy);
    }
    if (msgLen < 0) {
        msgLen = 0;
    }
    size_t len = (size_t)headerLen + (size_t)msgLen;

    if (len >= (size_t)LOG_STACK_LINE_LEN) {
        int actualLoglineLen = (int)len + 1;
        heapLine = (char*)logState.alloc((size_t)actualLoglineLen);
        if (heapLine != NULL) {
            int pos = formatHeader(heapLine, (size_t)actualLoglineLen, level, file, line, function,
                                   ct);
            VPL_ASSERT(pos < actualLoglineLen);
            va_list copy;
            va_copy(copy, ap);
            pos += vsnprintf(heapLine + pos, (size_t)(actualLoglineLen - pos), format, copy);
            va_end(copy);
            VPL_ASSERT((pos + 1) == actualLoglineLen);
            out = heapLine;
        } else {
            // Out of memory: cut the line to the stack buffer, marked "...".
            memcpy(stackLine + LOG_STACK_LINE_LEN - 4, "...\n", 4);
            len = LOG_STACK_LINE_LEN;
        }
    }
    // The newline takes the place of the terminating zero.
    if (out[len - 1] != '\n') {
        out[len++] = '\n';
    }

    if (logState.writeToStdout) {
        writeAll(STDOUT_FILENO, out, len);
    }
    if (logState.writeToFile) {
        log_write_special_logs(out, len);
        if (logState.logProcessFd >= 0) {
            if (!log_ring_on() || log_ring_write(out, len) != 0) {
                writeAll(logState.logProcessFd, out, len);
            }
        }
    }
    free(heapLine);
}

void log_print(LOGLevel level, const char* file, int line, const char* function,
               const VPLTime_CalendarTime* ct, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    log_vprint(level, file, line, function, ct, format, ap);
    va_end(ap);
}

extern "C" {

void LOGInit(const char* processName, const char* rootFolder)
{
    if (logState.logInit) {
        LOGPrint(LOG_LEVEL_WARN, __FILE__, __LINE__, __func__,
                 "LOGInit() was called more than once; ignoring new values");
        return;
    }
    tl_inInit = true;
    VPLSlimRWLock_Init(&logState.logLock);
    VPLMutex_Init(&logState.shmMutex);

    const char* name = "null";
    if (processName != NULL) {
        name = processName + VPLString_GetIndexOfLastSlash(processName) + 1;
    }

    log_lock_write();
    VPLString_SafeStrncpy(logState.logProcessName, sizeof(logState.logProcessName), name);
    if (rootFolder != NULL) {
        snprintf(logState.rootDir, sizeof(logState.rootDir), "%s/logs", rootFolder);
    }
    logState.logDay = -1;
    logState.logInit = 1;
    log_unlock_write();
    tl_inInit = false;

    // From here on trace lines of the platform layer become log lines. The
    // trace start line is normally the first line of the log.
    VPLTrace_Init(vuvevLogCallback);
}

void LOGVPrint(LOGLevel level, const char* file, int line, const char* function, const char* format,
               va_list ap)
{
    if (!levelInRange(level) || !logState.logEnabled[level]) {
        return;
    }
    if (log_inside_logger()) {
        // A line raised while this thread already holds logLock (or sets the
        // logger up): the state is already protected for this thread, so the
        // line is written as it is, without locking or switching files. A line
        // raised while writing such a line is dropped.
        if (tl_inNestedLine || !anyReceiver()) {
            return;
        }
        tl_inNestedLine = true;
        VPLTime_CalendarTime ct;
        VPLTime_GetCalendarTimeLocal(&ct);
        log_vprint(level, file, line, function, &ct, format, ap);
        tl_inNestedLine = false;
        return;
    }

    checkInit();
    log_lock_read();
    if (!anyReceiver()) {
        log_unlock_read();
        return;
    }
    VPLTime_CalendarTime ct;
    VPLTime_GetCalendarTimeLocal(&ct);
    if (!log_ring_on()) {
        log_redirect(&ct, 0);
    }
    log_vprint(level, file, line, function, &ct, format, ap);
    log_unlock_read();
}

void LOGPrint(LOGLevel level, const char* file, int line, const char* function, const char* format,
              ...)
{
    va_list ap;
    va_start(ap, format);
    LOGVPrint(level, file, line, function, format, ap);
    va_end(ap);
}

void LOGSetLevel(LOGLevel level, int enable)
{
    if (!levelInRange(level)) {
        return;
    }
    checkInit();
    log_lock_write();
    logState.logEnabled[level] = enable != 0 ? 1 : 0;
    log_unlock_write();
}

int LOGSetWriteToStdout(int enable)
{
    int old = logState.writeToStdout;
    logState.writeToStdout = enable;
    return old;
}

int LOGSetWriteToFile(int enable)
{
    int old = logState.writeToFile;
    logState.writeToFile = enable;
    return old;
}

int LOGSetWriteToSystemLog(int enable)
{
    int old = logState.writeToSystemLog;
    logState.writeToSystemLog = enable;
    return old;
}

}  // extern "C"
