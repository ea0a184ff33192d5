// Memory mappings and POSIX shared memory.
#include "vpl_internal.h"
#include "vpl_shm.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Every unit is built with 64-bit file offsets (_FILE_OFFSET_BITS=64), so the
// plain calls below are the large-file ones on the 32-bit target too.
static_assert(sizeof(off_t) == 8, "built without 64-bit file offsets");

extern "C" int VPL_Mmap(void* addrHint, size_t length, int prot, int flags, int fd, int64_t offset,
                        void** mapping)
{
    if (mapping == NULL) {
        return VPL_ERR_INVALID;
    }
    void* p = mmap(addrHint, length, prot, flags, fd, static_cast<off_t>(offset));
    if (p == MAP_FAILED) {
        return VPLError_priv_Xlat(errno);
    }
    *mapping = p;
    return VPL_OK;
}

extern "C" int VPL_Munmap(void* mapping, size_t length)
{
    return munmap(mapping, length) != 0 ? VPLError_priv_Xlat(errno) : VPL_OK;
}

extern "C" int VPL_Fallocate(int fd, int64_t offset, int64_t length)
{
    // posix_fallocate returns its error number instead of setting errno.
    int rc = posix_fallocate(fd, static_cast<off_t>(offset), static_cast<off_t>(length));
    return VPLError_priv_Xlat(rc);
}

extern "C" int VPL_Ftruncate(int fd, int64_t length)
{
    return ftruncate(fd, static_cast<off_t>(length)) != 0 ? VPLError_priv_Xlat(errno) : VPL_OK;
}

extern "C" int VPL_Close(int fd)
{
    return close(fd) != 0 ? VPLError_priv_Xlat(errno) : VPL_OK;
}

extern "C" int VPLShm_Open(const char* name, int flags, int mode)
{
    int fd = shm_open(name, flags, static_cast<mode_t>(mode));
    return fd < 0 ? VPLError_priv_Xlat(errno) : fd;
}

extern "C" int VPLShm_Unlink(const char* name)
{
    return shm_unlink(name) != 0 ? VPLError_priv_Xlat(errno) : VPL_OK;
}
