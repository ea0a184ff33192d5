// The in-memory log ring: copying lines in, wrap-around, the overflow note,
// flush order, taking over a ring left by another process, switching off,
// and an object that cannot be sized.
//
// Shared-memory objects are named after the test process's id, so that
// test processes running side by side do not share a ring.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../src/log_internal.h"
#include "log.h"
#include "log_test_support.h"

namespace {

using logtest::FileTarget;
using logtest::message;
using logtest::messages;
using logtest::TempRoot;
using testsupport::Child;
using testsupport::readFile;
using testsupport::runChild;
using testsupport::splitLines;

std::string shmNameOf(int instance)
{
    return "/LOG_Shm_" + std::to_string(instance);
}

bool shmExists(int instance)
{
    int fd = shm_open(shmNameOf(instance).c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
}

struct Header {
    int32_t readOffset, writeOffset, wrapped, pendingBytes;
};
Header header()
{
    return {logState.shmHeader->readOffset, logState.shmHeader->writeOffset,
            logState.shmHeader->wrapped, logState.shmHeader->pendingBytes};
}
bool operator==(const Header& a, const Header& b)
{
    return a.readOffset == b.readOffset && a.writeOffset == b.writeOffset &&
           a.wrapped == b.wrapped && a.pendingBytes == b.pendingBytes;
}
std::ostream& operator<<(std::ostream& o, const Header& h)
{
    return o << "{" << h.readOffset << ", " << h.writeOffset << ", " << h.wrapped << ", "
             << h.pendingBytes << "}";
}
const Header kEmpty = {164, 164, 0, 0};

// A line of the given length (newline included) that names its number.
std::string makeLine(size_t n, size_t len)
{
    std::string s(len, (char)('a' + n % 26));
    std::string tag = std::to_string(n) + ":";
    s.replace(0, std::min(tag.size(), len), tag.substr(0, len));
    s[len - 1] = '\n';
    return s;
}

const size_t CAP = LOG_SHM_CAPACITY;
const size_t END = LOG_SHM_SIZE;

}  // namespace

TEST(LogRing, LinesWaitInTheRingUntilFlushed)
{
    const int inst = getpid();
    LOGInit("app", NULL);
    ASSERT_EQ(LOGSetEnableInMemoryLogging(1, inst), 0);
    EXPECT_EQ(logState.shmHeader->version, 1u);
    EXPECT_EQ(memcmp(logState.shmHeader->marker, shmMagic, 16), 0);
    EXPECT_EQ(header(), kEmpty);

    // Without a process log file nothing is copied in.
    LOG_INFO("no file yet");
    EXPECT_EQ(header(), kEmpty);

    FileTarget target;
    const std::string pad(60, '.');
    for (int i = 0; i < 3; i++)
        LOG_INFO("ring line %d %s", i, pad.c_str());
    EXPECT_EQ(target.take(), "");
    const Header filled = header();
    EXPECT_GT(filled.pendingBytes, 0);
    EXPECT_EQ(filled.writeOffset, 164 + filled.pendingBytes);

    // Switching on again changes nothing.
    EXPECT_EQ(LOGSetEnableInMemoryLogging(1, inst), 0);
    EXPECT_EQ(header(), filled);

    LOGFlushInMemoryLogs();
    std::string out = target.take();
    EXPECT_EQ(out.size(), (size_t)filled.pendingBytes);
    std::vector<std::string> l = splitLines(out);
    ASSERT_EQ(l.size(), 3u);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(message(l[i]), "ring line " + std::to_string(i) + " " + pad);
    EXPECT_EQ(header(), kEmpty);
    EXPECT_EQ(memcmp(logState.shmHeader->marker, shmMagic, 16), 0);
    EXPECT_EQ(logState.enableInMemoryLogging, 1);

    // Switching off flushes, removes the object and sends lines to the file again.
    LOG_INFO("last ring line");
    EXPECT_EQ(LOGSetEnableInMemoryLogging(0, inst), 0);
    EXPECT_EQ(logState.shmHeader, nullptr);
    EXPECT_EQ(logState.shmFd, -1);
    EXPECT_FALSE(shmExists(inst));
    EXPECT_EQ(LOGSetEnableInMemoryLogging(0, inst), 0);
    LOG_INFO("straight to the file");
    EXPECT_EQ(messages(splitLines(target.take())),
              (std::vector<std::string>{"last ring line", "straight to the file"}));
}

// Wrap-around arithmetic against a model: the ring holds the last
// min(total, capacity) bytes; after a wrap the flush first notes how many
// bytes were lost.
TEST(LogRing, WrapAndOverflowNote)
{
    const int inst = getpid();
    LOGInit("app", NULL);
    FileTarget target;

    // Lines that exactly fill the data, in lengths of 1000 and one remainder.
    auto fill = [](std::vector<size_t>& v, size_t total) {
        for (; total >= 1000; total -= 1000)
            v.push_back(1000);
        if (total > 0) v.push_back(total);
    };
    struct Row {
        const char* what;
        std::vector<size_t> lengths;
    };
    std::vector<Row> rows;
    rows.push_back({"three short lines", {100, 100, 100}});
    {
        Row r = {"exactly full, then one more line copied whole at the start", {}};
        fill(r.lengths, CAP);
        r.lengths.push_back(50);
        rows.push_back(r);
    }
    {
        Row r = {"100 bytes beyond the capacity", {100}};
        fill(r.lengths, CAP);
        rows.push_back(r);
    }
    {
        // After the wrap a line ends exactly at the end of the data, so the
        // flush starts there and goes on at the start.
        Row r = {"flush starting at the end of the data", {100}};
        fill(r.lengths, CAP);
        r.lengths.push_back(END - (164 + 100));
        rows.push_back(r);
    }
    rows.push_back({"a line longer than the capacity is dropped", {100, CAP + 1, 200}});
    rows.push_back({"a line of the whole capacity", {100, CAP}});

    for (const Row& r : rows) {
        ASSERT_EQ(LOGSetEnableInMemoryLogging(1, inst), 0) << r.what;
        std::string all;
        for (size_t i = 0; i < r.lengths.size(); i++) {
            std::string line = makeLine(i, r.lengths[i]);
            log_ring_write(line.data(), line.size());
            if (line.size() <= CAP) all += line;
        }
        const Header before = header();
        const bool wrapped = all.size() > CAP;
        EXPECT_EQ(before.wrapped, wrapped ? 1 : 0) << r.what;
        EXPECT_EQ((size_t)before.pendingBytes, all.size()) << r.what;
        EXPECT_GE(before.writeOffset, 164) << r.what;
        EXPECT_LE((size_t)before.writeOffset, END) << r.what;

        LOGFlushInMemoryLogs();
        std::string out = target.take();
        if (wrapped) {
            size_t nl = out.find('\n');
            ASSERT_NE(nl, std::string::npos) << r.what;
            EXPECT_EQ(message(out.substr(0, nl)),
                      std::to_string(all.size() - CAP) + " bytes of logging were dropped here")
                << r.what;
            EXPECT_EQ(out.substr(15, 8), " ALWAYS|") << r.what;
            out.erase(0, nl + 1);
        }
        const std::string expected = wrapped ? all.substr(all.size() - CAP) : all;
        EXPECT_EQ(out.size(), expected.size()) << r.what;
        EXPECT_TRUE(out == expected) << r.what;
        EXPECT_EQ(header(), kEmpty) << r.what;
        ASSERT_EQ(LOGSetEnableInMemoryLogging(0, inst), 0) << r.what;
        EXPECT_EQ(target.take(), "") << r.what;
    }
}

// A process that ends with the ring on leaves its lines; the next process
// with the same instance number writes them to its own log before its own.
TEST(LogRing, SecondProcessTakesOverValidRing)
{
    TempRoot first("LOGTEST_FIRST");
    TempRoot second("LOGTEST_SECOND");
    const std::string inst = std::to_string(getpid());
    const std::pair<const char*, const char*> instEnv = {"LOGTEST_INST", inst.c_str()};
    Child a = runChild("first", {first.env(), instEnv}, [&] {
        LOGInit("app", first.path().c_str());
        if (LOGSetEnableInMemoryLogging(1, atoi(getenv("LOGTEST_INST"))) != 0) return 1;
        LOG_INFO("left in the ring by the first process");
        return 0;
    });
    const bool leftBehind = shmExists(getpid());
    Child b = runChild("second", {second.env(), instEnv}, [&] {
        LOGInit("app", second.path().c_str());
        if (LOGSetEnableInMemoryLogging(1, atoi(getenv("LOGTEST_INST"))) != 0) return 1;
        LOG_INFO("written by the second process");
        return LOGSetEnableInMemoryLogging(0, atoi(getenv("LOGTEST_INST")));
    });
    ASSERT_EQ(a.exitCode, 0) << a.err;
    EXPECT_TRUE(leftBehind);
    ASSERT_EQ(b.exitCode, 0) << b.err;
    EXPECT_FALSE(shmExists(getpid()));
    if (shmExists(getpid())) shm_unlink(shmNameOf(getpid()).c_str());

    std::vector<std::string> fa = logtest::filesIn(first.path() + "/logs/app");
    ASSERT_EQ(fa.size(), 1u);
    EXPECT_EQ(readFile(first.path() + "/logs/app/" + fa[0]).find("first process"),
              std::string::npos);
    std::vector<std::string> fb = logtest::filesIn(second.path() + "/logs/app");
    ASSERT_EQ(fb.size(), 1u);
    std::vector<std::string> l = splitLines(readFile(second.path() + "/logs/app/" + fb[0]));
    ASSERT_EQ(l.size(), 6u);  // opening lines, trace start, then the ring
    EXPECT_EQ(messages(l, 4), (std::vector<std::string>{"left in the ring by the first process",
                                                        "written by the second process"}));
}

// A ring left behind is used only when its header can be trusted and its
// object has the ring's full size; otherwise the ring starts empty instead of
// copying outside the object or flushing what was never written.
TEST(LogRing, UntrustedHeaderStartsFreshRing)
{
    const int inst = getpid();
    LOGInit("app", NULL);
    FileTarget target;
    const std::string leftLine = "left behind\n";
    struct Row {
        const char* what;
        bool magic;
        int32_t readOffset, writeOffset, wrapped, pending;
        bool kept;
        off_t size;  // of the object left behind
    };
    const int32_t w = 164 + (int32_t)leftLine.size();
    const int32_t n = (int32_t)leftLine.size();
    const Row rows[] = {
        {"valid", true, 164, w, 0, n, true, (off_t)END},
        {"marker cleared", false, 164, w, 0, n, false, (off_t)END},
        {"read offset inside the header", true, 100, w, 0, n, false, (off_t)END},
        {"read offset beyond the object", true, (int32_t)END + 1, w, 0, n, false, (off_t)END},
        {"write offset beyond the object", true, 164, (int32_t)END + 4096, 0, n, false, (off_t)END},
        {"negative write offset", true, 164, -5, 0, n, false, (off_t)END},
        {"wrapped flag 2", true, 164, w, 2, n, false, (off_t)END},
        {"more pending than the ring holds", true, 164, w, 0, (int32_t)CAP + 1, false, (off_t)END},
        // Sizing the object fills the missing part with zeros: taken over,
        // the positions would make the flush write them out.
        {"an object of only the header's first 36 bytes", true, 164, 264, 0, 100, false, 36},
        {"an object one byte shorter than the ring", true, 164, w, 0, n, false, (off_t)END - 1},
        {"an object longer than the ring", true, 164, w, 0, n, true, (off_t)END + 1},
    };
    for (const Row& r : rows) {
        int fd = shm_open(shmNameOf(inst).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, r.size), 0);
        void* p = mmap(NULL, (size_t)r.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ASSERT_NE(p, MAP_FAILED);
        close(fd);
        LogShmHeader* h = (LogShmHeader*)p;
        h->version = 7;
        if (r.magic) memcpy(h->marker, shmMagic, 16);
        h->readOffset = r.readOffset;
        h->writeOffset = r.writeOffset;
        h->wrapped = r.wrapped;
        h->pendingBytes = r.pending;
        if (r.size >= (off_t)(164 + leftLine.size())) {
            memcpy((char*)p + 164, leftLine.data(), leftLine.size());
        }
        munmap(p, (size_t)r.size);

        ASSERT_EQ(LOGSetEnableInMemoryLogging(1, inst), 0) << r.what;
        if (r.kept) {
            EXPECT_EQ(logState.shmHeader->version, 7u) << r.what;  // taken over unchanged
        } else {
            EXPECT_EQ(logState.shmHeader->version, 1u) << r.what;
            EXPECT_EQ(header(), kEmpty) << r.what;
        }
        LOG_INFO("mine");
        LOGFlushInMemoryLogs();
        std::string out = target.take();
        EXPECT_EQ(out.compare(0, leftLine.size(), leftLine) == 0, r.kept) << r.what;
        EXPECT_NE(out.find("| mine\n"), std::string::npos) << r.what;
        EXPECT_EQ(out.find('\0'), std::string::npos) << r.what;
        ASSERT_EQ(LOGSetEnableInMemoryLogging(0, inst), 0) << r.what;
    }
}

// The ring's object is used only when this user alone can change it. An
// object planted by another user, writable by others, or reached through a
// link gives -3: the ring stays off and the object stays as it was (neither
// sized, nor written, nor removed).
TEST(LogRing, ObjectNotOnlyOursIsRefused)
{
    const int inst = getpid();
    LOGInit("app", NULL);
    const std::string path = "/dev/shm" + shmNameOf(inst);
    const std::string other = path + "_other";
    const std::string content = "planted";
    auto plant = [&](const std::string& p, mode_t mode) {
        int fd = open(p.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        bool ok = fd >= 0 && fchmod(fd, mode) == 0 &&
                  write(fd, content.data(), content.size()) == (ssize_t)content.size();
        if (fd >= 0) close(fd);
        return ok;
    };
    struct Row {
        const char* what;
        std::function<bool()> make;
    };
    const Row rows[] = {
        {"mode 0666", [&] { return plant(path, 0666); }},
        {"writable by the group", [&] { return plant(path, 0620); }},
        {"owned by another user",
         [&] { return plant(path, 0600) && chown(path.c_str(), 4321, 4321) == 0; }},
        {"a symbolic link to an object of ours",
         [&] { return plant(other, 0600) && symlink(other.c_str(), path.c_str()) == 0; }},
        {"a second name of an object of ours",
         [&] { return plant(other, 0600) && link(other.c_str(), path.c_str()) == 0; }},
    };
    for (const Row& r : rows) {
        unlink(path.c_str());
        unlink(other.c_str());
        if (!r.make()) {
            // Changing the owner needs root.
            EXPECT_NE(geteuid(), 0u) << r.what << ": " << strerror(errno);
            continue;
        }
        struct stat before;
        ASSERT_EQ(lstat(path.c_str(), &before), 0) << r.what;
        int rc = LOGSetEnableInMemoryLogging(1, inst);
        EXPECT_EQ(rc, -3) << r.what;
        EXPECT_EQ(logState.enableInMemoryLogging, 0) << r.what;
        EXPECT_EQ(logState.shmHeader, nullptr) << r.what;
        EXPECT_EQ(logState.shmFd, -1) << r.what;
        if (rc == 0) LOGSetEnableInMemoryLogging(0, inst);
        struct stat after;
        EXPECT_EQ(lstat(path.c_str(), &after), 0) << r.what;
        EXPECT_EQ(after.st_ino, before.st_ino) << r.what;
        EXPECT_EQ(after.st_mode, before.st_mode) << r.what;
        EXPECT_EQ(readFile(path), content) << r.what;
    }
    unlink(path.c_str());
    unlink(other.c_str());
}

// The header's positions may be changed in shared memory between two lines
// (by another process of this user). Each is checked before use: an
// impossible value empties the ring, and neither the next copy nor a flush
// reaches outside the object.
TEST(LogRing, ImpossiblePositionsStartFreshRing)
{
    const int inst = getpid();
    LOGInit("app", NULL);
    FileTarget target;
    struct Row {
        const char* what;
        int32_t LogShmHeader::*field;
        int32_t value;
    };
    const Row rows[] = {
        {"write offset past the object", &LogShmHeader::writeOffset, (int32_t)END + 1},
        {"write offset far past the object", &LogShmHeader::writeOffset, INT32_MAX},
        {"negative write offset", &LogShmHeader::writeOffset, -100},
        {"write offset inside the header", &LogShmHeader::writeOffset, 100},
        {"negative read offset", &LogShmHeader::readOffset, -100000},
        {"read offset past the object", &LogShmHeader::readOffset, (int32_t)END + 4096},
        {"read offset inside the header", &LogShmHeader::readOffset, 0},
        {"wrapped flag 5", &LogShmHeader::wrapped, 5},
        {"wrapped flag -1", &LogShmHeader::wrapped, -1},
        {"more pending than the ring holds", &LogShmHeader::pendingBytes, (int32_t)CAP + 1},
        {"far more pending", &LogShmHeader::pendingBytes, INT32_MAX},
        {"negative pending count", &LogShmHeader::pendingBytes, -1},
    };
    for (const Row& r : rows) {
        for (bool lineFirst : {true, false}) {
            const std::string what = std::string(r.what) +
                                     (lineFirst ? ", then a line" : ", then a flush");
            ASSERT_EQ(LOGSetEnableInMemoryLogging(1, inst), 0) << what;
            LOG_INFO("before");
            logState.shmHeader->*r.field = r.value;
            if (lineFirst) {
                LOG_INFO("after");
                const Header h = header();
                EXPECT_EQ(h.readOffset, 164) << what;
                EXPECT_EQ(h.wrapped, 0) << what;
                EXPECT_GT(h.pendingBytes, 0) << what;
                EXPECT_EQ(h.writeOffset, 164 + h.pendingBytes) << what;
            }
            LOGFlushInMemoryLogs();
            std::string out = target.take();
            if (lineFirst) {
                std::vector<std::string> l = splitLines(out);
                EXPECT_EQ(l.size(), 1u) << what << ": " << out.substr(0, 300);
                EXPECT_EQ(l.empty() ? "" : message(l[0]), "after") << what;
            } else {
                EXPECT_EQ(out.substr(0, 300), "") << what;
            }
            EXPECT_EQ(header(), kEmpty) << what;
            ASSERT_EQ(LOGSetEnableInMemoryLogging(0, inst), 0) << what;
            EXPECT_EQ(target.take(), "") << what;
        }
    }
}

// The object shrunk below the mapping while the ring is on (by another
// process of this user): touching the mapping past the object's end would
// raise SIGBUS. The next copy or flush finds it short and gives the ring up
// for the process, with one line saying so; the lines go to the log file
// again, and the object keeps its name. Each row runs in a process of its
// own, with a negative instance number of its own (other tests use their
// process ids).
TEST(LogRing, ShrunkObjectIsGivenUp)
{
    struct Row {
        const char* key;
        off_t size;
        bool flushFirst;  // the shrink is found by a flush, else by a line
        int threads;      // writing the 200 lines at once
    };
    const Row rows[] = {
        {"shrunk-to-100-then-lines", 100, false, 1},
        {"shrunk-to-0-then-flush", 0, true, 1},
        {"shrunk-to-100-then-lines-from-4-threads", 100, false, 4},
    };
    const int kLines = 200;
    const std::string pad(80, '.');
    auto instOf = [](size_t k) { return -(getpid() * 4 + (int)k); };
    // All children start before the first check (see runChild).
    std::vector<std::unique_ptr<TempRoot>> roots;
    std::vector<Child> children;
    for (size_t k = 0; k < sizeof(rows) / sizeof(rows[0]); k++) {
        const Row& r = rows[k];
        roots.push_back(std::make_unique<TempRoot>());
        const TempRoot& root = *roots.back();
        const std::string inst = std::to_string(instOf(k));
        children.push_back(runChild(r.key, {root.env(), {"LOGTEST_INST", inst.c_str()}}, [&] {
            const int n = atoi(getenv("LOGTEST_INST"));
            LOGInit("app", root.path().c_str());
            LOG_INFO("opens the log file");
            if (LOGSetEnableInMemoryLogging(1, n) != 0) return 1;
            LOG_INFO("in the ring when it shrank");
            int fd = shm_open(shmNameOf(n).c_str(), O_RDWR, 0);
            if (fd < 0 || ftruncate(fd, r.size) != 0) return 2;
            close(fd);
            if (r.flushFirst) LOGFlushInMemoryLogs();
            std::vector<std::thread> writers;
            for (int t = 0; t < r.threads; t++) {
                writers.emplace_back([&, t] {
                    for (int i = t; i < kLines; i += r.threads)
                        LOG_INFO("line %d %s", i, pad.c_str());
                });
            }
            for (std::thread& w : writers)
                w.join();
            if (logState.enableInMemoryLogging != 0 || logState.shmHeader != NULL ||
                logState.shmFd != -1)
                return 3;
            LOGFlushInMemoryLogs();
            if (LOGSetEnableInMemoryLogging(0, n) != 0) return 4;
            LOG_INFO("after switching off");
            return 0;
        }));
    }
    for (size_t k = 0; k < children.size(); k++) {
        EXPECT_EQ(children[k].exitCode, 0) << rows[k].key << ": " << children[k].err;
        EXPECT_TRUE(shmExists(instOf(k))) << rows[k].key;
        shm_unlink(shmNameOf(instOf(k)).c_str());
    }
    for (size_t k = 0; k < children.size(); k++) {
        const Row& r = rows[k];
        const std::string dir = roots[k]->path() + "/logs/app";
        std::vector<std::string> files = logtest::filesIn(dir);
        ASSERT_EQ(files.size(), 1u) << r.key;
        std::vector<std::string> l = splitLines(readFile(dir + "/" + files[0]));
        size_t givenUp = 0;
        std::vector<std::string> after;  // the messages after the note
        for (size_t i = 0; i < l.size(); i++) {
            if (message(l[i]).find("ring given up") != std::string::npos) {
                givenUp++;
                EXPECT_EQ(l[i].substr(15, 8), "##ERR##|") << r.key;
                after = messages(l, i + 1);
            }
        }
        EXPECT_EQ(givenUp, 1u) << r.key;
        ASSERT_FALSE(after.empty()) << r.key;
        EXPECT_EQ(after.back(), "after switching off") << r.key;
        // Every line reaches the file once; the line in the ring is lost.
        // Lines of other threads may come just before the note.
        std::vector<std::string> got;
        for (const std::string& m : (r.threads == 1 ? after : messages(l))) {
            if (m.compare(0, 5, "line ") == 0) got.push_back(m);
        }
        std::vector<std::string> want;
        for (int i = 0; i < kLines; i++)
            want.push_back("line " + std::to_string(i) + " " + pad);
        if (r.threads > 1) {
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
        }
        EXPECT_EQ(got, want) << r.key;
        EXPECT_EQ(readFile(dir + "/" + files[0]).find("in the ring when it shrank"),
                  std::string::npos)
            << r.key;
    }
}

// A /dev/shm too small for the ring (a private tmpfs in a mount namespace of
// its own): -3, the ring stays off and the object's name is removed.
TEST(LogRing, ObjectThatCannotBeSizedGivesMinusThree)
{
    const std::string inst = std::to_string(getpid());
    Child c = runChild("small", {{"LOGTEST_INST", inst.c_str()}}, [] {
        if (unshare(CLONE_NEWNS) != 0) return 77;
        if (mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) != 0) return 78;
        if (mount("tmpfs", "/dev/shm", "tmpfs", 0, "size=1m") != 0) return 79;
        int n = atoi(getenv("LOGTEST_INST"));
        LOGInit("app", NULL);
        if (LOGSetEnableInMemoryLogging(1, n) != -3) return 1;
        if (logState.enableInMemoryLogging != 0 || logState.shmHeader != NULL ||
            logState.shmFd != -1)
            return 2;
        if (shmExists(n)) return 3;
        return 0;
    });
    if (c.exitCode >= 77 && c.exitCode <= 79) {
        GTEST_SKIP() << "no private mount namespace with its own /dev/shm here (step "
                     << c.exitCode - 77 << "; e.g. under qemu-user, whose threads forbid unshare)";
    }
    EXPECT_EQ(c.exitCode, 0) << c.err;
}

TEST(LogRing, NotUsableBeforeInit)
{
    Child c = runChild("noinit", {}, [] {
        LOGFlushInMemoryLogs();
        return LOGSetEnableInMemoryLogging(1, getpid()) == -3 && logState.logInit == 0 ? 0 : 1;
    });
    EXPECT_EQ(c.exitCode, 0);
}
