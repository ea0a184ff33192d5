// Files, directories, file-system space and shared memory.
#include "vpl_fs.h"
#include "vpl_internal.h"
#include "vpl_shm.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace {

// Gives each test a fresh directory from mkdtemp and removes it again with rm -rf in TearDown, so
// no test sees another's files.
class VplFsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vplfs_test.XXXXXX";
        // A fatal failure in SetUp means gtest does not run the test body, so dir_ is always set
        // when a test runs.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        // The single quotes make the path one shell word; the mkdtemp template itself contains no
        // quote character.
        std::string cmd = "rm -rf '" + dir_ + "'";
        (void)system(cmd.c_str());
    }
    // Names may contain a slash, e.g. "made/x", to reach into subdirectories of the test
    // directory.
    std::string path(const char* name) const { return dir_ + "/" + name; }
    void writeFile(const char* name, const char* text)
    {
        int fd = open(path(name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // A short write fails the test, so later size checks can rely on the full text being
        // there.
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
    // The test expects "link" to report its target's size, 5, but "dangling" the length of its own
    // link text, 14 bytes; both are VPLFS_TYPE_OTHER with isSymLink set.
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
        // Filling with 0x5a rather than zero makes any field the call leaves unwritten show up as
        // a wrong value.
        memset(&st, 0x5a, sizeof(st));
        ASSERT_EQ(VPLFS_Stat(path(r.name).c_str(), &st), r.rc) << r.name;
        if (r.rc != 0) {
            continue;
        }
        // A directory's size depends on the file system, so it is not compared.
        if (r.type != VPLFS_TYPE_DIR) {
            EXPECT_EQ(st.size, r.size) << r.name;
        }
        EXPECT_EQ(st.type, r.type) << r.name;
        EXPECT_EQ(st.isSymLink, r.isSymLink) << r.name;
        EXPECT_EQ(st.isHidden, r.isHidden) << r.name;
    }
    VPLFS_stat_t st;
    EXPECT_EQ(VPLFS_Stat(path("five").c_str(), NULL), VPL_ERR_INVALID);
    // A descriptor of -1 is rejected as VPL_ERR_INVALID, not VPL_ERR_BADF.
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
    // Access time 999999999 s plus 5000 ns, and modification time 1000000000 s plus 123456789 ns.
    times[0].tv_sec = 999999999;
    times[0].tv_nsec = 5000;
    times[1].tv_sec = 1000000000;
    times[1].tv_nsec = 123456789;
    ASSERT_EQ(utimensat(AT_FDCWD, path("f").c_str(), times, 0), 0);
    VPLFS_stat_t st;
    ASSERT_EQ(VPLFS_Stat(path("f").c_str(), &st), 0);
    EXPECT_EQ(st.mtime, 1000000000);
    // Microseconds with the nanoseconds truncated: 1000000000 * 1000000 + 123456789 / 1000 gives
    // 1000000000123456, and the trailing 789 ns are dropped, not rounded.
    EXPECT_EQ(st.vpl_mtime, 1000000000123456ULL);
    EXPECT_EQ(st.atime, 999999999);
    // 5000 ns is exactly 5 microseconds, giving 999999999000005.
    EXPECT_EQ(st.vpl_atime, 999999999000005ULL);

    // Setting the time keeps only whole seconds, for both times.
    ASSERT_EQ(VPLFile_SetTime(path("f").c_str(), 1234567890999999ULL), 0);
    ASSERT_EQ(VPLFS_Stat(path("f").c_str(), &st), 0);
    // 1234567890999999 microseconds keeps only 1234567890 s; the 999999 microseconds are lost.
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
    // The end of the listing is VPL_ERR_MAX, not 0, and it stays so on every further read.
    EXPECT_EQ(rc, VPL_ERR_MAX);
    EXPECT_EQ(VPLFS_Readdir(&d, &e), VPL_ERR_MAX);
    EXPECT_EQ(VPLFS_Readdir(&d, &e), VPL_ERR_MAX);
    std::map<std::string, int> want = {
        {".", VPLFS_TYPE_DIR}, {"..", VPLFS_TYPE_DIR}, {"only", VPLFS_TYPE_FILE}};
    // "." and ".." are included, so the listing does not filter them out.
    EXPECT_EQ(seen, want);

    // Rewind and the position calls.
    EXPECT_EQ(VPLFS_Rewinddir(&d), 0);
    long pos = -1;
    EXPECT_EQ(VPLFS_Telldir(&d, &pos), 0);
    ASSERT_EQ(VPLFS_Readdir(&d, &e), 0);
    std::string firstName = e.filename;
    // Seeking back to the position taken right after the rewind replays the same first entry.
    EXPECT_EQ(VPLFS_Seekdir(&d, pos), 0);
    ASSERT_EQ(VPLFS_Readdir(&d, &e), 0);
    EXPECT_EQ(firstName, e.filename);
    EXPECT_EQ(VPLFS_Telldir(&d, NULL), VPL_ERR_INVALID);
    EXPECT_EQ(VPLFS_Readdir(&d, NULL), VPL_ERR_INVALID);

    EXPECT_EQ(VPLFS_Closedir(&d), 0);
    // Closing clears d.dir, so a second close gives VPL_ERR_BADF instead of closing the stream
    // twice.
    EXPECT_EQ(d.dir, nullptr);
    EXPECT_EQ(VPLFS_Closedir(&d), VPL_ERR_BADF);
    EXPECT_EQ(VPLFS_Readdir(&d, &e), VPL_ERR_BADF);
    EXPECT_EQ(VPLFS_Closedir(NULL), VPL_ERR_INVALID);

    // A failed open leaves a closed stream.
    d.dir = reinterpret_cast<DIR*>(1);
    // d.dir is set non-null first, so the null afterwards shows that the failed open reset it.
    EXPECT_EQ(VPLFS_Opendir(path("missing").c_str(), &d), VPL_ERR_NOENT);
    EXPECT_EQ(d.dir, nullptr);
    EXPECT_EQ(VPLFS_Closedir(&d), VPL_ERR_BADF);
}

TEST_F(VplFsTest, FileCalls)
{
    std::string p = path("data");
    // Without O_CREAT a missing file is not made.
    EXPECT_EQ(VPLFile_Open(p.c_str(), O_RDWR, 0600), VPL_ERR_NOENT);
    // umask 0 so that the mode 0640 passed in shows up unchanged; the old mask is restored at once
    // because the umask is process-wide.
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
    // Reading 5 bytes at offset 6 of "hello world" gives "world"; the next line shows the position
    // is still 11, so ReadAt leaves the file offset alone.
    EXPECT_EQ(VPLFile_ReadAt(fd, buf, 5, 6), 5);
    EXPECT_STREQ(buf, "world");
    EXPECT_EQ(VPLFile_Seek(fd, 0, SEEK_CUR), 11);
    EXPECT_EQ(VPLFile_Seek(fd, 0, SEEK_SET), 0);
    EXPECT_EQ(VPLFile_Read(fd, buf, 5), 5);
    // A position beyond 4 GiB works on every build.
    EXPECT_EQ(VPLFile_Seek(fd, 5000000000LL, SEEK_SET), 5000000000LL);
    // Leaves "hel", which the size check below confirms as 3 bytes.
    EXPECT_EQ(VPLFile_TruncateAt(fd, 3), 0);
    EXPECT_EQ(VPLFile_Sync(fd), 0);
    EXPECT_EQ(VPLFile_Close(fd), 0);
    // Seek returns int64_t, so the error code is widened for the comparison.
    EXPECT_EQ(VPLFile_Seek(fd, 0, SEEK_SET), static_cast<int64_t>(VPL_ERR_BADF));
    EXPECT_EQ(VPLFile_Close(fd), VPL_ERR_BADF);
    EXPECT_EQ(VPLFile_Read(fd, buf, 1), VPL_ERR_BADF);

    EXPECT_EQ(VPLFile_CheckAccess(p.c_str(), R_OK), 0);
    // The test expects 15 to be accepted without touching the permission bits (still 0640 below)
    // and 16 to be rejected.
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
    // The template is changed in place, so a writable buffer of the same length is passed.
    VPLFile_handle_t t = VPLFile_CreateTemp(&tmpl[0]);
    EXPECT_GE(t, 0);
    EXPECT_EQ(tmpl.find("XXXXXX"), std::string::npos);
    close(t);
    // A path whose directory is missing gives a null FILE pointer.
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
    // Removing a non-empty directory gives VPL_ERR_NOTEMPTY, not a generic failure.
    EXPECT_EQ(VPLFS_Rmdir(d.c_str()), VPL_ERR_NOTEMPTY);
    EXPECT_EQ(unlink(path("made/x").c_str()), 0);
    EXPECT_EQ(VPLFS_Rmdir(d.c_str()), 0);
    mode_t old = umask(0);
    // Unlike VPLFS_Mkdir, this call takes the mode explicitly; umask 0 lets 0750 be checked
    // exactly.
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
    // A null total pointer is rejected even though available is given.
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
    // Total leaves out the blocks only the superuser may use, bfree - bavail: in the first row
    // (1000 - 50) * 4096 = 3891200, and available is 250 * 4096 = 1024000; the second row shows a
    // larger bsize changes nothing.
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

namespace {

// What a child in its own mount namespace measured on a large tmpfs.
struct LargeVolumeResult {
    // A plain struct with fixed char arrays, so that the child can send it through the pipe as raw
    // bytes.
    int rc;
    uint64_t total;
    uint64_t available;
    char skip[160];  // why the volume could not be made; empty when it was
    char note[160];  // what failed on the volume
};

// Without privileges: a user namespace of its own, with the caller's ids
// mapped to themselves so that it can still create files.
bool unshareAsUser()
{
    char uidMap[64];
    char gidMap[64];
    snprintf(uidMap, sizeof(uidMap), "%u %u 1\n", getuid(), getuid());
    snprintf(gidMap, sizeof(gidMap), "%u %u 1\n", getgid(), getgid());
    // A user namespace lets an unprivileged process also get a mount namespace of its own.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return false;
    }
    // The kernel wants setgroups denied before an unprivileged process may write gid_map, so this
    // order is needed.
    const char* files[][2] = {{"/proc/self/setgroups", "deny"},
                              {"/proc/self/uid_map", uidMap},
                              {"/proc/self/gid_map", gidMap}};
    for (const auto& f : files) {
        int fd = open(f[0], O_WRONLY);
        // A partial write counts as a failure, like a failed open.
        bool ok = fd >= 0 && write(fd, f[1], strlen(f[1])) == static_cast<ssize_t>(strlen(f[1]));
        if (fd >= 0) {
            close(fd);
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

// In a child with a private mount namespace (so that nothing shows outside
// it): mounts a tmpfs of the given size on dir, writes usedBytes into it and
// measures the volume.
LargeVolumeResult measureLargeTmpfs(const std::string& dir, const char* size, size_t usedBytes)
{
    LargeVolumeResult result;
    // Zeroed so that skip and note start as empty strings and rc as 0.
    memset(&result, 0, sizeof(result));
    int fds[2];
    if (pipe(fds) != 0) {
        snprintf(result.skip, sizeof(result.skip), "pipe: %s", strerror(errno));
        return result;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        LargeVolumeResult r;
        memset(&r, 0, sizeof(r));
        std::string options = std::string("size=") + size;
        // The plain mount namespace needs privilege; the user-namespace path is tried only when
        // that fails.
        if (unshare(CLONE_NEWNS) != 0 && !unshareAsUser()) {
            snprintf(r.skip, sizeof(r.skip), "unshare: %s", strerror(errno));
        } else if (mount("none", "/", NULL, MS_REC | MS_PRIVATE, NULL) != 0) {
            snprintf(r.skip, sizeof(r.skip), "private mounts: %s", strerror(errno));
        } else if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            snprintf(r.skip, sizeof(r.skip), "mount tmpfs %s: %s", options.c_str(),
                     strerror(errno));
        } else {
            std::string file = dir + "/used";
            int fd = open(file.c_str(), O_WRONLY | O_CREAT, 0600);
            // A known amount of data, so that available space is expected to drop by exactly
            // usedBytes.
            std::string block(usedBytes, 'x');
            if (fd < 0 ||
                write(fd, block.data(), block.size()) != static_cast<ssize_t>(usedBytes)) {
                r.rc = 1;
                snprintf(r.note, sizeof(r.note), "writing %s: %s", file.c_str(), strerror(errno));
            } else {
                r.rc = VPLFS_GetSpace(dir.c_str(), &r.total, &r.available);
            }
            if (fd >= 0) {
                close(fd);
            }
        }
        ssize_t n = write(fds[1], &r, sizeof(r));
        // _exit keeps the forked copy from running atexit handlers and flushing stdio buffers
        // inherited from the test process.
        _exit(n == static_cast<ssize_t>(sizeof(r)) ? 0 : 1);
    }
    close(fds[1]);
    // When fork fails, n is -1 and the short-answer branch below marks the result as a failure.
    ssize_t n = pid > 0 ? read(fds[0], &result, sizeof(result)) : -1;
    close(fds[0]);
    int status = 0;
    if (pid > 0) {
        // Reaps the child and gives the wait status for the failure note.
        waitpid(pid, &status, 0);
    }
    if (n != static_cast<ssize_t>(sizeof(result))) {
        // A child that died (a crash in the call included) is a failure.
        memset(&result, 0, sizeof(result));
        result.rc = 1;
        snprintf(result.note, sizeof(result.note),
                 "the child ended without an answer (wait status %#x)", status);
    }
    return result;
}

}  // namespace

TEST_F(VplFsTest, SpaceOfAVolumeBeyondTwoToTheThirtyTwoBlocks)
{
    // 20 TiB is 5,368,709,120 blocks of 4 KiB: more than a 32-bit block
    // count holds, as on a large multi-bay NAS.
    const uint64_t size = 20ULL << 40;
    const size_t used = 1 << 20;
    LargeVolumeResult r = measureLargeTmpfs(dir_, "20T", used);
    // A child that could not build the volume is a skip; a failure on the volume itself is not.
    if (r.skip[0] != '\0') {
        GTEST_SKIP() << "cannot make a 20 TiB tmpfs in a private mount namespace here (" << r.skip
                     << ")";
    }
    ASSERT_EQ(r.rc, 0) << r.note;
    // tmpfs keeps nothing back for the superuser.
    EXPECT_EQ(r.total, size);
    // tmpfs holds the 1 MiB file's pages, so available is exactly size minus used.
    EXPECT_EQ(r.available, size - used);
}

TEST_F(VplFsTest, FallocateReturnsItsErrorNumber)
{
    writeFile("ro", "");
    int fd = open(path("ro").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Cleared so that a stale errno cannot make the expected code appear by chance.
    errno = 0;
    // posix_fallocate reports through its result, not errno.
    EXPECT_EQ(VPL_Fallocate(fd, 0, 4096), VPL_ERR_BADF);
    close(fd);
    fd = open(path("rw").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // A negative length is rejected as VPL_ERR_INVALID.
    EXPECT_EQ(VPL_Fallocate(fd, 0, -1), VPL_ERR_INVALID);
    EXPECT_EQ(VPL_Fallocate(fd, 0, 8192), 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    // The allocation extends the empty file to 8192 bytes.
    EXPECT_EQ(st.st_size, 8192);
    EXPECT_EQ(VPL_Ftruncate(fd, 100), 0);
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 100);
    EXPECT_EQ(VPL_Close(fd), 0);
    // The second close of the same descriptor gives VPL_ERR_BADF.
    EXPECT_EQ(VPL_Close(fd), VPL_ERR_BADF);
}

TEST(VplShmTest, SharedMemoryRoundTrip)
{
    // The pid keeps concurrent runs from colliding; shared-memory names start with a slash.
    std::string name = "/vpl_shm_test_" + std::to_string(getpid());
    int fd = VPLShm_Open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(VPLShm_Open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600), VPL_ERR_EXIST);
    // The object is sized before mapping so that the mapped pages exist.
    ASSERT_EQ(VPL_Ftruncate(fd, 8192), 0);
    void* p = NULL;
    EXPECT_EQ(VPL_Mmap(NULL, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0, NULL),
              VPL_ERR_INVALID);
    ASSERT_EQ(VPL_Mmap(NULL, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0, &p), 0);
    strcpy(static_cast<char*>(p), "shared");

    // A second mapping of the same object sees the data.
    int fd2 = VPLShm_Open(name.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd2, 0);
    void* q = NULL;
    ASSERT_EQ(VPL_Mmap(NULL, 8192, PROT_READ, MAP_SHARED, fd2, 4096, &q), 0);
    // Offset 100 is not page-aligned and is rejected, while 4096 above was accepted.
    EXPECT_EQ(VPL_Mmap(NULL, 8192, PROT_READ, MAP_SHARED, fd2, 100, &q), VPL_ERR_INVALID);
    EXPECT_EQ(VPL_Munmap(q, 8192), 0);
    // A read-only mapping of a second descriptor at offset 0 sees the text written through the
    // first.
    ASSERT_EQ(VPL_Mmap(NULL, 8192, PROT_READ, MAP_SHARED, fd2, 0, &q), 0);
    EXPECT_STREQ(static_cast<char*>(q), "shared");
    EXPECT_EQ(VPL_Munmap(q, 8192), 0);
    EXPECT_EQ(VPL_Munmap(p, 8192), 0);
    EXPECT_EQ(VPL_Close(fd2), 0);
    EXPECT_EQ(VPL_Close(fd), 0);
    EXPECT_EQ(VPLShm_Unlink(name.c_str()), 0);
    // The name is gone after the first unlink, so the second gives VPL_ERR_NOENT.
    EXPECT_EQ(VPLShm_Unlink(name.c_str()), VPL_ERR_NOENT);
}
