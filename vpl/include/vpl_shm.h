/*
 * Memory mappings and POSIX shared memory.  Offsets and lengths of files are
 * 64 bits on every build.
 */
#ifndef VPL_SHM_H
#define VPL_SHM_H

#include <stddef.h>
#include <stdint.h>

#include "vpl_error.h"
#include "vpl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 with the mapping in *mapping; VPL_ERR_INVALID when mapping is null. */
int VPL_Mmap(void* addrHint, size_t length, int prot, int flags, int fd, int64_t offset,
             void** mapping);
int VPL_Munmap(void* mapping, size_t length);
/* 0 once the range is allocated (posix_fallocate). */
int VPL_Fallocate(int fd, int64_t offset, int64_t length);
int VPL_Ftruncate(int fd, int64_t length);
int VPL_Close(int fd);

/* shm_open: the descriptor. */
int VPLShm_Open(const char* name, int flags, int mode);
int VPLShm_Unlink(const char* name);

#ifdef __cplusplus
}
#endif

#endif /* VPL_SHM_H */
