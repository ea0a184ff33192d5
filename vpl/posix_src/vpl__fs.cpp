// Stat, directory streams, directories and file-system space.
#include "vpl_fs.h"
#include "vpl_internal.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// Every unit is built with 64-bit file offsets (_FILE_OFFSET_BITS=64), so the
// plain calls below are the large-file ones on the 32-bit target too.
static_assert(sizeof(off_t) == 8, "built without 64-bit file offsets");

namespace {

int typeOfMode(mode_t mode)
{
    if (S_ISREG(mode)) {
        return VPLFS_TYPE_FILE;
    }
    if (S_ISDIR(mode)) {
        return VPLFS_TYPE_DIR;
    }
    return VPLFS_TYPE_OTHER;
}

VPLTime_t toMicroseconds(const struct timespec& ts)
{
    return static_cast<VPLTime_t>(ts.tv_sec) * 1000000u +
           static_cast<VPLTime_t>(ts.tv_nsec) / 1000u;
}

void fillStat(const struct stat& st, VPLFS_stat_t* buf)
{
    buf->size = static_cast<uint64_t>(st.st_size);
    buf->type = typeOfMode(st.st_mode);
    buf->atime = static_cast<int32_t>(st.st_atim.tv_sec);
    buf->mtime = static_cast<int32_t>(st.st_mtim.tv_sec);
    buf->ctime = static_cast<int32_t>(st.st_ctim.tv_sec);
    buf->vpl_atime = toMicroseconds(st.st_atim);
    buf->vpl_mtime = toMicroseconds(st.st_mtim);
    buf->vpl_ctime = toMicroseconds(st.st_ctim);
}

// A hidden file is one whose name (the last component of the path) begins
// with a dot; "." and ".." name directories, not hidden files.
int isHiddenPath(const char* path)
{
    size_t end = strlen(path);
    while (end > 1 && path[end - 1] == '/') {
        end--;
    }
    size_t start = end;
    while (start > 0 && path[start - 1] != '/') {
        start--;
    }
    size_t len = end - start;
    if (len == 0 || path[start] != '.') {
        return 0;
    }
    if (len == 1 || (len == 2 && path[start + 1] == '.')) {
        return 0;
    }
    return 1;
}

}  // namespace

extern "C" int VPLFS_Stat(const char* path, VPLFS_stat_t* buf)
{
    if (buf == NULL) {
        return VPL_ERR_INVALID;
    }
    buf->isSymLink = 0;
    struct stat st;
    if (lstat(path, &st) != 0) {
        return VPLError_priv_Xlat(errno);
    }
    buf->isHidden = isHiddenPath(path);
    fillStat(st, buf);
    if (S_ISLNK(st.st_mode)) {
        buf->isSymLink = 1;
        // The size is the target's; type and times stay the link's, and a
        // dangling link keeps its own size.
        struct stat target;
        if (stat(path, &target) == 0) {
            buf->size = static_cast<uint64_t>(target.st_size);
        }
    }
    return VPL_OK;
}

extern "C" int VPLFS_FStat(VPLFile_handle_t h, VPLFS_stat_t* buf)
{
    if (h < 0 || buf == NULL) {
        return VPL_ERR_INVALID;
    }
    buf->isHidden = 0;
    buf->isSymLink = 0;
    struct stat st;
    if (fstat(h, &st) != 0) {
        return VPLError_priv_Xlat(errno);
    }
    fillStat(st, buf);
    if (S_ISLNK(st.st_mode)) {
        buf->isSymLink = 1;
    }
    return VPL_OK;
}

extern "C" int VPLFS_Opendir(const char* path, VPLFS_dir_t* dir)
{
    if (dir == NULL) {
        return VPL_ERR_INVALID;
    }
    dir->dir = opendir(path);
    return dir->dir == NULL ? VPLError_priv_Xlat(errno) : VPL_OK;
}

extern "C" int VPLFS_Readdir(VPLFS_dir_t* dir, VPLFS_dirent_t* entry)
{
    if (dir == NULL || entry == NULL) {
        return VPL_ERR_INVALID;
    }
    if (dir->dir == NULL) {
        return VPL_ERR_BADF;
    }
    errno = 0;
    // The 64-bit entry (see above): a 32-bit readdir fails with EOVERFLOW on
    // file systems whose inode numbers or directory offsets need 64 bits.
    struct dirent* de = readdir(dir->dir);
    if (de == NULL) {
        return errno != 0 ? VPLError_priv_Xlat(errno) : VPL_ERR_MAX;
    }
    switch (de->d_type) {
    case DT_DIR: entry->type = VPLFS_TYPE_DIR; break;
    case DT_REG: entry->type = VPLFS_TYPE_FILE; break;
    default: entry->type = VPLFS_TYPE_OTHER; break;
    }
    strncpy(entry->filename, de->d_name, sizeof(entry->filename) - 1);
    entry->filename[sizeof(entry->filename) - 1] = '\0';
    return VPL_OK;
}

extern "C" int VPLFS_Closedir(VPLFS_dir_t* dir)
{
    if (dir == NULL) {
        return VPL_ERR_INVALID;
    }
    if (dir->dir == NULL) {
        return VPL_ERR_BADF;
    }
    if (closedir(dir->dir) != 0) {
        return VPLError_priv_Xlat(errno);
    }
    dir->dir = NULL;
    return VPL_OK;
}

extern "C" int VPLFS_Rewinddir(VPLFS_dir_t* dir)
{
    if (dir == NULL) {
        return VPL_ERR_INVALID;
    }
    if (dir->dir == NULL) {
        return VPL_ERR_BADF;
    }
    rewinddir(dir->dir);
    return VPL_OK;
}

extern "C" int VPLFS_Seekdir(VPLFS_dir_t* dir, long pos)
{
    if (dir == NULL) {
        return VPL_ERR_INVALID;
    }
    if (dir->dir == NULL) {
        return VPL_ERR_BADF;
    }
    seekdir(dir->dir, pos);
    return VPL_OK;
}

extern "C" int VPLFS_Telldir(VPLFS_dir_t* dir, long* pos)
{
    if (dir == NULL || pos == NULL) {
        return VPL_ERR_INVALID;
    }
    if (dir->dir == NULL) {
        return VPL_ERR_BADF;
    }
    long p = telldir(dir->dir);
    if (p < 0) {
        return VPLError_priv_Xlat(errno);
    }
    *pos = p;
    return VPL_OK;
}

extern "C" int VPLFS_Mkdir(const char* path)
{
    return mkdir(path, 0777) != 0 ? VPLError_priv_Xlat(errno) : VPL_OK;
}

extern "C" int VPLFS_Rmdir(const char* path)
{
    return rmdir(path) != 0 ? VPLError_priv_Xlat(errno) : VPL_OK;
}

extern "C" int VPLDir_Create(const char* path, int mode)
{
    return mkdir(path, static_cast<mode_t>(mode)) != 0 ? VPLError_priv_Xlat(errno) : VPL_OK;
}

extern "C" int VPLDir_Delete(const char* path)
{
    return rmdir(path) != 0 ? VPLError_priv_Xlat(errno) : VPL_OK;
}

extern "C" void VPLFS_priv_SpaceFromStatvfs(const struct statvfs* st, uint64_t* total,
                                            uint64_t* available)
{
    // statvfs counts blocks in units of the fragment size (f_frsize); the
    // block size f_bsize is only the preferred I/O size and may differ.
    uint64_t unit = static_cast<uint64_t>(st->f_frsize);
    uint64_t reserved = static_cast<uint64_t>(st->f_bfree) - static_cast<uint64_t>(st->f_bavail);
    *total = static_cast<uint64_t>(st->f_blocks) * unit - reserved * unit;
    *available = static_cast<uint64_t>(st->f_bavail) * unit;
}

extern "C" int VPLFS_GetSpace(const char* path, uint64_t* total, uint64_t* available)
{
    if (path == NULL || total == NULL || available == NULL) {
        return VPL_ERR_INVALID;
    }
    // 64-bit block counts (see above): a 32-bit statvfs fails with EOVERFLOW
    // on a volume of more than 2^32 blocks (16 TiB at 4 KiB).
    struct statvfs st;
    if (statvfs(path, &st) != 0) {
        return VPLError_priv_Xlat(errno);
    }
    VPLFS_priv_SpaceFromStatvfs(&st, total, available);
    return VPL_OK;
}

extern "C" void VPLFS_Sync(void)
{
    sync();
}
