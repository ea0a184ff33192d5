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

#define LOG_PROCESS_NAME_LEN       64
#define LOG_ROOT_DIR_LEN           518
#define LOG_PATH_LEN               1024
#define LOG_DEFAULT_MAX_TOTAL_SIZE (4u * 1024u * 1024u)
#define LOG_DEFAULT_MAX_NUM_FILES  4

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

/* Creates every folder on path above its last component (mode 0755); 0, the
 * first failure's code, or -1 when the working copy cannot be allocated. */
int createParentDirs(const char* path);

/* One special log: receives lines while its file is smaller than maxSize. */
typedef struct SpecialLogFile {
    uint32_t maxSize;
    int fd;
    char path[LOG_PATH_LEN];
    uint8_t done; /* only ever goes from 0 to 1 while lines are written */
} SpecialLogFile;

/* Purge choice at a log file switch, kept free of file-system access: feed
 * every matching file of the log folder (the new file included) to
 * log_purge_consider, then ask log_purge_should_delete. The candidate is the
 * earliest file dated later than the new file when there is one (the clock
 * was set back), otherwise the oldest; never the new file itself, nor a file
 * whose change time equals the new file's. */
typedef struct LogPurgeState {
    int count;
    uint64_t totalSize;
    int candidate; /* index given to log_purge_consider; -1 = none */
    int32_t candidateCtime;
    int candidateIsFuture;
} LogPurgeState;
void log_purge_init(LogPurgeState* s);
/* Returns 1 when the entry became the candidate. */
int log_purge_consider(LogPurgeState* s, int index, int32_t ctime, uint64_t size, int isNewFile,
                       int32_t now);
int log_purge_should_delete(const LogPurgeState* s, uint32_t maxTotal, int maxFiles);

/* In-memory ring (log_ring.cpp). The shared-memory object: a 164-byte
 * header, then the data up to LOG_SHM_SIZE. */
#define LOG_SHM_SIZE        10485760
#define LOG_SHM_HEADER_SIZE 164
#define LOG_SHM_CAPACITY    (LOG_SHM_SIZE - LOG_SHM_HEADER_SIZE)
#define LOG_SHM_MAX_CHUNK   1048576

typedef struct LogShmHeader {
    uint32_t version;
    uint8_t marker[16];   /* shmMagic while the ring is consistent */
    int32_t readOffset;   /* oldest byte not yet flushed */
    int32_t writeOffset;  /* where the next byte goes */
    int32_t wrapped;      /* a copy wrapped since the last flush */
    int32_t pendingBytes; /* bytes copied in since the last flush */
    uint8_t reserved[128];
} LogShmHeader;

/* The marker of a consistent ring. */
extern const uint8_t shmMagic[16];

/* Copies one line into the ring; the caller holds logLock. -1 when the ring
 * is off after all (given up, its object found shrunk): the line is not
 * taken and belongs in the log file. */
int log_ring_write(const char* line, size_t len);
/* Writes the ring out to the process log file and empties it; the caller
 * holds logLock for writing. */
void logFlushInMemoryLogsHelper(void);

/*
 * The logger's state: one record per process, defined in log.cpp. Changed
 * under logLock held for writing (see above), read under it held for
 * reading.
 */
typedef struct LogState {
    uint8_t logInit; /* LOGInit has run */
    VPLSlimRWLock_t logLock;
    VPLMutex_t shmMutex; /* serialises copies into the ring */
    uint8_t logEnabled[LOG_NUM_LEVELS];
    char logProcessName[LOG_PROCESS_NAME_LEN];
    char rootDir[LOG_ROOT_DIR_LEN]; /* "" without a log folder */
    int logProcessFd;               /* the process log file, -1 when none */
    char logProcessFilename[LOG_PATH_LEN];
    int logDay;               /* day of the month of the open file */
    uint32_t maxTotalLogSize; /* 0: no size budget */
    int maxNumFiles;
    int writeToStdout;
    int writeToFile;
    int writeToSystemLog;
    int enableInMemoryLogging; /* read through log_ring_on by line writers */
    /* The special logs in the order they were started; changed under the
     * write lock only. */
    SpecialLogFile** specialLogFileList;
    size_t specialLogFileCount;
    LogShmHeader* shmHeader; /* the mapped ring, null when off */
    int shmFd;               /* its descriptor, -1 when off */
    /* Allocation of long lines; replaceable so that tests can make it
     * fail. */
    void* (*alloc)(size_t size);
} LogState;

extern LogState logState;

/* Whether lines go to the ring. Line writers read the switch with logLock
 * held only for reading, while one of them may turn it off (giving up a
 * shrunk ring, under shmMutex). */
static inline int log_ring_on(void)
{
    return __atomic_load_n(&logState.enableInMemoryLogging, __ATOMIC_RELAXED);
}

#endif /* LOG_INTERNAL_H_ */
