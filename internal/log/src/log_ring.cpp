/*
 * In-memory log ring in a POSIX shared-memory object.
 *
 * While the ring is on, lines are collected in a 10 MiB object
 * ("/LOG_Shm_<instance>") instead of being written to the process log file,
 * and written out only when flushed. The object outlives the process: the
 * next process that switches the ring on with the same instance number takes
 * over the lines left unflushed. The marker in the header is cleared while
 * the ring changes, so a ring left behind by a process that died half-way
 * through a change is not trusted.
 */
#define VPL_ASSERT_FILE "internal/log/src/log_ring"

#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>

#include "log.h"
#include "log_internal.h"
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

LogShmHeader* shmHeader = NULL;
int shmFd = -1;
const uint8_t shmMagic[16] = {'H', 'S', 'D', 'L', 'o', 'g', 'R', 'i',
                              'n', 'g', 0x5a, 0xc3, 0x96, 0x01, 0x7e, 0xe1};

namespace {

const int LOG_SHM_NAME_LEN = 32;

uint8_t* ringBase() { return (uint8_t*)shmHeader; }

void clearMarker() { memset(shmHeader->marker, 0, sizeof(shmHeader->marker)); }
void setMarker() { memcpy(shmHeader->marker, shmMagic, sizeof(shmMagic)); }

void shmName(char* buf, int instanceNum)
{
    snprintf(buf, LOG_SHM_NAME_LEN, "%s_%d", "/LOG_Shm", instanceNum);
}

// A ring left by another process is used only when it carries the marker and
// its offsets and flags lie within the object; anything else could make the
// next copy or flush reach outside the mapping.
bool headerUsable(const LogShmHeader* h)
{
    if (memcmp(h->marker, shmMagic, sizeof(shmMagic)) != 0) {
        return false;
    }
    if (h->readOffset < LOG_SHM_HEADER_SIZE || h->readOffset > LOG_SHM_SIZE ||
        h->writeOffset < LOG_SHM_HEADER_SIZE || h->writeOffset > LOG_SHM_SIZE) {
        return false;
    }
    if (h->wrapped != 0 && h->wrapped != 1) {
        return false;
    }
    // Before a wrap the pending bytes lie between the two offsets.
    if (h->pendingBytes < 0 || (h->wrapped == 0 && h->pendingBytes > LOG_SHM_CAPACITY)) {
        return false;
    }
    return true;
}

void resetRing()
{
    shmHeader->writeOffset = LOG_SHM_HEADER_SIZE;
    shmHeader->pendingBytes = 0;
    shmHeader->readOffset = LOG_SHM_HEADER_SIZE;
    shmHeader->wrapped = 0;
    setMarker();
}

}  // namespace

void log_ring_write(const char* line, size_t len)
{
    VPLMutex_Lock(&shmMutex);
    clearMarker();
    if (len <= (size_t)LOG_SHM_CAPACITY) {
        uint8_t* base = ringBase();
        size_t writeOffset = (size_t)shmHeader->writeOffset;
        size_t room = (size_t)LOG_SHM_SIZE - writeOffset;
        // Counted in unsigned arithmetic: the count keeps growing while older
        // lines are overwritten.
        shmHeader->pendingBytes = (int32_t)((uint32_t)shmHeader->pendingBytes + (uint32_t)len);
        if (len > room) {
            memcpy(base + writeOffset, line, room);
            memcpy(base + LOG_SHM_HEADER_SIZE, line + room, len - room);
            shmHeader->wrapped = 1;
            shmHeader->writeOffset = (int32_t)(LOG_SHM_HEADER_SIZE + (len - room));
            shmHeader->readOffset = shmHeader->writeOffset;
        } else {
            memcpy(base + writeOffset, line, len);
            shmHeader->writeOffset = (int32_t)(writeOffset + len);
            if (shmHeader->wrapped) {
                // The oldest byte is now the one after the newest.
                shmHeader->readOffset = shmHeader->writeOffset;
            }
        }
    }
    setMarker();
    VPLMutex_Unlock(&shmMutex);
}

void logFlushInMemoryLogsHelper(void)
{
    if (!enableInMemoryLogging || shmHeader == NULL) {
        return;
    }
    // The logger's own lines (and a file switch) go straight to the file
    // while the ring is written out.
    enableInMemoryLogging = 0;
    clearMarker();

    int64_t left;
    if (shmHeader->wrapped) {
        VPLTime_CalendarTime ct;
        VPLTime_GetCalendarTimeLocal(&ct);
        int64_t dropped = (int64_t)(uint32_t)shmHeader->pendingBytes - LOG_SHM_CAPACITY;
        log_print(LOG_LEVEL_ALWAYS, __FILE__, __LINE__, __func__, &ct,
                  "%d bytes of logging were dropped here", (int)dropped);
        left = LOG_SHM_CAPACITY;
    } else {
        left = shmHeader->pendingBytes;
    }

    while (left > 0) {
        VPLTime_CalendarTime ct;
        VPLTime_GetCalendarTimeLocal(&ct);
        log_redirect(&ct, 1);
        int64_t chunk = left < LOG_SHM_MAX_CHUNK ? left : LOG_SHM_MAX_CHUNK;
        if (shmHeader->readOffset >= LOG_SHM_SIZE) {
            shmHeader->readOffset = LOG_SHM_HEADER_SIZE;
        }
        // A chunk never runs past the end of the data.
        int64_t toEnd = (int64_t)LOG_SHM_SIZE - shmHeader->readOffset;
        if (chunk > toEnd) {
            chunk = toEnd;
        }
        if (VPLFile_IsValidHandle(logProcessFd)) {
            ssize_t n = VPLFile_Write(logProcessFd, ringBase() + shmHeader->readOffset, (size_t)chunk);
            (void)n;
        }
        shmHeader->readOffset += (int32_t)chunk;
        left -= chunk;
    }

    resetRing();
    enableInMemoryLogging = 1;
}

extern "C" {

int LOGSetEnableInMemoryLogging(int enable, int instanceNum)
{
    // The lock and shmMutex exist only once the logger is initialised.
    if (!logInit) {
        return -3;
    }
    char name[LOG_SHM_NAME_LEN];
    shmName(name, instanceNum);
    log_lock_write();
    if (enable) {
        if (enableInMemoryLogging) {
            log_unlock_write();
            return 0;
        }
        void* mapping = NULL;
        int fd = VPLShm_Open(name, O_RDWR | O_CREAT, 0600);
        bool ok = fd >= 0 && VPL_Fallocate(fd, 0, LOG_SHM_SIZE) == VPL_OK &&
                  VPL_Mmap(NULL, LOG_SHM_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0, &mapping) == VPL_OK;
        if (!ok) {
            if (mapping != NULL) {
                VPL_Munmap(mapping, LOG_SHM_SIZE);
            }
            if (fd >= 0) {
                VPL_Close(fd);
            }
            VPLShm_Unlink(name);
            log_unlock_write();
            return -3;
        }
        shmFd = fd;
        shmHeader = (LogShmHeader*)mapping;
        if (!headerUsable(shmHeader)) {
            // A new object, or one left half-changed or damaged: start empty.
            clearMarker();
            shmHeader->version = 1;
            resetRing();
        }
        enableInMemoryLogging = 1;
    } else {
        if (!enableInMemoryLogging) {
            log_unlock_write();
            return 0;
        }
        logFlushInMemoryLogsHelper();
        clearMarker();
        VPL_Munmap(shmHeader, LOG_SHM_SIZE);
        VPL_Close(shmFd);
        shmHeader = NULL;
        shmFd = -1;
        VPLShm_Unlink(name);
        enableInMemoryLogging = 0;
    }
    log_unlock_write();
    return 0;
}

void LOGFlushInMemoryLogs(void)
{
    if (!logInit) {
        return;
    }
    log_lock_write();
    if (enableInMemoryLogging) {
        logFlushInMemoryLogsHelper();
    }
    log_unlock_write();
}

}  // extern "C"
