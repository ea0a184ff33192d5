// Process log files (opening, switching by day and size, purging), parent
// folder creation and special logs.
//
// The logger's root folder is fixed at its initialisation, so every case
// with a log folder runs in a child process of its own (the test program
// started again) and the parent examines the files it left.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../src/log_internal.h"
#include "log.h"
#include "log_test_support.h"
#include "vpl_error.h"
#include "vpl_fs.h"
#include "vpl_time.h"
#include "vpl_trace.h"

namespace {

using logtest::filesIn;
using logtest::message;
using logtest::TempRoot;
using testsupport::Child;
using testsupport::readFile;
using testsupport::runChild;
using testsupport::splitLines;

const std::string kHead = R"(^\d\d:\d\d:\d\d\.\d{6})";

uint64_t openFileSize()
{
    struct stat st;
    return fstat(logState.logProcessFd, &st) == 0 ? (uint64_t)st.st_size : 0;
}

// Checks the three lines that begin every process log file.
void expectOpeningLines(const std::vector<std::string>& l, const std::string& path,
                        const std::string& folder)
{
    ASSERT_GE(l.size(), 3u);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(l[i].substr(15, 8), " ALWAYS|") << l[i];
    EXPECT_EQ(message(l[0]), "Now writing to log file \"" + path + "\"");
    EXPECT_TRUE(std::regex_match(message(l[1]), std::regex(R"(My pid: \d+)"))) << l[1];
    EXPECT_EQ(message(l[2]), "Purging old logs \"" + folder + "\"");
}

}  // namespace

TEST(LogFiles, InitWithRootOpensDatedFileWithOpeningLines)
{
    TempRoot root;
    Child c = runChild("open", {root.env()}, [&] {
        LOGInit("/usr/bin/app", root.path().c_str());
        printf("%d\n", (int)getpid());
        return 0;
    });
    ASSERT_EQ(c.exitCode, 0) << c.err;
    EXPECT_EQ(c.err, "");
    const std::string folder = root.path() + "/logs/app";
    std::vector<std::string> files = filesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(files[0], m,
                                 std::regex(R"(app\.(\d{8})_(\d\d)(\d\d)(\d\d)_(\d{6})\.log)")))
        << files[0];
    const std::string path = folder + "/" + files[0];
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::vector<std::string> l = splitLines(readFile(path));
    expectOpeningLines(l, path, folder);
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(message(l[1]), "My pid: " + splitLines(c.out).at(0));
    // The trace start line caused the file; the name carries its time.
    EXPECT_EQ(l[3].substr(15, 8), " ALWAYS|");
    EXPECT_NE(l[3].find("| VUVev trace start time: "), std::string::npos) << l[3];
    EXPECT_EQ(l[3].substr(0, 15),
              m[2].str() + ":" + m[3].str() + ":" + m[4].str() + "." + m[5].str());
}

// A log folder that cannot be made: both failures on standard error, once;
// no new attempt on the following lines of the same day.
TEST(LogFiles, UnusableRootReportedOnceOnStandardError)
{
    TempRoot root;
    Child c = runChild("bad", {root.env()}, [&] {
        std::string notAFolder = root.path() + "/plainfile";
        logtest::touch(notAFolder);
        LOGInit("app", notAFolder.c_str());
        LOG_INFO("one");
        LOG_INFO("two");
        return logState.logProcessFd < 0 ? 0 : 1;
    });
    EXPECT_EQ(c.exitCode, 0);
    const std::string p = root.path() + R"(/plainfile/logs/app/app\.\d{8}_\d{6}_\d{6}\.log)";
    EXPECT_TRUE(
        std::regex_match(c.err, std::regex("\nERROR: Failed to create parent dir for \"" + p +
                                           "\"\n\nERROR: Failed to open log file \"" + p + "\"\n")))
        << c.err;
}

TEST(LogFiles, SwitchAtOneMegabyteUnlessBudgetIsZero)
{
    TempRoot sized("LOGTEST_SIZED");
    TempRoot unsized("LOGTEST_UNSIZED");
    const std::string line(1000, 'x');
    Child a = runChild("sized", {sized.env()}, [&] {
        LOGInit("app", sized.path().c_str());
        while (openFileSize() < 1048576)
            LOG_INFO("%s", line.c_str());
        LOG_INFO("first line of the new file");
        return 0;
    });
    Child b = runChild("unsized", {unsized.env()}, [&] {
        LOGInit("app", unsized.path().c_str());
        LOGSetMax(0);
        while (openFileSize() < 1100000)
            LOG_INFO("%s", line.c_str());
        LOG_INFO("same file");
        return 0;
    });
    // Four threads cross 1 MiB together: the file is switched once.
    TempRoot threaded("LOGTEST_THREADED");
    Child t = runChild("threaded", {threaded.env()}, [&] {
        LOGInit("app", threaded.path().c_str());
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; i++) {
            threads.emplace_back([&] {
                for (int n = 0; n < 300; n++)
                    LOG_INFO("%s", line.c_str());
            });
        }
        for (std::thread& th : threads)
            th.join();
        return 0;
    });
    ASSERT_EQ(a.exitCode, 0);
    ASSERT_EQ(b.exitCode, 0);
    ASSERT_EQ(t.exitCode, 0);
    EXPECT_EQ(filesIn(threaded.path() + "/logs/app").size(), 2u);

    const std::string folder = sized.path() + "/logs/app";
    std::vector<std::string> files = filesIn(folder);
    ASSERT_EQ(files.size(), 2u);
    const std::string oldPath = folder + "/" + files[0], newPath = folder + "/" + files[1];
    std::string old = readFile(oldPath);
    EXPECT_GE(old.size(), 1048576u);
    std::vector<std::string> ol = splitLines(old);
    EXPECT_EQ(message(ol.back()),
              "Time to switch to new log file (" + newPath + "); closing this log.");
    EXPECT_EQ(message(ol[ol.size() - 2]),
              line);  // the line that reached 1 MiB stayed in the old file
    std::vector<std::string> nl = splitLines(readFile(newPath));
    expectOpeningLines(nl, newPath, folder);
    ASSERT_EQ(nl.size(), 4u);
    EXPECT_EQ(message(nl[3]), "first line of the new file");

    EXPECT_EQ(filesIn(unsized.path() + "/logs/app").size(), 1u);
}

// The day comes from the time of the line that is being written: the test
// hands log_redirect the calendar times it wants.
TEST(LogFiles, SwitchAtNewDayOfMonthOnly)
{
    TempRoot root;
    Child c = runChild("day", {root.env()}, [&] {
        LOGInit("app", root.path().c_str());
        LOG_INFO("today");
        std::string first = logState.logProcessFilename;
        VPLTime_CalendarTime ct;
        VPLTime_GetCalendarTimeLocal(&ct);

        // The same day of the month, a month later: the file stays.
        VPLTime_CalendarTime nextMonth = ct;
        nextMonth.month = ct.month % 12 + 1;
        log_lock_read();
        log_redirect(&nextMonth, 0);
        log_print(LOG_LEVEL_INFO, __FILE__, __LINE__, __func__, &nextMonth, "next month");
        log_unlock_read();
        if (first != logState.logProcessFilename) return 1;

        // Just after midnight of another day.
        VPLTime_CalendarTime midnight = {2031, 1, ct.day == 2 ? 3 : 2, 0, 0, 0, 0, 1};
        log_lock_read();
        log_redirect(&midnight, 0);
        log_print(LOG_LEVEL_INFO, __FILE__, __LINE__, __func__, &midnight, "after midnight");
        log_unlock_read();
        return 0;
    });
    ASSERT_EQ(c.exitCode, 0);
    const std::string folder = root.path() + "/logs/app";
    std::vector<std::string> files = filesIn(folder);
    ASSERT_EQ(files.size(), 2u);
    // Sorted by name, the 2031 file comes last.
    const std::string day = files[1].substr(4 + 6, 2);
    EXPECT_TRUE(day == "02" || day == "03") << files[1];
    EXPECT_EQ(files[1], "app.203101" + day + "_000000_000001.log");
    const std::string newPath = folder + "/" + files[1];

    std::vector<std::string> ol = splitLines(readFile(folder + "/" + files[0]));
    ASSERT_GE(ol.size(), 3u);
    EXPECT_EQ(message(ol[ol.size() - 2]), "next month");
    EXPECT_EQ(message(ol.back()),
              "Time to switch to new log file (" + newPath + "); closing this log.");
    std::vector<std::string> nl = splitLines(readFile(newPath));
    expectOpeningLines(nl, newPath, folder);
    ASSERT_EQ(nl.size(), 4u);
    EXPECT_EQ(nl[3].substr(0, 15), "00:00:00.000001");
    EXPECT_EQ(message(nl[3]), "after midnight");
}

namespace {

// Stands in for another thread that opens a file at the moment the logger's
// old file number is free: the first trace line that finds that number
// closed takes it for a file of its own, then goes on to the logger.
int g_oldFd = -1;
const char* g_takerPath = NULL;
bool g_taken = false;
VPLTrace_LogCallback_t g_loggerSink = NULL;
void numberTakingSink(int level, const char* file, int line, const char* function,
                      uint8_t appendNewline, int grp, int subgrp, const char* fmt, va_list ap)
{
    if (!g_taken && g_oldFd >= 0 && fcntl(g_oldFd, F_GETFD) == -1 && errno == EBADF) {
        int fd = open(g_takerPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0 && fd != g_oldFd) {
            dup2(fd, g_oldFd);
            close(fd);
        }
        g_taken = true;
    }
    g_loggerSink(level, file, line, function, appendNewline, grp, subgrp, fmt, ap);
}

}  // namespace

// A switch whose new file cannot be opened for a reason the platform layer
// does not list (a folder at the new file's name: EISDIR) reports a warning
// while the switch is under way; that line must not reach the old file's
// number, which is closed and may already belong to something else.
TEST(LogFiles, FailedSwitchWritesNothingToTheOldNumber)
{
    TempRoot root;
    Child c = runChild("eisdir", {root.env()}, [&] {
        LOGInit("app", root.path().c_str());
        LOG_INFO("today");
        VPLTime_CalendarTime ct;
        VPLTime_GetCalendarTimeLocal(&ct);
        VPLTime_CalendarTime midnight = {2031, 1, ct.day == 2 ? 3 : 2, 0, 0, 0, 0, 1};
        char next[1024];
        snprintf(next, sizeof(next), "%s/logs/app/app.203101%02d_000000_000001.log",
                 root.path().c_str(), (int)midnight.day);
        if (mkdir(next, 0700) != 0) return 1;

        const std::string taker = root.path() + "/taker";
        g_takerPath = taker.c_str();
        g_oldFd = logState.logProcessFd;
        g_loggerSink = VPLTrace_SetReplacementLogger(numberTakingSink);
        log_lock_read();
        log_redirect(&midnight, 0);
        log_unlock_read();
        VPLTrace_SetReplacementLogger(g_loggerSink);
        if (!g_taken) return 2;
        if (VPLFile_IsValidHandle(logState.logProcessFd)) return 3;
        return 0;
    });
    ASSERT_EQ(c.exitCode, 0) << c.err;
    EXPECT_EQ(readFile(root.path() + "/taker"), "");
    const std::string p = root.path() + R"(/logs/app/app\.203101\d\d_000000_000001\.log)";
    EXPECT_TRUE(
        std::regex_match(c.err, std::regex("\nERROR: Failed to open log file \"" + p + "\"\n")))
        << c.err;
}

// The purge choice on fixtures: change times relative to the new file's
// ("now" = 1000), sizes, and which entry is the new file.
TEST(LogFiles, PurgeChoice)
{
    struct File {
        int32_t ctime;
        uint64_t size;
        bool isNew;
    };
    struct Row {
        const char* what;
        std::vector<File> files;
        uint32_t maxTotal;
        int maxFiles;
        int candidate;  // index, -1 = none
        bool future;
        bool remove;
    };
    const int32_t now = 1000;
    // clang-format off
    const Row rows[] = {
        {"five files, four allowed: the oldest",
         {{900, 10, false}, {800, 10, false}, {now, 10, true}, {950, 10, false}, {850, 10, false}}, 4194304, 4, 1, false, true},
        {"six files: still one candidate, the oldest",
         {{900, 1, false}, {700, 1, false}, {now, 1, true}, {950, 1, false}, {850, 1, false}, {750, 1, false}}, 4194304, 4, 1, false, true},
        {"four files, four allowed, within budget",
         {{900, 1, false}, {800, 1, false}, {950, 1, false}, {now, 1, true}}, 4194304, 4, 1, false, false},
        {"within the count, over the byte budget",
         {{900, 3000000, false}, {800, 2000000, false}, {now, 10, true}}, 4194304, 4, 1, false, true},
        {"no size limit: three files allowed",
         {{900, 1, false}, {800, 1, false}, {950, 1, false}, {now, 1, true}}, 0, 3, 1, false, true},
        {"no size limit ignores bytes",
         {{900, 4000000000u, false}, {now, 1, true}}, 0, 3, 0, false, false},
        {"a future file goes first",
         {{500, 1, false}, {1300, 1, false}, {now, 1, true}, {1200, 1, false}, {400, 1, false}}, 4194304, 4, 3, true, true},
        // The first entry is a future file, then an older and a later one:
        // the earliest future file is still the one chosen.
        {"earliest future file when listed first",
         {{1250, 1, false}, {900, 1, false}, {1300, 1, false}, {now, 1, true}, {800, 1, false}}, 4194304, 4, 0, true, true},
        {"the new file is never chosen, even when written since",
         {{1001, 1, true}, {now, 1, false}, {1000, 1, false}}, 4194304, 1, -1, false, false},
        {"the new file not chosen though dated ahead of others",
         {{900, 1, false}, {1002, 1, true}}, 4194304, 1, 0, false, true},
        {"equal change times: the first listed stays",
         {{900, 1, false}, {900, 1, false}, {now, 1, true}}, 4194304, 2, 0, false, true},
    };
    // clang-format on
    for (const Row& r : rows) {
        LogPurgeState s;
        log_purge_init(&s);
        uint64_t total = 0;
        for (size_t i = 0; i < r.files.size(); i++) {
            log_purge_consider(&s, (int)i, r.files[i].ctime, r.files[i].size, r.files[i].isNew,
                               now);
            total += r.files[i].size;
        }
        EXPECT_EQ(s.count, (int)r.files.size()) << r.what;
        EXPECT_EQ(s.totalSize, total) << r.what;
        EXPECT_EQ(s.candidate, r.candidate) << r.what;
        if (r.candidate >= 0) {
            EXPECT_EQ(s.candidateIsFuture != 0, r.future) << r.what;
        }
        EXPECT_EQ(log_purge_should_delete(&s, r.maxTotal, r.maxFiles) != 0, r.remove) << r.what;
    }
}

// On disk: files of other processes whose names begin with this process's
// name count and may go; the special_logs folder and unrelated files do not
// count. Change times have whole seconds, so the fixture is made over two
// seconds.
TEST(LogFiles, PurgeDeletesOneOldFileAtSwitch)
{
    TempRoot root;
    const std::string folder = root.path() + "/logs/app";
    if (!testsupport::inChild()) {
        std::filesystem::create_directories(folder + "/special_logs");
        logtest::touch(folder + "/special_logs/app.inside.log");
        logtest::touch(folder + "/appOther.log");
        usleep(1100000);
        for (const char* n : {"app.2.log", "app.3.log", "app.4.log", "zzz.log", "ap.log"}) {
            logtest::touch(folder + "/" + n);
        }
        usleep(1100000);
    }
    Child c = runChild("purge", {root.env()}, [&] {
        LOGInit("app", root.path().c_str());
        return 0;
    });
    ASSERT_EQ(c.exitCode, 0);
    // appOther.log, the oldest matching file, is gone; the new file stays.
    std::vector<std::string> files = filesIn(folder);
    std::string newFile;
    for (const std::string& f : files) {
        if (std::regex_match(f, std::regex(R"(app\.\d{8}_\d{6}_\d{6}\.log)"))) newFile = f;
    }
    ASSERT_FALSE(newFile.empty());
    EXPECT_EQ(files, (std::vector<std::string>{"ap.log", "app.2.log", newFile, "app.3.log",
                                               "app.4.log", "zzz.log"}));
    EXPECT_TRUE(logtest::exists(folder + "/special_logs/app.inside.log"));
    std::vector<std::string> l = splitLines(readFile(folder + "/" + newFile));
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(message(l[3]), "Delete \"" + folder + "/appOther.log\"");
}

TEST(LogFiles, CreateParentDirs)
{
    TempRoot root;
    const std::string r = root.path();
    logtest::touch(r + "/file");
    struct Row {
        std::string path;
        int rc;
        std::vector<std::string> made;
        std::string notMade;
    };
    const Row rows[] = {
        {r + "/a/b/c/leaf", 0, {r + "/a", r + "/a/b", r + "/a/b/c"}, r + "/a/b/c/leaf"},
        {r + "/a/b/other", 0, {r + "/a/b"}, r + "/a/b/other"},  // existing folders are fine
        {r + "/d//e/", 0, {r + "/d", r + "/d/e"}, ""},
        {r + "/leafonly", 0, {}, r + "/leafonly"},
        {r + "/file/x/y", VPL_ERR_NOTDIR, {}, r + "/file/x"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(createParentDirs(row.path.c_str()), row.rc) << row.path;
        for (const std::string& d : row.made) {
            struct stat st;
            EXPECT_TRUE(stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << d;
        }
        if (!row.notMade.empty()) {
            EXPECT_FALSE(logtest::exists(row.notMade)) << row.notMade;
        }
    }
    EXPECT_EQ(createParentDirs("/"), 0);
    EXPECT_EQ(createParentDirs("noslash"), 0);
}

TEST(LogFiles, SpecialLogsStopAfterTheirLimit)
{
    TempRoot root;
    Child c = runChild("special", {root.env()}, [&] {
        LOGInit("app", root.path().c_str());
        LOGStartSpecialLog("sub/dir/sp.log", 1000);
        LOGStartSpecialLog("zero.log", 0);
        if (logState.specialLogFileCount != 2) return 1;
        const std::string pad(250, 'p');
        for (int i = 0; i < 6; i++)
            LOG_INFO("line %d %s", i, pad.c_str());
        if (!logState.specialLogFileList[0]->done || !logState.specialLogFileList[1]->done)
            return 2;
        // Hand the first round to the parent before the restart truncates it.
        std::string first = readFile(root.path() + "/logs/app/special_logs/sub/dir/sp.log");
        fwrite(first.data(), 1, first.size(), stdout);

        // Restarting truncates the file; done special logs are swept.
        LOGStartSpecialLog("sub/dir/sp.log", 1000);
        if (logState.specialLogFileCount != 1) return 3;
        LOG_INFO("again");
        LOGStopSpecialLogs();
        if (logState.specialLogFileCount != 0) return 4;
        LOG_INFO("after stop");
        return 0;
    });
    ASSERT_EQ(c.exitCode, 0) << c.err;
    EXPECT_EQ(c.err, "");

    // The lines written while the file was below 1000 bytes, plus the one
    // that took it past the limit. A special log does not receive its own
    // start line, but does receive the start line of the next one.
    std::vector<std::string> l = splitLines(c.out);
    ASSERT_GE(l.size(), 3u);
    ASSERT_LT(l.size(), 7u);
    const std::string dir = root.path() + "/logs/app/special_logs";
    EXPECT_EQ(message(l[0]), "Now start writing to special log file \"" + dir + "/zero.log\"");
    size_t before = l[0].size() + 1;
    for (size_t i = 1; i < l.size(); i++) {
        EXPECT_EQ(message(l[i]).substr(0, 7), "line " + std::to_string(i - 1) + " ") << l[i];
        if (i + 1 < l.size()) before += l[i].size() + 1;
    }
    EXPECT_LT(before, 1000u);
    EXPECT_GE(c.out.size(), 1000u);

    std::vector<std::string> again = splitLines(readFile(dir + "/sub/dir/sp.log"));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(message(again[0]), "again");
    struct stat st;
    ASSERT_EQ(stat((dir + "/zero.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The process log has the start lines with the special logs' paths.
    std::vector<std::string> logs = filesIn(root.path() + "/logs/app");
    ASSERT_EQ(logs.size(), 1u);
    std::string log = readFile(root.path() + "/logs/app/" + logs[0]);
    EXPECT_NE(log.find("| Now start writing to special log file \"" + dir + "/sub/dir/sp.log\"\n"),
              std::string::npos);
    EXPECT_NE(log.find("| after stop\n"), std::string::npos);
}

TEST(LogFiles, NoSpecialLogsWithoutRoot)
{
    Child c = runChild("noroot", {}, [] {
        LOGInit("hsdlogtestnoroot", NULL);
        LOGStartSpecialLog("x.log", 100);
        LOG_INFO("line");
        return logState.specialLogFileCount == 0 && !logtest::exists("/hsdlogtestnoroot") ? 0 : 1;
    });
    EXPECT_EQ(c.exitCode, 0);
    EXPECT_EQ(c.err, "");
}
