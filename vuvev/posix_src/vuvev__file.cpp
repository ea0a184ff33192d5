// Files.
#include "vpl_fs.h"
#include "vuvev_internal.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

// Every unit is built with 64-bit file offsets (_FILE_OFFSET_BITS=64), so the
// plain calls below are the large-file ones on the 32-bit target too.
static_assert(sizeof(off_t) == 8, "built without 64-bit file offsets");

// The mode reaches open only when O_CREAT is set, the one case in which open reads a third
// argument. On failure the descriptor is replaced by the platform code VPLError_priv_Xlat makes of
// errno, so the caller gets either a handle or a code in the same return value.
extern "C" VPLFile_handle_t VPLFile_Open(const char* path, int flags, int mode)
{
    int fd = (flags & O_CREAT) ? open(path, flags, static_cast<mode_t>(mode)) : open(path, flags);
    return fd < 0 ? VPLError_priv_Xlat(errno) : fd;
}

extern "C" int VPLFile_Close(VPLFile_handle_t h)
{
    return close(h) != 0 ? VPLError_priv_Xlat(errno) : VPL_OK;
}

extern "C" ssize_t VPLFile_Read(VPLFile_handle_t h, void* buffer, size_t length)
{
    ssize_t n = read(h, buffer, length);
    return n < 0 ? VPLError_priv_Xlat(errno) : n;
}

extern "C" ssize_t VPLFile_Write(VPLFile_handle_t h, const void* buffer, size_t length)
{
    ssize_t n = write(h, buffer, length);
    return n < 0 ? VPLError_priv_Xlat(errno) : n;
}

// pread and pwrite use the given offset without moving the file position, so they do not disturb
// VPLFile_Read and VPLFile_Write on the same handle; the offset fits because off_t is 64 bits
// here.
extern "C" ssize_t VPLFile_ReadAt(VPLFile_handle_t h, void* buffer, size_t length, int64_t offset)
{
    ssize_t n = pread(h, buffer, length, static_cast<off_t>(offset));
    return n < 0 ? VPLError_priv_Xlat(errno) : n;
}

extern "C" ssize_t VPLFile_WriteAt(VPLFile_handle_t h, const void* buffer, size_t length,
                                   int64_t offset)
{
    ssize_t n = pwrite(h, buffer, length, static_cast<off_t>(offset));
    return n < 0 ? VPLError_priv_Xlat(errno) : n;
}

// Returns the new position from the start of the file; a failure code is widened to int64_t so
// both outcomes share one return type.
extern "C" int64_t VPLFile_Seek(VPLFile_handle_t h, int64_t offset, int whence)
{
    off_t pos = lseek(h, static_cast<off_t>(offset), whence);
    return pos < 0 ? static_cast<int64_t>(VPLError_priv_Xlat(errno)) : static_cast<int64_t>(pos);
}

extern "C" int VPLFile_TruncateAt(VPLFile_handle_t h, int64_t length)
{
    return ftruncate(h, static_cast<off_t>(length)) != 0 ? VPLError_priv_Xlat(errno) : VPL_OK;
}

// fdatasync flushes the data and only the metadata needed to read it back, not timestamps.
extern "C" int VPLFile_Sync(VPLFile_handle_t h)
{
    return fdatasync(h) != 0 ? VPLError_priv_Xlat(errno) : VPL_OK;
}

extern "C" int VPLFile_Delete(const char* path)
{
    return unlink(path) != 0 ? VPLError_priv_Xlat(errno) : VPL_OK;
}

extern "C" int VPLFile_Rename(const char* oldPath, const char* newPath)
{
    return rename(oldPath, newPath) != 0 ? VPLError_priv_Xlat(errno) : VPL_OK;
}

extern "C" int VPLFile_CheckAccess(const char* path, int mode)
{
    return access(path, mode) != 0 ? VPLError_priv_Xlat(errno) : VPL_OK;
}

// VPLTime_t counts microseconds and utime takes whole seconds, so the fraction is dropped: 1500000
// sets both access and modification time to 1 second.
extern "C" int VPLFile_SetTime(const char* path, VPLTime_t time)
{
    struct utimbuf times;
    times.actime = static_cast<time_t>(time / 1000000u);
    times.modtime = times.actime;
    return utime(path, &times) != 0 ? VPLError_priv_Xlat(errno) : VPL_OK;
}

// The cast turns negative values into huge ones: 5 passes, while 16 and -1 (0xFFFFFFFF) both get
// VPL_ERR_INVALID.
extern "C" int VPLFile_SetAttribute(const char* path, int attrs)
{
    // The platform has no attribute bits of its own: the low four are
    // accepted and ignored.
    return (static_cast<unsigned>(attrs) < 16u) ? VPL_OK : VPL_ERR_INVALID;
}

extern "C" int VPLFile_IsValidHandle(VPLFile_handle_t h)
{
    return h >= 0 ? 1 : 0;
}

// This call and the two below return the system's result untranslated: null, or -1 with errno set,
// not a platform code.
extern "C" FILE* VPLFile_FOpen(const char* path, const char* mode)
{
    return fopen(path, mode);
}

// mkstemp overwrites the template's trailing XXXXXX in place, so pathTemplate must be writable.
extern "C" VPLFile_handle_t VPLFile_CreateTemp(char* pathTemplate)
{
    return mkstemp(pathTemplate);
}

extern "C" int VPLPipe_Create(VPLFile_handle_t fds[2])
{
    return pipe(fds);
}
