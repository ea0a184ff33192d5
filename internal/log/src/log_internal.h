/*
 * State and helpers shared by the logger's units: log.cpp (levels, line
 * format, targets, the trace bridge), log_files.cpp (process log files and
 * special logs) and log_ring.cpp (the shared-memory ring).
 *
 * logLock: line writers hold it for reading; everything that changes state
 * holds it for writing. Take and release it only through the log_lock_* /
 * log_unlock_* helpers: they record, per thread, that the thread is inside
 * the logger, so that a line produced while it holds the lock (a platform
 * report turned into a trace line, an assertion) is written without taking
 * the lock again instead of deadlocking or releasing the holder's lock.
 */
#ifndef LOG_INTERNAL_H_
#define LOG_INTERNAL_H_

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "log.h"
#include "vpl_th.h"
#include "vpl_types.h"

#define LOG_PROCESS_NAME_LEN 64
#define LOG_ROOT_DIR_LEN 518
#define LOG_PATH_LEN 1024
#define LOG_DEFAULT_MAX_TOTAL_SIZE (4u * 1024u * 1024u)
#define LOG_DEFAULT_MAX_NUM_FILES 4

extern uint8_t logInit;
extern VPLSlimRWLock_t logLock;
extern VPLMutex_t shmMutex;
extern uint8_t logEnabled[LOG_NUM_LEVELS];
extern char logProcessName[LOG_PROCESS_NAME_LEN];
extern char rootDir[LOG_ROOT_DIR_LEN];
extern int logProcessFd;
extern char logProcessFilename[LOG_PATH_LEN];
extern int logDay;
extern uint32_t maxTotalLogSize;
extern int maxNumFiles;
extern int writeToStdout;
extern int writeToFile;
extern int writeToSystemLog;
extern int enableInMemoryLogging;

void log_lock_read(void);
void log_unlock_read(void);
void log_lock_write(void);
void log_unlock_write(void);
/* Non-zero while the calling thread holds logLock (either mode) or is
 * inside LOGInit. */
int log_inside_logger(void);

/* Formats one line stamped with ct and writes it to the targets; the caller
 * holds logLock. log_print bypasses the level switches (the logger's own
 * lines). */
void log_vprint(LOGLevel level, const char* file, int line, const char* function,
                const VPLTime_CalendarTime* ct, const char* format, va_list ap);
void log_print(LOGLevel level, const char* file, int line, const char* function,
               const VPLTime_CalendarTime* ct, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 6, 7)))
#endif
    ;

/* Log files (log_files.cpp). log_redirect opens, switches and purges the
 * process log file when due; holdsWriteLock tells whether the caller holds
 * logLock for writing (else for reading). log_write_special_logs writes one
 * line to every special log that is not done. */
void log_redirect(const VPLTime_CalendarTime* ct, int holdsWriteLock);
void log_write_special_logs(const char* line, size_t len);

/* In-memory ring (log_ring.cpp): copies one line into the ring. */
void log_ring_write(const char* line, size_t len);

/* Allocation of long lines; replaceable so that tests can make it fail. */
extern void* (*log_alloc)(size_t size);

#endif /* LOG_INTERNAL_H_ */
