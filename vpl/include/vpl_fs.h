/*
 * Files, directories and file-system space.
 *
 * Thin wrappers over the POSIX calls: a failure becomes a VPL_ERR_* code
 * through VPLError_XlatErrno; success is 0, a count, a descriptor or a
 * position.  Flags, modes and access modes are the platform's own values.
 * Offsets and sizes are 64 bits on every build.
 */
#ifndef VPL_FS_H
#define VPL_FS_H

#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

#include "vpl_error.h"
#include "vpl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A file descriptor; any negative value is invalid. */
typedef int VPLFile_handle_t;

/* The mode is passed only when the flags ask for creation (O_CREAT). */
VPLFile_handle_t VPLFile_Open(const char* path, int flags, int mode);
int VPLFile_Close(VPLFile_handle_t h);
ssize_t VPLFile_Read(VPLFile_handle_t h, void* buffer, size_t length);
ssize_t VPLFile_Write(VPLFile_handle_t h, const void* buffer, size_t length);
/* Positional read and write; the file position stays where it was. */
ssize_t VPLFile_ReadAt(VPLFile_handle_t h, void* buffer, size_t length, int64_t offset);
ssize_t VPLFile_WriteAt(VPLFile_handle_t h, const void* buffer, size_t length, int64_t offset);
/* The new position, or the error code widened to 64 bits. */
int64_t VPLFile_Seek(VPLFile_handle_t h, int64_t offset, int whence);
int VPLFile_TruncateAt(VPLFile_handle_t h, int64_t length);
/* 0 once the file's data reached the storage (fdatasync). */
int VPLFile_Sync(VPLFile_handle_t h);
int VPLFile_Delete(const char* path);
int VPLFile_Rename(const char* oldPath, const char* newPath);
int VPLFile_CheckAccess(const char* path, int mode);
/* Sets access and modification time to the value's whole seconds. */
int VPLFile_SetTime(const char* path, VPLTime_t time);
/* 0 for attribute bits below 16, VPL_ERR_INVALID otherwise; the file is not
 * touched. */
int VPLFile_SetAttribute(const char* path, int attrs);
/* 1 when the descriptor is 0 or more. */
int VPLFile_IsValidHandle(VPLFile_handle_t h);
/* The platform's buffered stream; null on failure. */
FILE* VPLFile_FOpen(const char* path, const char* mode);
/* The descriptor of a new file made from the template (ending in "XXXXXX",
 * rewritten in place), or -1. */
VPLFile_handle_t VPLFile_CreateTemp(char* pathTemplate);
/* pipe(): 0 or -1. */
int VPLPipe_Create(VPLFile_handle_t fds[2]);

#define VPLFS_TYPE_FILE  0
#define VPLFS_TYPE_DIR   1
#define VPLFS_TYPE_OTHER 2

typedef struct VPLFS_stat__t {
    uint64_t size; /* for a symbolic link read by path: its target's size */
    int32_t type;  /* VPLFS_TYPE_*; a symbolic link is OTHER */
    int32_t atime; /* seconds since the epoch */
    int32_t mtime;
    int32_t ctime;
    VPLTime_t vpl_atime; /* microseconds since the epoch */
    VPLTime_t vpl_mtime;
    VPLTime_t vpl_ctime;
    int32_t isHidden; /* the name begins with a dot; always 0 from VPLFS_FStat */
    int32_t isSymLink;
} VPLFS_stat_t;

typedef struct VPLFS_dir__t {
    DIR* dir; /* null when closed */
} VPLFS_dir_t;

typedef struct VPLFS_dirent__t {
    int32_t type;       /* VPLFS_TYPE_* from the entry's own type */
    char filename[256]; /* at most 255 bytes, always terminated */
} VPLFS_dirent_t;

int VPLFS_Stat(const char* path, VPLFS_stat_t* buf);
int VPLFS_FStat(VPLFile_handle_t h, VPLFS_stat_t* buf);

/* On failure the stream is set to null. */
int VPLFS_Opendir(const char* path, VPLFS_dir_t* dir);
/* VPL_ERR_MAX at the end of the directory (and on every call after it). */
int VPLFS_Readdir(VPLFS_dir_t* dir, VPLFS_dirent_t* entry);
/* VPL_ERR_BADF for a closed stream. */
int VPLFS_Closedir(VPLFS_dir_t* dir);
int VPLFS_Rewinddir(VPLFS_dir_t* dir);
int VPLFS_Seekdir(VPLFS_dir_t* dir, long pos);
int VPLFS_Telldir(VPLFS_dir_t* dir, long* pos);

/* Mode 0777 before the process's file-creation mask. */
int VPLFS_Mkdir(const char* path);
int VPLFS_Rmdir(const char* path);
int VPLDir_Create(const char* path, int mode);
int VPLDir_Delete(const char* path);

/* Total size (without the part kept for the superuser) and the size
 * available to unprivileged users, in bytes. */
int VPLFS_GetSpace(const char* path, uint64_t* total, uint64_t* available);
/* Flushes all file systems. */
void VPLFS_Sync(void);

#ifdef __cplusplus
}
#endif

#endif /* VPL_FS_H */
