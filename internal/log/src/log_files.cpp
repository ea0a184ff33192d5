/*
 * Process log files and special logs.
 *
 * With a log folder, each process writes to a file of its own in
 * "<root>/logs/<process name>/", named after the moment it was opened. The
 * file is switched at the first line of a new day of the month and, while a
 * size budget is set, once it has reached 1 MiB; each switch deletes at most
 * one old file of the folder so that the count and total size of the files
 * stay within the budget. Special logs are extra files below
 * "<root>/logs/<process name>/special_logs/" that receive every line until
 * they reach their own size limit.
 */
#define VPL_THIS_UNIT "internal/log/src/log_files"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "log.h"
#include "log_internal.h"
#include "vpl_assert.h"
#include "vpl_error.h"
#include "vpl_fs.h"
#include "vpl_string.h"
#include "vpl_time.h"

namespace {

const uint64_t LOG_SWITCH_SIZE = 1048576;  // 1 MiB

bool switchDue(const VPLTime_CalendarTime* ct, uint64_t size)
{
    return ct->day != logState.logDay || (size >= LOG_SWITCH_SIZE && logState.maxTotalLogSize != 0);
}

// The open file's size; 0 when no file is open or its status cannot be read.
uint64_t currentFileSize()
{
    VPLFS_stat_t st;
    if (VPLFile_IsValidHandle(logState.logProcessFd) &&
        VPLFS_FStat(logState.logProcessFd, &st) == VPL_OK) {
        return st.size;
    }
    return 0;
}

// Deletes at most one old file of the log folder when the folder holds more
// files, or more bytes, than the budget allows.
void purgeOldLogs(const VPLTime_CalendarTime* ct)
{
    char folder[LOG_PATH_LEN];
    snprintf(folder, sizeof(folder), "%s/%s", logState.rootDir, logState.logProcessName);
    log_print(LOG_LEVEL_ALWAYS, __FILE__, __LINE__, __func__, ct, "Purging old logs \"%s\"",
              folder);

    VPLFS_stat_t st;
    if (!VPLFile_IsValidHandle(logState.logProcessFd) ||
        VPLFS_FStat(logState.logProcessFd, &st) != VPL_OK) {
        return;
    }
    const int32_t now = st.ctime;
    const char* newName = logState.logProcessFilename + strlen(folder) + 1;

    VPLFS_dir_t dir;
    if (VPLFS_Opendir(folder, &dir) != VPL_OK) {
        return;
    }
    const size_t nameLen = strlen(logState.logProcessName);
    char candidate[LOG_PATH_LEN];
    candidate[0] = '\0';
    LogPurgeState state;
    log_purge_init(&state);
    VPLFS_dirent_t entry;
    int index = 0;
    while (VPLFS_Readdir(&dir, &entry) == VPL_OK) {
        if (entry.type != VPLFS_TYPE_FILE ||
            strncmp(entry.filename, logState.logProcessName, nameLen) != 0) {
            continue;
        }
        char path[LOG_PATH_LEN];
        snprintf(path, sizeof(path), "%s/%s", folder, entry.filename);
        VPLFS_stat_t est;
        if (VPLFS_Stat(path, &est) != VPL_OK) {
            continue;
        }
        // The new file is recognised by its name: its change time moves on
        // while lines are written to it, so it may no longer equal "now".
        int isNewFile = strcmp(entry.filename, newName) == 0;
        if (log_purge_consider(&state, index++, est.ctime, est.size, isNewFile, now)) {
            VPLString_SafeStrncpy(candidate, sizeof(candidate), path);
        }
    }
    VPLFS_Closedir(&dir);

    if (state.candidate >= 0 && state.candidateIsFuture) {
        log_print(LOG_LEVEL_ALWAYS, __FILE__, __LINE__, __func__, ct, "Future log detected \"%s\"",
                  candidate);
    }
    if (log_purge_should_delete(&state, logState.maxTotalLogSize, logState.maxNumFiles)) {
        VPLFile_Delete(candidate);
        log_print(LOG_LEVEL_ALWAYS, __FILE__, __LINE__, __func__, ct, "Delete \"%s\"", candidate);
    }
}

// Closes and frees the special log at index i and closes the gap.
void removeSpecialLog(size_t i)
{
    SpecialLogFile* s = logState.specialLogFileList[i];
    VPLFile_Close(s->fd);
    free(s);
    memmove(&logState.specialLogFileList[i], &logState.specialLogFileList[i + 1],
            (logState.specialLogFileCount - i - 1) * sizeof(logState.specialLogFileList[0]));
    logState.specialLogFileCount--;
}

bool appendSpecialLog(SpecialLogFile* s)
{
    SpecialLogFile** list = (SpecialLogFile**)realloc(
        logState.specialLogFileList,
        (logState.specialLogFileCount + 1) * sizeof(logState.specialLogFileList[0]));
    if (list == NULL) {
        return false;
    }
    logState.specialLogFileList = list;
    logState.specialLogFileList[logState.specialLogFileCount++] = s;
    return true;
}

}  // namespace

void log_purge_init(LogPurgeState* s)
{
    s->count = 0;
    s->totalSize = 0;
    s->candidate = -1;
    s->candidateCtime = 0;
    s->candidateIsFuture = 0;
}

int log_purge_consider(LogPurgeState* s, int index, int32_t ctime, uint64_t size, int isNewFile,
                       int32_t now)
{
    s->count++;
    s->totalSize += size;
    if (isNewFile || ctime == now) {
        return 0;
    }
    const int isFuture = ctime > now;
    bool take;
    if (s->candidate < 0) {
        take = true;
    } else if (isFuture != s->candidateIsFuture) {
        // A file dated after the new one goes before every older file.
        take = isFuture;
    } else {
        // Among future files the earliest, among older files the oldest.
        take = ctime < s->candidateCtime;
    }
    if (take) {
        s->candidate = index;
        s->candidateCtime = ctime;
        s->candidateIsFuture = isFuture;
    }
    return take ? 1 : 0;
}

int log_purge_should_delete(const LogPurgeState* s, uint32_t maxTotal, int maxFiles)
{
    if (s->candidate < 0) {
        return 0;
    }
    return ((maxTotal != 0 && s->totalSize > maxTotal) || s->count > maxFiles) ? 1 : 0;
}

int createParentDirs(const char* path)
{
    char* copy = strdup(path);
    if (copy == NULL) {
        return -1;
    }
    int rc = 0;
    // A leading '/' never starts a folder of its own; the last component is
    // not a folder.
    for (char* p = copy + (copy[0] != '\0' ? 1 : 0); *p != '\0'; p++) {
        if (*p != '/') {
            continue;
        }
        *p = '\0';
        int err = VPLDir_Create(copy, 0755);
        *p = '/';
        if (err != VPL_OK && err != VPL_ERR_EXIST) {
            rc = err;
            break;
        }
    }
    free(copy);
    return rc;
}

void log_redirect(const VPLTime_CalendarTime* ct, int holdsWriteLock)
{
    if (!logState.logInit || logState.rootDir[0] == '\0' || ct == NULL) {
        return;
    }
    uint64_t size = currentFileSize();
    if (!switchDue(ct, size)) {
        return;
    }
    if (!holdsWriteLock) {
        // Another thread may switch between these two steps; the check
        // below sees its result.
        log_unlock_read();
        log_lock_write();
    }
    if (VPLFile_IsValidHandle(logState.logProcessFd)) {
        VPLFS_stat_t st;
        if (VPLFS_FStat(logState.logProcessFd, &st) == VPL_OK) {
            size = st.size;
        } else {
            log_print(LOG_LEVEL_WARN, __FILE__, __LINE__, __func__, ct, "Failed to stat (%s).",
                      logState.logProcessFilename);
        }
    }
    if (switchDue(ct, size)) {
        snprintf(logState.logProcessFilename, sizeof(logState.logProcessFilename),
                 "%s/%s/%s.%d%02d%02d_%02d%02d%02d_%06d.log", logState.rootDir,
                 logState.logProcessName, logState.logProcessName, (int)ct->year, (int)ct->month,
                 (int)ct->day, (int)ct->hour, (int)ct->min, (int)ct->sec, (int)ct->usec);
        if (createParentDirs(logState.logProcessFilename) != 0) {
            fprintf(stderr, "\nERROR: Failed to create parent dir for \"%s\"\n",
                    logState.logProcessFilename);
        }
        if (VPLFile_IsValidHandle(logState.logProcessFd)) {
            // The last line of the old file.
            log_print(LOG_LEVEL_ALWAYS, __FILE__, __LINE__, __func__, ct,
                      "Time to switch to new log file (%s); closing this log.",
                      logState.logProcessFilename);
            // No longer ours as soon as it is closed: a line raised during
            // the open below (a platform report of a failure) must not be
            // written to that number, which another thread may reuse.
            int old = logState.logProcessFd;
            logState.logProcessFd = -1;
            VPLFile_Close(old);
        }
        logState.logProcessFd = VPLFile_Open(logState.logProcessFilename,
                                             O_RDWR | O_CREAT | O_APPEND, 0600);
        // Also after a failed open: no new attempt until the day changes.
        logState.logDay = ct->day;
        if (VPLFile_IsValidHandle(logState.logProcessFd)) {
            log_print(LOG_LEVEL_ALWAYS, __FILE__, __LINE__, __func__, ct,
                      "Now writing to log file \"%s\"", logState.logProcessFilename);
            log_print(LOG_LEVEL_ALWAYS, __FILE__, __LINE__, __func__, ct, "My pid: %lli",
                      (long long)getpid());
        } else {
            fprintf(stderr, "\nERROR: Failed to open log file \"%s\"\n",
                    logState.logProcessFilename);
            log_print(LOG_LEVEL_ERROR, __FILE__, __LINE__, __func__, ct,
                      "Failed to open log file \"%s\"", logState.logProcessFilename);
        }
        purgeOldLogs(ct);
    }
    if (!holdsWriteLock) {
        log_unlock_write();
        log_lock_read();
    }
}

void log_write_special_logs(const char* line, size_t len)
{
    for (size_t i = 0; i < logState.specialLogFileCount; i++) {
        SpecialLogFile* s = logState.specialLogFileList[i];
        // Several line writers may get here at once (read lock only); done
        // only ever goes from 0 to 1.
        if (__atomic_load_n(&s->done, __ATOMIC_RELAXED)) {
            continue;
        }
        VPLFS_stat_t st;
        if (VPLFS_FStat(s->fd, &st) != VPL_OK || st.size >= (uint64_t)s->maxSize) {
            __atomic_store_n(&s->done, (uint8_t)1, __ATOMIC_RELAXED);
            continue;
        }
        ssize_t n = VPLFile_Write(s->fd, line, len);
        (void)n;  // a lost line is lost for this target only
    }
}

extern "C" {

void LOGSetMax(int maxTotalSize)
{
    if (!logState.logInit) {
        return;
    }
    uint32_t budget = (uint32_t)maxTotalSize;
    log_lock_write();
    if (budget == 0) {
        logState.maxTotalLogSize = 0;  // no size limit: switch by day only
        logState.maxNumFiles = 3;
    } else if (budget <= LOG_DEFAULT_MAX_TOTAL_SIZE) {
        logState.maxTotalLogSize = LOG_DEFAULT_MAX_TOTAL_SIZE;
        logState.maxNumFiles = LOG_DEFAULT_MAX_NUM_FILES;
    } else {
        logState.maxTotalLogSize = budget;
        logState.maxNumFiles = (int)(budget >> 20);  // one file per whole MiB
    }
    log_unlock_write();
}

void LOGStartSpecialLog(const char* name, unsigned maxSize)
{
    // Without a log folder there is no place for special logs (the path
    // would start at the file-system root).
    if (!logState.logInit || name == NULL || logState.rootDir[0] == '\0') {
        return;
    }
    log_lock_write();
    char path[LOG_PATH_LEN];
    snprintf(path, sizeof(path), "%s/%s/special_logs/%s", logState.rootDir, logState.logProcessName,
             name);

    for (size_t i = 0; i < logState.specialLogFileCount;) {
        SpecialLogFile* s = logState.specialLogFileList[i];
        if (s->done || strcmp(s->path, path) == 0) {
            removeSpecialLog(i);
        } else {
            i++;
        }
    }

    if (createParentDirs(path) != 0) {
        fprintf(stderr, "\nERROR: Failed to create dir \"%s\"\n", name);
    }
    VPLTime_CalendarTime ct;
    VPLTime_GetCalendarTimeLocal(&ct);
    int fd = VPLFile_Open(path, O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (VPLFile_IsValidHandle(fd)) {
        // Logged before the new special log is in the list: it does not
        // receive this line.
        log_print(LOG_LEVEL_ALWAYS, __FILE__, __LINE__, __func__, &ct,
                  "Now start writing to special log file \"%s\"", path);
        SpecialLogFile* s = (SpecialLogFile*)malloc(sizeof(SpecialLogFile));
        if (s != NULL) {
            s->maxSize = maxSize;
            s->fd = fd;
            VPLString_SafeStrncpy(s->path, sizeof(s->path), path);
            s->done = 0;
        }
        if (s == NULL || !appendSpecialLog(s)) {
            log_print(LOG_LEVEL_ERROR, __FILE__, __LINE__, __func__, &ct,
                      "Failed to allocate memory");
            free(s);
            VPLFile_Close(fd);
        }
    } else {
        fprintf(stderr, "\nERROR: Failed to open special log file \"%s\"\n", path);
        log_print(LOG_LEVEL_ERROR, __FILE__, __LINE__, __func__, &ct,
                  "Failed to open special log file \"%s\": %d", path, fd);
    }
    log_unlock_write();
}

void LOGStopSpecialLogs(void)
{
    if (!logState.logInit) {
        return;
    }
    log_lock_write();
    while (logState.specialLogFileCount > 0) {
        removeSpecialLog(logState.specialLogFileCount - 1);
    }
    free(logState.specialLogFileList);
    logState.specialLogFileList = NULL;
    log_unlock_write();
}

}  // extern "C"
