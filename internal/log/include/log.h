/*
 * The logger: printf-style lines stamped with the local time of day, a level
 * tag, the kernel thread id and the caller's source position, written to
 * standard output (when switched on), the process log file and special logs.
 *
 * A line reads
 *   "HH:MM:SS.uuuuuu<tag>|<thread id>|<file>:<line>:<function>| <message>\n"
 *
 * The logger initialises itself on its first line when LOGInit was not called
 * (process name "null", no log folder, standard output off); call LOGInit
 * before starting threads to avoid two threads initialising it at once.
 */
#ifndef LOG_H_
#define LOG_H_

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

/* In C++ the level has int as its fixed underlying type, so that a value
 * outside 0..6 can be passed and is ignored rather than undefined. */
#ifdef __cplusplus
#define LOG_LEVEL_BASE_TYPE : int
#else
#define LOG_LEVEL_BASE_TYPE
#endif

typedef enum LOG_LEVEL_BASE_TYPE {
    LOG_LEVEL_TRACE = 0,
    LOG_LEVEL_DEBUG = 1,
    LOG_LEVEL_INFO = 2,
    LOG_LEVEL_WARN = 3,
    LOG_LEVEL_ERROR = 4,
    LOG_LEVEL_CRITICAL = 5,
    LOG_LEVEL_ALWAYS = 6,
} LOGLevel;

#define LOG_NUM_LEVELS 7

/* Initialises the logger once. processName may be null ("null") or a path
 * (its base name is used); rootDir may be null (no log files). */
void LOGInit(const char* processName, const char* rootDir);

void LOGPrint(LOGLevel level, const char* file, int line, const char* function, const char* format,
              ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 5, 6)))
#endif
    ;
void LOGVPrint(LOGLevel level, const char* file, int line, const char* function, const char* format,
               va_list ap);

/* Switches a level on (non-zero) or off; a level outside 0..6 changes nothing. */
void LOGSetLevel(LOGLevel level, int enable);

/* Store the switch and return the previous value. */
int LOGSetWriteToStdout(int enable);
int LOGSetWriteToFile(int enable);
int LOGSetWriteToSystemLog(int enable);

/* Log size budget in bytes (read as unsigned 32-bit); 0 means no size limit. */
void LOGSetMax(int maxTotalSize);

/* Starts (or restarts, truncating it) the special log of that name below the
 * log folder's "special_logs" folder: it receives every line while it is
 * smaller than maxSize bytes. Does nothing before initialisation, with a null
 * name, or when the logger has no log folder. */
void LOGStartSpecialLog(const char* name, unsigned maxSize);
/* Ends every special log. */
void LOGStopSpecialLogs(void);

/* Switches the shared-memory log ring of the given instance on (non-zero) or
 * off: while on, lines are collected in the ring instead of the log file and
 * written out by LOGFlushInMemoryLogs. Switching off flushes the ring and
 * removes the shared-memory object; it must name the instance that switched
 * it on. 0 on success or when the switch already has that value; -3 when the
 * object cannot be opened, sized or mapped, or the logger is not initialised
 * (the ring stays off). */
int LOGSetEnableInMemoryLogging(int enable, int instanceNum);
/* Writes the ring's content to the process log file and empties it. */
void LOGFlushInMemoryLogs(void);

#define LOG_TRACE(...)    LOGPrint(LOG_LEVEL_TRACE, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define LOG_DEBUG(...)    LOGPrint(LOG_LEVEL_DEBUG, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define LOG_INFO(...)     LOGPrint(LOG_LEVEL_INFO, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define LOG_WARN(...)     LOGPrint(LOG_LEVEL_WARN, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define LOG_ERROR(...)    LOGPrint(LOG_LEVEL_ERROR, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define LOG_CRITICAL(...) LOGPrint(LOG_LEVEL_CRITICAL, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define LOG_ALWAYS(...)   LOGPrint(LOG_LEVEL_ALWAYS, __FILE__, __LINE__, __func__, __VA_ARGS__)

#ifdef __cplusplus
}
#endif

#endif /* LOG_H_ */
