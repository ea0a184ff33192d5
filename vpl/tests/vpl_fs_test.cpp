// Files, directories, file-system space and shared memory.
#include "vpl_fs.h"
#include "vpl_shm.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace {

class VplFsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vplfs_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir_ + "'";
        (void)system(cmd.c_str());
    }
    std::string path(const char* name) const { return dir_ + "/" + name; }
    void writeFile(const char* name, const char* text)
    {
        int fd = open(path(name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, text, strlen(text)), static_cast<ssize_t>(strlen(text)));
        close(fd);
    }
    std::string dir_;
};

}  // namespace

TEST_F(VplFsTest, StatTypesLinksAndErrors)
{
    writeFile("five", "12345");
    ASSERT_EQ(mkdir(path("sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink(path("five").c_str(), path("link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere-at-all", path("dangling").c_str()), 0);
    writeFile(".hidden", "");

    struct Row {
        const char* name;
        int rc;
        uint64_t size;
        int type, isSymLink, isHidden;
    };
    const Row rows[] = {
        {"five", 0, 5, VPLFS_TYPE_FILE, 0, 0},
        {"sub", 0, 0, VPLFS_TYPE_DIR, 0, 0},
        {"link", 0, 5, VPLFS_TYPE_OTHER, 1, 0},
        {"dangling", 0, strlen("nowhere-at-all"), VPLFS_TYPE_OTHER, 1, 0},
        {".hidden", 0, 0, VPLFS_TYPE_FILE, 0, 1},
        {"missing", VPL_ERR_NOENT, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        VPLFS_stat_t st;
        memset(&st, 0x5a, sizeof(st));
        ASSERT_EQ(VPLFS_Stat(path(r.name).c_str(), &st), r.rc) << r.name;
        if (r.rc != 0) {
            continue;
        }
        if (r.type != VPLFS_TYPE_DIR) {
            EXPECT_EQ(st.size, r.size) << r.name;
        }
        EXPECT_EQ(st.type, r.type) << r.name;
        EXPECT_EQ(st.isSymLink, r.isSymLink) << r.name;
        EXPECT_EQ(st.isHidden, r.isHidden) << r.name;
    }
    VPLFS_stat_t st;
    EXPECT_EQ(VPLFS_Stat(path("five").c_str(), NULL), VPL_ERR_INVALID);
    EXPECT_EQ(VPLFS_FStat(-1, &st), VPL_ERR_INVALID);
    int fd = open(path("five").c_str(), O_RDONLY);
    EXPECT_EQ(VPLFS_FStat(fd, NULL), VPL_ERR_INVALID);
    memset(&st, 0x5a, sizeof(st));
    ASSERT_EQ(VPLFS_FStat(fd, &st), 0);
    EXPECT_EQ(st.size, 5u);
    EXPECT_EQ(st.type, VPLFS_TYPE_FILE);
    EXPECT_EQ(st.isHidden, 0);
    EXPECT_EQ(st.isSymLink, 0);
    close(fd);
}

TEST_F(VplFsTest, TimesInSecondsAndMicroseconds)
{
    writeFile("f", "x");
    struct timespec times[2];
    times[0].tv_sec = 999999999;
    times[0].tv_nsec = 5000;
    times[1].tv_sec = 1000000000;
    times[1].tv_nsec = 123456789;
    ASSERT_EQ(utimensat(AT_FDCWD, path("f").c_str(), times, 0), 0);
    VPLFS_stat_t st;
    ASSERT_EQ(VPLFS_Stat(path("f").c_str(), &st), 0);
    EXPECT_EQ(st.mtime, 1000000000);
    EXPECT_EQ(st.vpl_mtime, 1000000000123456ULL);
    EXPECT_EQ(st.atime, 999999999);
    EXPECT_EQ(st.vpl_atime, 999999999000005ULL);

    // Setting the time keeps only whole seconds, for both times.
    ASSERT_EQ(VPLFile_SetTime(path("f").c_str(), 1234567890999999ULL), 0);
    ASSERT_EQ(VPLFS_Stat(path("f").c_str(), &st), 0);
    EXPECT_EQ(st.vpl_mtime, 1234567890000000ULL);
    EXPECT_EQ(st.vpl_atime, 1234567890000000ULL);
}

TEST_F(VplFsTest, DirectoryListingEnd)
{
    writeFile("only", "x");
    VPLFS_dir_t d;
    ASSERT_EQ(VPLFS_Opendir(dir_.c_str(), &d), 0);
    std::map<std::string, int> seen;
    VPLFS_dirent_t e;
    int rc;
    while ((rc = VPLFS_Readdir(&d, &e)) == 0) {
        seen[e.filename] = e.type;
    }
    EXPECT_EQ(rc, VPL_ERR_MAX);
    EXPECT_EQ(VPLFS_Readdir(&d, &e), VPL_ERR_MAX);
    EXPECT_EQ(VPLFS_Readdir(&d, &e), VPL_ERR_MAX);
    std::map<std::string, int> want = {{".", VPLFS_TYPE_DIR}, {"..", VPLFS_TYPE_DIR}, {"only", VPLFS_TYPE_FILE}};
    EXPECT_EQ(seen, want);

    // Rewind and the position calls.
    EXPECT_EQ(VPLFS_Rewinddir(&d), 0);
    long pos = -1;
    EXPECT_EQ(VPLFS_Telldir(&d, &pos), 0);
    ASSERT_EQ(VPLFS_Readdir(&d, &e), 0);
    std::string firstName = e.filename;
    EXPECT_EQ(VPLFS_Seekdir(&d, pos), 0);
    ASSERT_EQ(VPLFS_Readdir(&d, &e), 0);
    EXPECT_EQ(firstName, e.filename);
    EXPECT_EQ(VPLFS_Telldir(&d, NULL), VPL_ERR_INVALID);
    EXPECT_EQ(VPLFS_Readdir(&d, NULL), VPL_ERR_INVALID);

    EXPECT_EQ(VPLFS_Closedir(&d), 0);
    EXPECT_EQ(d.dir, nullptr);
    EXPECT_EQ(VPLFS_Closedir(&d), VPL_ERR_BADF);
    EXPECT_EQ(VPLFS_Readdir(&d, &e), VPL_ERR_BADF);
    EXPECT_EQ(VPLFS_Closedir(NULL), VPL_ERR_INVALID);

    // A failed open leaves a closed stream.
    d.dir = reinterpret_cast<DIR*>(1);
    EXPECT_EQ(VPLFS_Opendir(path("missing").c_str(), &d), VPL_ERR_NOENT);
    EXPECT_EQ(d.dir, nullptr);
    EXPECT_EQ(VPLFS_Closedir(&d), VPL_ERR_BADF);
}

TEST_F(VplFsTest, FileCalls)
{
    std::string p = path("data");
    // Without O_CREAT a missing file is not made.
    EXPECT_EQ(VPLFile_Open(p.c_str(), O_RDWR, 0600), VPL_ERR_NOENT);
    mode_t old = umask(0);
    VPLFile_handle_t fd = VPLFile_Open(p.c_str(), O_RDWR | O_CREAT | O_APPEND, 0640);
    umask(old);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(VPLFile_IsValidHandle(fd), 1);
    EXPECT_EQ(VPLFile_IsValidHandle(-1), 0);
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    EXPECT_EQ(VPLFile_Write(fd, "hello world", 11), 11);
    char buf[16] = {0};
    EXPECT_EQ(VPLFile_ReadAt(fd, buf, 5, 6), 5);
    EXPECT_STREQ(buf, "world");
    EXPECT_EQ(VPLFile_Seek(fd, 0, SEEK_CUR), 11);
    EXPECT_EQ(VPLFile_Seek(fd, 0, SEEK_SET), 0);
    EXPECT_EQ(VPLFile_Read(fd, buf, 5), 5);
    // A position beyond 4 GiB works on every build.
    EXPECT_EQ(VPLFile_Seek(fd, 5000000000LL, SEEK_SET), 5000000000LL);
    EXPECT_EQ(VPLFile_TruncateAt(fd, 3), 0);
    EXPECT_EQ(VPLFile_Sync(fd), 0);
    EXPECT_EQ(VPLFile_Close(fd), 0);
    EXPECT_EQ(VPLFile_Seek(fd, 0, SEEK_SET), static_cast<int64_t>(VPL_ERR_BADF));
    EXPECT_EQ(VPLFile_Close(fd), VPL_ERR_BADF);
    EXPECT_EQ(VPLFile_Read(fd, buf, 1), VPL_ERR_BADF);

    EXPECT_EQ(VPLFile_CheckAccess(p.c_str(), R_OK), 0);
    EXPECT_EQ(VPLFile_SetAttribute(p.c_str(), 15), 0);
    EXPECT_EQ(VPLFile_SetAttribute(p.c_str(), 16), VPL_ERR_INVALID);
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_size, 3);

    std::string q = path("renamed");
    EXPECT_EQ(VPLFile_Rename(p.c_str(), q.c_str()), 0);
    EXPECT_EQ(VPLFile_CheckAccess(p.c_str(), F_OK), VPL_ERR_NOENT);
    EXPECT_EQ(VPLFile_Delete(q.c_str()), 0);
    EXPECT_EQ(VPLFile_Delete(q.c_str()), VPL_ERR_NOENT);

    std::string tmpl = path("tmp.XXXXXX");
    VPLFile_handle_t t = VPLFile_CreateTemp(&tmpl[0]);
    EXPECT_GE(t, 0);
    EXPECT_EQ(tmpl.find("XXXXXX"), std::string::npos);
    close(t);
    FILE* f = VPLFile_FOpen(path("missing/x").c_str(), "r");
    EXPECT_EQ(f, nullptr);
    int fds[2];
    ASSERT_EQ(VPLPipe_Create(fds), 0);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(VplFsTest, DirectoriesAndSpace)
{
    std::string d = path("made");
    EXPECT_EQ(VPLFS_Mkdir(d.c_str()), 0);
    EXPECT_EQ(VPLFS_Mkdir(d.c_str()), VPL_ERR_EXIST);
    writeFile("made/x", "1");
    EXPECT_EQ(VPLFS_Rmdir(d.c_str()), VPL_ERR_NOTEMPTY);
    EXPECT_EQ(unlink(path("made/x").c_str()), 0);
    EXPECT_EQ(VPLFS_Rmdir(d.c_str()), 0);
    mode_t old = umask(0);
    EXPECT_EQ(VPLDir_Create(d.c_str(), 0750), 0);
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(d.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    EXPECT_EQ(VPLDir_Delete(d.c_str()), 0);

    uint64_t total = 0;
    uint64_t avail = 0;
    ASSERT_EQ(VPLFS_GetSpace(dir_.c_str(), &total, &avail), 0);
    EXPECT_GT(total, 0u);
    EXPECT_LE(avail, total);
    EXPECT_EQ(VPLFS_GetSpace(dir_.c_str(), NULL, &avail), VPL_ERR_INVALID);
    EXPECT_EQ(VPLFS_GetSpace(path("missing").c_str(), &total, &avail), VPL_ERR_NOENT);
    VPLFS_Sync();
}

TEST(VplFsSpaceTest, FreeSpaceFromBlockCounts)
{
    // Block counts are in fragment-size units; the block size is only the
    // preferred I/O size.
    struct Row {
        unsigned long bsize, frsize;
        uint64_t blocks, bfree, bavail;
        uint64_t total, avail;
    };
    const Row rows[] = {
        {4096, 4096, 1000, 300, 250, 3891200, 1024000},
        {65536, 4096, 1000, 300, 250, 3891200, 1024000},
        {4096, 1024, 1000, 300, 300, 1024000, 307200},
        // Beyond 32 bits of bytes.
        {4096, 4096, 2000000, 1500000, 1000000, 6144000000ULL, 4096000000ULL},
    };
    for (const Row& r : rows) {
        struct statvfs st;
        memset(&st, 0, sizeof(st));
        st.f_bsize = r.bsize;
        st.f_frsize = r.frsize;
        st.f_blocks = r.blocks;
        st.f_bfree = r.bfree;
        st.f_bavail = r.bavail;
        uint64_t total = 0;
        uint64_t avail = 0;
        VPLFS_priv_SpaceFromStatvfs(&st, &total, &avail);
        EXPECT_EQ(total, r.total) << r.bsize << "/" << r.frsize;
        EXPECT_EQ(avail, r.avail) << r.bsize << "/" << r.frsize;
    }
}

TEST_F(VplFsTest, FallocateReturnsItsErrorNumber)
{
    writeFile("ro", "");
    int fd = open(path("ro").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    errno = 0;
    // posix_fallocate reports through its result, not errno.
    EXPECT_EQ(VPL_Fallocate(fd, 0, 4096), VPL_ERR_BADF);
    close(fd);
    fd = open(path("rw").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(VPL_Fallocate(fd, 0, -1), VPL_ERR_INVALID);
    EXPECT_EQ(VPL_Fallocate(fd, 0, 8192), 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 8192);
    EXPECT_EQ(VPL_Ftruncate(fd, 100), 0);
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 100);
    EXPECT_EQ(VPL_Close(fd), 0);
    EXPECT_EQ(VPL_Close(fd), VPL_ERR_BADF);
}

TEST(VplShmTest, SharedMemoryRoundTrip)
{
    std::string name = "/vpl_shm_test_" + std::to_string(getpid());
    int fd = VPLShm_Open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(VPLShm_Open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600), VPL_ERR_EXIST);
    ASSERT_EQ(VPL_Ftruncate(fd, 8192), 0);
    void* p = NULL;
    EXPECT_EQ(VPL_Mmap(NULL, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0, NULL), VPL_ERR_INVALID);
    ASSERT_EQ(VPL_Mmap(NULL, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0, &p), 0);
    strcpy(static_cast<char*>(p), "shared");

    // A second mapping of the same object sees the data.
    int fd2 = VPLShm_Open(name.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd2, 0);
    void* q = NULL;
    ASSERT_EQ(VPL_Mmap(NULL, 8192, PROT_READ, MAP_SHARED, fd2, 4096, &q), 0);
    EXPECT_EQ(VPL_Mmap(NULL, 8192, PROT_READ, MAP_SHARED, fd2, 100, &q), VPL_ERR_INVALID);
    EXPECT_EQ(VPL_Munmap(q, 8192), 0);
    ASSERT_EQ(VPL_Mmap(NULL, 8192, PROT_READ, MAP_SHARED, fd2, 0, &q), 0);
    EXPECT_STREQ(static_cast<char*>(q), "shared");
    EXPECT_EQ(VPL_Munmap(q, 8192), 0);
    EXPECT_EQ(VPL_Munmap(p, 8192), 0);
    EXPECT_EQ(VPL_Close(fd2), 0);
    EXPECT_EQ(VPL_Close(fd), 0);
    EXPECT_EQ(VPLShm_Unlink(name.c_str()), 0);
    EXPECT_EQ(VPLShm_Unlink(name.c_str()), VPL_ERR_NOENT);
}
