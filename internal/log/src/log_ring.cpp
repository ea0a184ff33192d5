/*
 * In-memory log ring in a POSIX shared-memory object.
 *
 * While the ring is on, lines are collected in a 10 MiB object
 * ("/LOG_Shm_<instance>") instead of being written to the process log file,
 * and written out only when flushed. The object outlives the process: the
 * next process that switches the ring on with the same instance number takes
 * over the lines left unflushed. The marker in the header is cleared while
 * the ring changes, so a ring left behind by a process that died half-way
 * through a change is not trusted. Only an object of our own user that no
 * one else may write is used, and the positions read from its header are
 * checked before every use.
 *
 * Another process of our user can still shrink the object while it is
 * mapped, and touching a mapped page past the object's end raises SIGBUS.
 * So the object's size is checked (one fstat) before each copy and each
 * flush; a ring found short is given up for the process. A shrink between
 * that check and the copy is not caught.
 */
#define VPL_THIS_UNIT "internal/log/src/log_ring"

#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log.h"
#include "log_internal.h"
#include "vpl_assert.h"
#include "vpl_fs.h"
#include "vpl_shm.h"
#include "vpl_th.h"
#include "vpl_time.h"

static_assert(offsetof(LogShmHeader, version) == 0, "ring header layout");
static_assert(offsetof(LogShmHeader, marker) == 4, "ring header layout");
static_assert(offsetof(LogShmHeader, readOffset) == 20, "ring header layout");
static_assert(offsetof(LogShmHeader, writeOffset) == 24, "ring header layout");
static_assert(offsetof(LogShmHeader, wrapped) == 28, "ring header layout");
static_assert(offsetof(LogShmHeader, pendingBytes) == 32, "ring header layout");
static_assert(sizeof(LogShmHeader) == LOG_SHM_HEADER_SIZE, "ring header layout");

const uint8_t shmMagic[16] = {'H', 'S', 'D',  'L',  'o',  'g',  'R',  'i',
                              'n', 'g', 0x5a, 0xc3, 0x96, 0x01, 0x7e, 0xe1};

namespace {

const int LOG_SHM_NAME_LEN = 32;

uint8_t* ringBase()
{
    return (uint8_t*)logState.shmHeader;
}

void clearMarker()
{
    memset(logState.shmHeader->marker, 0, sizeof(logState.shmHeader->marker));
}
void setMarker()
{
    memcpy(logState.shmHeader->marker, shmMagic, sizeof(shmMagic));
}

void shmName(char* buf, int instanceNum)
{
    snprintf(buf, LOG_SHM_NAME_LEN, "%s_%d", "/LOG_Shm", instanceNum);
}

// The ring's positions as read from the header. The header lies in shared
// memory, where another process may change it at any moment: each field is
// read once, checked, and only the checked copy is used.
struct RingPositions {
    int32_t readOffset;
    int32_t writeOffset;
    int32_t wrapped;
    int32_t pendingBytes;
};

RingPositions loadPositions(const LogShmHeader* h)
{
    RingPositions p;
    p.readOffset = __atomic_load_n(&h->readOffset, __ATOMIC_RELAXED);
    p.writeOffset = __atomic_load_n(&h->writeOffset, __ATOMIC_RELAXED);
    p.wrapped = __atomic_load_n(&h->wrapped, __ATOMIC_RELAXED);
    p.pendingBytes = __atomic_load_n(&h->pendingBytes, __ATOMIC_RELAXED);
    return p;
}

const RingPositions kEmptyRing = {LOG_SHM_HEADER_SIZE, LOG_SHM_HEADER_SIZE, 0, 0};

bool offsetInData(int32_t offset)
{
    return offset >= LOG_SHM_HEADER_SIZE && offset <= LOG_SHM_SIZE;
}

// Positions that a ring can have: both offsets within the data, the flag 0
// or 1, and before a wrap no more pending bytes than the data holds. (After a
// wrap the count only feeds the "dropped" note.) Anything else would make a
// copy or a flush reach outside the mapping.
bool positionsPossible(const RingPositions& p)
{
    if (!offsetInData(p.readOffset) || !offsetInData(p.writeOffset)) {
        return false;
    }
    if (p.wrapped != 0 && p.wrapped != 1) {
        return false;
    }
    return p.wrapped == 1 || (p.pendingBytes >= 0 && p.pendingBytes <= LOG_SHM_CAPACITY);
}

// A ring left by another process is used only when it carries the marker,
// its positions are possible and its count is not negative.
bool headerUsable(const LogShmHeader* h)
{
    if (memcmp(h->marker, shmMagic, sizeof(shmMagic)) != 0) {
        return false;
    }
    RingPositions p = loadPositions(h);
    return positionsPossible(p) && p.pendingBytes >= 0;
}

// An empty ring; the marker is left as it is.
void emptyRing()
{
    logState.shmHeader->writeOffset = LOG_SHM_HEADER_SIZE;
    logState.shmHeader->pendingBytes = 0;
    logState.shmHeader->readOffset = LOG_SHM_HEADER_SIZE;
    logState.shmHeader->wrapped = 0;
}

void resetRing()
{
    emptyRing();
    setMarker();
}

// The object may be used only when this user alone can change it: a regular
// file of the effective user, writable by nobody else, with no second name
// (a link). Another user could otherwise change the offsets under us or
// shrink the object below the mapping. Its size as found goes to *size.
bool objectIsOurs(int fd, int64_t* size)
{
    struct stat64 st;
    if (fstat64(fd, &st) != 0) {
        return false;
    }
    *size = (int64_t)st.st_size;
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && st.st_nlink == 1;
}

// Whether the mapped object still covers the whole mapping; its size, or -1
// when it cannot be read, goes to *size. Called before every use of the
// mapping.
bool objectCoversMapping(int64_t* size)
{
    struct stat64 st;
    *size = fstat64(logState.shmFd, &st) == 0 ? (int64_t)st.st_size : -1;
    return *size >= LOG_SHM_SIZE;
}

// The object was made shorter than the mapping from outside (by another
// process of this user). Its content is lost; nothing of the mapping is
// touched any more. The mapping and the descriptor go and the ring is off, so
// lines go to the log file again, the note below first. The object's name
// stays: the object may be in use by the process that shrank it, or the name
// may already be another object's. (A later switch-on sizes it again and
// starts an empty ring.) The caller holds logLock, and shmMutex when it holds
// the lock only for reading: other line writers then read the switch without
// shmMutex, hence the atomic store, and find the mapping gone under
// shmMutex.
void giveUpRing(int64_t size)
{
    LogShmHeader* mapping = logState.shmHeader;
    int fd = logState.shmFd;
    __atomic_store_n(&logState.enableInMemoryLogging, 0, __ATOMIC_RELAXED);
    logState.shmHeader = NULL;
    logState.shmFd = -1;
    VPL_Munmap(mapping, LOG_SHM_SIZE);
    VPL_Close(fd);
    VPLTime_CalendarTime ct;
    VPLTime_GetCalendarTimeLocal(&ct);
    log_print(LOG_LEVEL_ERROR, __FILE__, __LINE__, __func__, &ct,
              "In-memory log ring given up: its object shrank to %lld of %d bytes; the lines "
              "in it are lost, new lines go to the log file",
              (long long)size, LOG_SHM_SIZE);
}

}  // namespace

int log_ring_write(const char* line, size_t len)
{
    VPLMutex_Lock(&logState.shmMutex);
    if (logState.shmHeader == NULL) {
        // Given up by another line writer since the caller looked.
        VPLMutex_Unlock(&logState.shmMutex);
        return -1;
    }
    int64_t size;
    if (!objectCoversMapping(&size)) {
        giveUpRing(size);
        VPLMutex_Unlock(&logState.shmMutex);
        return -1;
    }
    clearMarker();
    if (len <= (size_t)LOG_SHM_CAPACITY) {
        uint8_t* base = ringBase();
        RingPositions p = loadPositions(logState.shmHeader);
        if (!positionsPossible(p)) {
            // Changed outside this process: start afresh rather than copy
            // to where the header points.
            emptyRing();
            p = kEmptyRing;
        }
        size_t writeOffset = (size_t)p.writeOffset;
        size_t room = (size_t)LOG_SHM_SIZE - writeOffset;
        // Counted in unsigned arithmetic: the count keeps growing while older
        // lines are overwritten.
        logState.shmHeader->pendingBytes = (int32_t)((uint32_t)p.pendingBytes + (uint32_t)len);
        if (len > room) {
            memcpy(base + writeOffset, line, room);
            memcpy(base + LOG_SHM_HEADER_SIZE, line + room, len - room);
            logState.shmHeader->wrapped = 1;
            logState.shmHeader->writeOffset = (int32_t)(LOG_SHM_HEADER_SIZE + (len - room));
            logState.shmHeader->readOffset = (int32_t)(LOG_SHM_HEADER_SIZE + (len - room));
        } else {
            memcpy(base + writeOffset, line, len);
            logState.shmHeader->writeOffset = (int32_t)(writeOffset + len);
            if (p.wrapped) {
                // The oldest byte is now the one after the newest.
                logState.shmHeader->readOffset = (int32_t)(writeOffset + len);
            }
        }
    }
    setMarker();
    VPLMutex_Unlock(&logState.shmMutex);
    return 0;
}

void logFlushInMemoryLogsHelper(void)
{
    if (!logState.enableInMemoryLogging || logState.shmHeader == NULL) {
        return;
    }
    int64_t size;
    if (!objectCoversMapping(&size)) {
        giveUpRing(size);
        return;
    }
    // The logger's own lines (and a file switch) go straight to the file
    // while the ring is written out.
    logState.enableInMemoryLogging = 0;
    clearMarker();

    // Positions changed outside this process to impossible values: nothing
    // of the content can be trusted, none is written, and the ring is
    // emptied below.
    RingPositions p = loadPositions(logState.shmHeader);
    if (!positionsPossible(p)) {
        p = kEmptyRing;
    }
    int64_t left;
    if (p.wrapped) {
        VPLTime_CalendarTime ct;
        VPLTime_GetCalendarTimeLocal(&ct);
        int64_t dropped = (int64_t)(uint32_t)p.pendingBytes - LOG_SHM_CAPACITY;
        log_print(LOG_LEVEL_ALWAYS, __FILE__, __LINE__, __func__, &ct,
                  "%d bytes of logging were dropped here", (int)dropped);
        left = LOG_SHM_CAPACITY;
    } else {
        left = p.pendingBytes;
    }

    int64_t readOffset = p.readOffset;
    while (left > 0) {
        VPLTime_CalendarTime ct;
        VPLTime_GetCalendarTimeLocal(&ct);
        log_redirect(&ct, 1);
        int64_t chunk = left < LOG_SHM_MAX_CHUNK ? left : LOG_SHM_MAX_CHUNK;
        if (readOffset >= LOG_SHM_SIZE) {
            readOffset = LOG_SHM_HEADER_SIZE;
        }
        // A chunk never runs past the end of the data.
        int64_t toEnd = (int64_t)LOG_SHM_SIZE - readOffset;
        if (chunk > toEnd) {
            chunk = toEnd;
        }
        if (VPLFile_IsValidHandle(logState.logProcessFd)) {
            ssize_t n = VPLFile_Write(logState.logProcessFd, ringBase() + readOffset,
                                      (size_t)chunk);
            (void)n;
        }
        readOffset += chunk;
        logState.shmHeader->readOffset = (int32_t)readOffset;
        left -= chunk;
    }

    resetRing();
    logState.enableInMemoryLogging = 1;
}

extern "C" {

int LOGSetEnableInMemoryLogging(int enable, int instanceNum)
{
    // The lock and shmMutex exist only once the logger is initialised.
    if (!logState.logInit) {
        return -3;
    }
    char name[LOG_SHM_NAME_LEN];
    shmName(name, instanceNum);
    log_lock_write();
    if (enable) {
        if (logState.enableInMemoryLogging) {
            log_unlock_write();
            return 0;
        }
        void* mapping = NULL;
        // A link at the name fails the open (O_NOFOLLOW). An object that
        // cannot be opened, or is not ours, is not ours to remove either:
        // its name stays.
        int fd = VPLShm_Open(name, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
        int64_t foundSize = 0;
        if (fd < 0 || !objectIsOurs(fd, &foundSize)) {
            if (fd >= 0) {
                VPL_Close(fd);
            }
            log_unlock_write();
            return -3;
        }
        bool ok = VPL_Fallocate(fd, 0, LOG_SHM_SIZE) == VPL_OK &&
                  VPL_Mmap(NULL, LOG_SHM_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0,
                           &mapping) == VPL_OK;
        if (!ok) {
            if (mapping != NULL) {
                VPL_Munmap(mapping, LOG_SHM_SIZE);
            }
            VPL_Close(fd);
            VPLShm_Unlink(name);
            log_unlock_write();
            return -3;
        }
        logState.shmFd = fd;
        logState.shmHeader = (LogShmHeader*)mapping;
        // A ring's object always has the ring's whole size. A shorter one was
        // not left by a ring (or was cut since); sizing it has just filled
        // the rest with zeros, which its positions would have flushed.
        if (foundSize < LOG_SHM_SIZE || !headerUsable(logState.shmHeader)) {
            // A new object, or one left half-changed, damaged or short:
            // start empty.
            clearMarker();
            logState.shmHeader->version = 1;
            resetRing();
        }
        logState.enableInMemoryLogging = 1;
    } else {
        if (!logState.enableInMemoryLogging) {
            log_unlock_write();
            return 0;
        }
        logFlushInMemoryLogsHelper();
        if (logState.shmHeader == NULL) {
            // The flush found the object shrunk and gave the ring up; its
            // name is left (see giveUpRing).
            log_unlock_write();
            return 0;
        }
        clearMarker();
        VPL_Munmap(logState.shmHeader, LOG_SHM_SIZE);
        VPL_Close(logState.shmFd);
        logState.shmHeader = NULL;
        logState.shmFd = -1;
        VPLShm_Unlink(name);
        logState.enableInMemoryLogging = 0;
    }
    log_unlock_write();
    return 0;
}

void LOGFlushInMemoryLogs(void)
{
    if (!logState.logInit) {
        return;
    }
    log_lock_write();
    if (logState.enableInMemoryLogging) {
        logFlushInMemoryLogsHelper();
    }
    log_unlock_write();
}

}  // extern "C"
