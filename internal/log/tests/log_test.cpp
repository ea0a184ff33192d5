// The logger: first use, line format and its targets, level switches, the
// bridge from trace lines, the per-thread guard against nested logging.
//
// The logger's start is process-wide and happens once, so cases that depend
// on it run their body in a child process of their own (the test program
// started again, in which nothing has logged yet) and capture its standard
// output and error.
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../src/log_internal.h"
#include "log.h"
#include "log_test_support.h"
#include "testsupport/child_process.h"
#include "vpl_error.h"
#include "vpl_named_socket.h"
#include "vpl_trace.h"

namespace {

using logtest::FileTarget;
using testsupport::Child;
using testsupport::readFile;
using testsupport::runChild;
using testsupport::splitLines;

unsigned long long myTid()
{
    return (unsigned long long)syscall(SYS_gettid);
}

const VPLTime_CalendarTime kTime = {2024, 1, 5, 9, 5, 7, 12, 12345};

std::string expectedHeader(const char* tag, const char* fileLineFn)
{
    return std::string("09:05:07.012345") + tag + "|" + std::to_string(myTid()) + "|" + fileLineFn +
           "| ";
}

}  // namespace

TEST(Log, FirstLineWithStandardOutputPrintsStartNoteAndLine)
{
    Child c = runChild("c1", {}, [] {
        LOGSetWriteToStdout(1);
        LOGPrint(LOG_LEVEL_INFO, "src/app/main.cpp", 42, "main", "hello %s", "world");
        printf("tid=%llu\n", myTid());
        return 0;
    });
    EXPECT_EQ(c.err, "");
    std::vector<std::string> l = splitLines(c.out);
    ASSERT_EQ(l.size(), 4u) << c.out;
    const std::string tid = l[3].substr(4);
    const std::string head = R"(^\d\d:\d\d:\d\d\.\d{6})";
    EXPECT_TRUE(std::regex_search(
        l[0],
        std::regex(
            head + R"( ALWAYS\|)" + tid +
            R"(\|vuvev_trace\.cpp:\d+:VPLTrace_Init\| VUVev trace start time: \d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3}$)")))
        << l[0];
    EXPECT_TRUE(std::regex_search(
        l[1],
        std::regex(
            head + R"(!!WRN!!\|)" + tid +
            R"(\|log\.cpp:\d+:checkInit\| NOTE: Please call LOGInit\(\) before other any log functions to avoid race conditions!$)")))
        << l[1];
    EXPECT_TRUE(std::regex_search(
        l[2], std::regex(head + R"( INFO  \|)" + tid + R"(\|main\.cpp:42:main\| hello world$)")))
        << l[2];
}

TEST(Log, ProgramsThatNeverCallInitPrintNothing)
{
    Child c = runChild("c2", {}, [] {
        // A disabled level does not even initialise the logger.
        LOGPrint(LOG_LEVEL_DEBUG, __FILE__, __LINE__, __func__, "quiet");
        if (logState.logInit != 0) return 1;
        LOGPrint(LOG_LEVEL_INFO, __FILE__, __LINE__, __func__, "formatted and dropped");
        if (logState.logInit != 1 || strcmp(logState.logProcessName, "null") != 0 ||
            logState.rootDir[0] != '\0')
            return 2;
        LOGPrint(LOG_LEVEL_ERROR, NULL, 0, NULL, "also dropped");
        return 0;
    });
    EXPECT_EQ(c.exitCode, 0);
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err, "");
}

// The programs' road: log first, then a platform call that traces its
// failure. The named socket of a daemon that is not running gives -9055, and
// the traced failure goes to the logger, which prints nothing.
TEST(Log, NamedSocketFailureAfterLoggingPrintsNothing)
{
    Child c = runChild("c3", {}, [] {
        LOGPrint(LOG_LEVEL_INFO, __FILE__, __LINE__, __func__, "starting");
        VPLNamedSocketClient_t client;
        memset(&client, 0, sizeof(client));
        int rc = VPLNamedSocketClient_Open("/nonexistent-dir-for-log-test/daemon.sock", &client);
        return rc == VPL_ERR_SOCKET_UNAVAILABLE ? 0 : 1;
    });
    EXPECT_EQ(c.exitCode, 0);
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err, "");
}

TEST(Log, LineFormat)
{
    LOGInit("app", NULL);
    FileTarget target;
    struct Row {
        LOGLevel level;
        const char* file;
        int line;
        const char* function;
        const char* message;
        std::string expected;
    };
    const Row rows[] = {
        {LOG_LEVEL_INFO, "a/b/c.cpp", 42, "f", "hello",
         expectedHeader(" INFO  ", "c.cpp:42:f") + "hello\n"},
        {LOG_LEVEL_TRACE, "a\\b\\w.c", 1, "g", "x", expectedHeader(" TRACE ", "w.c:1:g") + "x\n"},
        {LOG_LEVEL_DEBUG, "a/b\\m.c", 2, "g", "x", expectedHeader(" DBG   ", "m.c:2:g") + "x\n"},
        {LOG_LEVEL_WARN, "plain.c", 3, "g", "x", expectedHeader("!!WRN!!", "plain.c:3:g") + "x\n"},
        {LOG_LEVEL_ERROR, NULL, 4, "g", "x", expectedHeader("##ERR##", "*:4:g") + "x\n"},
        {LOG_LEVEL_CRITICAL, "c.c", -5, NULL, "x",
         expectedHeader("##CRITICAL##", "c.c:-5:<n/a>") + "x\n"},
        // A message that ends in a newline gets no second one; an empty one
        // still gives the header and a newline.
        {LOG_LEVEL_ALWAYS, "c.c", 6, "g", "done\n",
         expectedHeader(" ALWAYS", "c.c:6:g") + "done\n"},
        {LOG_LEVEL_INFO, "c.c", 7, "g", "", expectedHeader(" INFO  ", "c.c:7:g") + "\n"},
        {LOG_LEVEL_INFO, "c.c", 8, "g", "two\nlines",
         expectedHeader(" INFO  ", "c.c:8:g") + "two\nlines\n"},
    };
    for (const Row& r : rows) {
        log_print(r.level, r.file, r.line, r.function, &kTime, "%s", r.message);
        EXPECT_EQ(target.take(), r.expected);
    }
}

TEST(Log, LongLinesWholeOrCutWhenMemoryRunsOut)
{
    LOGInit("app", NULL);
    FileTarget target;
    const std::string header = expectedHeader(" INFO  ", "c.cpp:1:f");
    // Lengths around the 256-byte stack buffer and a long one.
    for (size_t msgLen :
         {255 - header.size() - 1, 255 - header.size(), 256 - header.size(), (size_t)1000}) {
        std::string msg(msgLen, 'x');
        log_print(LOG_LEVEL_INFO, "c.cpp", 1, "f", &kTime, "%s", msg.c_str());
        EXPECT_EQ(target.take(), header + msg + "\n") << msgLen;
    }
    // A message that already ends in a newline at the buffer's edge.
    std::string nl(255 - header.size() - 1, 'y');
    nl += "\n";
    log_print(LOG_LEVEL_INFO, "c.cpp", 1, "f", &kTime, "%s", nl.c_str());
    EXPECT_EQ(target.take(), header + nl);

    logState.alloc = [](size_t) -> void* { return NULL; };
    std::string msg(1000, 'z');
    log_print(LOG_LEVEL_INFO, "c.cpp", 1, "f", &kTime, "%s", msg.c_str());
    std::string cut = target.take();
    logState.alloc = malloc;
    ASSERT_EQ(cut.size(), 256u);
    EXPECT_EQ(cut, header + std::string(252 - header.size(), 'z') + "...\n");
}

// A line that no target would take is not formatted: a long one, which
// needs a heap line when formatted, allocates nothing then.
TEST(Log, LinesWithoutAReceiverAreNotFormatted)
{
    LOGInit("app", NULL);
    static int allocs;
    allocs = 0;
    logState.alloc = [](size_t size) -> void* {
        allocs++;
        return malloc(size);
    };
    const std::string msg(1000, 'x');
    auto longLines = [&]() {
        allocs = 0;
        LOGPrint(LOG_LEVEL_INFO, "c.c", 1, "f", "%s", msg.c_str());
        VPLTRACE_LOG_INFO(TRACE_APP, 0, "%s", msg.c_str());
        return allocs;
    };
    EXPECT_EQ(longLines(), 0);
    {
        FileTarget target;
        EXPECT_EQ(longLines(), 2);
        std::vector<std::string> got = splitLines(target.take());
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(logtest::message(got[0]), msg);
        EXPECT_EQ(logtest::message(got[1]), msg);

        EXPECT_EQ(LOGSetWriteToFile(0), 1);
        EXPECT_EQ(longLines(), 0);
        EXPECT_EQ(LOGSetWriteToFile(1), 0);
        EXPECT_EQ(target.take(), "");
    }
    EXPECT_EQ(longLines(), 0);
    logState.alloc = malloc;
}

TEST(Log, TargetSwitches)
{
    LOGInit("app", NULL);
    FileTarget target;
    LOGPrint(LOG_LEVEL_INFO, "c.c", 1, "f", "to file");
    EXPECT_NE(target.take().find("| to file\n"), std::string::npos);

    EXPECT_EQ(LOGSetWriteToFile(0), 1);
    LOGPrint(LOG_LEVEL_INFO, "c.c", 1, "f", "nowhere");
    EXPECT_EQ(target.take(), "");
    EXPECT_EQ(LOGSetWriteToFile(1), 0);

    EXPECT_EQ(LOGSetWriteToStdout(1), 0);
    EXPECT_EQ(LOGSetWriteToStdout(0), 1);
    EXPECT_EQ(LOGSetWriteToSystemLog(0), 1);
    EXPECT_EQ(LOGSetWriteToSystemLog(5), 0);
    EXPECT_EQ(LOGSetWriteToSystemLog(1), 5);
}

TEST(Log, LevelSwitches)
{
    LOGInit("app", NULL);
    FileTarget target;
    LOGPrint(LOG_LEVEL_DEBUG, "c.c", 1, "f", "off by default");
    LOGPrint(LOG_LEVEL_TRACE, "c.c", 1, "f", "off by default");
    EXPECT_EQ(target.take(), "");

    // Out of range: nothing changes, nothing is written.
    const uint8_t before[LOG_NUM_LEVELS] = {0, 0, 1, 1, 1, 1, 1};
    LOGSetLevel((LOGLevel)7, 1);
    LOGSetLevel((LOGLevel)-1, 1);
    LOGPrint((LOGLevel)7, "c.c", 1, "f", "bad level");
    LOGPrint((LOGLevel)-1, "c.c", 1, "f", "bad level");
    EXPECT_EQ(memcmp(logState.logEnabled, before, sizeof(before)), 0);
    EXPECT_EQ(target.take(), "");

    LOGSetLevel(LOG_LEVEL_DEBUG, 1);
    LOGPrint(LOG_LEVEL_DEBUG, "c.c", 1, "f", "now on");
    EXPECT_NE(target.take().find(" DBG   |"), std::string::npos);
    LOGSetLevel(LOG_LEVEL_ERROR, 0);
    LOGPrint(LOG_LEVEL_ERROR, "c.c", 1, "f", "now off");
    EXPECT_EQ(target.take(), "");
}

TEST(Log, InitNamesAndSecondInit)
{
    // A root folder makes the first line open a log file below it.
    logtest::TempRoot root;
    Child c = runChild("c4", {root.env()}, [&] {
        LOGSetWriteToStdout(1);
        LOGInit("/usr/bin/StartHSD", root.path().c_str());
        const std::string logs = root.path() + "/logs";
        if (strcmp(logState.logProcessName, "StartHSD") != 0) return 1;
        if (logState.rootDir != logs) return 2;
        if (logState.logDay == -1) return 3;  // the trace start line opened the file
        LOGInit("other", "/elsewhere");
        if (strcmp(logState.logProcessName, "StartHSD") != 0 || logState.rootDir != logs) return 4;
        return 0;
    });
    Child w = runChild("c5", {}, [] {
        LOGInit("C:\\apps\\zuFiles", NULL);
        return strcmp(logState.logProcessName, "zuFiles") == 0 ? 0 : 1;
    });
    EXPECT_EQ(w.exitCode, 0);

    EXPECT_EQ(c.exitCode, 0);
    // The log file's three opening lines, the trace start line, the warning.
    std::vector<std::string> l = splitLines(c.out);
    ASSERT_EQ(l.size(), 5u) << c.out;
    EXPECT_NE(l[0].find("| Now writing to log file \"" + root.path() + "/logs/StartHSD/StartHSD."),
              std::string::npos);
    EXPECT_NE(l[3].find(" ALWAYS|"), std::string::npos);
    EXPECT_NE(l[3].find("| VUVev trace start time: "), std::string::npos);
    EXPECT_NE(l[4].find("!!WRN!!|"), std::string::npos);
    EXPECT_NE(l[4].find(":LOGInit| LOGInit() was called more than once; ignoring new values"),
              std::string::npos);
}

TEST(Log, TraceLinesBecomeLogLines)
{
    // Every trace level passes the trace decision (the base level from the
    // environment is not clamped); the logger's switches decide.
    setenv("VPLTRACE_LEVEL", "12", 1);
    LOGInit("app", NULL);
    LOGSetLevel(LOG_LEVEL_TRACE, 1);
    LOGSetLevel(LOG_LEVEL_DEBUG, 1);
    FileTarget target;
    const std::pair<int, const char*> rows[] = {
        {-2, "##CRITICAL##"}, {-1, " ALWAYS"},     {0, "##CRITICAL##"}, {1, "##ERR##"},
        {2, "!!WRN!!"},       {3, " INFO  "},      {4, " DBG   "},      {5, " DBG   "},
        {6, " TRACE "},       {7, "##CRITICAL##"},
    };
    for (const auto& r : rows) {
        VPLTrace_TraceEx(r.first, "dir/t.c", 9, NULL, 1, TRACE_APP, 3, "lvl %d", r.first);
        std::string line = target.take();
        std::string suffix = std::string("|t.c:9:<n/a>| lvl ") + std::to_string(r.first) + "\n";
        ASSERT_GT(line.size(), 15u + strlen(r.second)) << r.first;
        EXPECT_EQ(line.substr(15, strlen(r.second)), r.second) << r.first;
        EXPECT_EQ(line.substr(line.size() - suffix.size()), suffix) << r.first;
    }
    // With the default switches, trace levels 4 to 6 are dropped.
    LOGSetLevel(LOG_LEVEL_TRACE, 0);
    LOGSetLevel(LOG_LEVEL_DEBUG, 0);
    for (int lvl : {4, 5, 6})
        VPLTrace_TraceEx(lvl, "t.c", 9, "f", 1, TRACE_VPL, 6, "dropped");
    EXPECT_EQ(target.take(), "");
    // Platform reports arrive as ERROR, WARN and INFO lines.
    VPL_ReportMsg(1, "r.c", 1, "e");
    VPL_ReportMsg(3, "r.c", 2, "w");
    VPL_ReportMsg(6, "r.c", 3, "i");
    std::vector<std::string> l = splitLines(target.take());
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].substr(15, 7), "##ERR##");
    EXPECT_EQ(l[1].substr(15, 7), "!!WRN!!");
    EXPECT_EQ(l[2].substr(15, 7), " INFO  ");
}

// A platform report raised while this thread holds the logger's write lock
// (as the file switching code may) is logged without taking the lock again:
// no deadlock, and the writer's hold is not released by the nested line.
TEST(Log, ReportWhileHoldingTheWriteLock)
{
    LOGInit("app", NULL);
    FileTarget target;
    log_lock_write();
    VPL_ReportMsg(1, "r.c", 77, "inside the logger");
    // Still held for writing: another thread cannot read-lock.
    int tryResult = -1;
    std::thread other([&] { tryResult = pthread_rwlock_tryrdlock(&logState.logLock); });
    other.join();
    EXPECT_NE(tryResult, 0);
    log_unlock_write();

    std::string got = target.take();
    EXPECT_NE(got.find("##ERR##|"), std::string::npos) << got;
    EXPECT_NE(got.find("|r.c:77:<n/a>| inside the logger\n"), std::string::npos) << got;

    // The lock works normally afterwards, from this thread and another.
    LOGPrint(LOG_LEVEL_INFO, "c.c", 1, "f", "after");
    std::thread t([] { LOGPrint(LOG_LEVEL_INFO, "c.c", 2, "g", "other thread"); });
    t.join();
    std::vector<std::string> l = splitLines(target.take());
    ASSERT_EQ(l.size(), 2u);
    EXPECT_NE(l[1].find("| other thread"), std::string::npos);
}

TEST(Log, SizeBudget)
{
    LOGSetMax(0);  // before initialisation: nothing
    EXPECT_EQ(logState.maxTotalLogSize, 4194304u);
    EXPECT_EQ(logState.maxNumFiles, 4);
    LOGInit("app", NULL);
    const struct {
        int arg;
        uint32_t size;
        int files;
    } rows[] = {
        {0, 0, 3},
        {1, 4194304u, 4},
        {4194304, 4194304u, 4},
        {4194305, 4194305u, 4},
        {10485760, 10485760u, 10},
        {-1, 4294967295u, 4095},
    };
    for (const auto& r : rows) {
        LOGSetMax(r.arg);
        EXPECT_EQ(logState.maxTotalLogSize, r.size) << r.arg;
        EXPECT_EQ(logState.maxNumFiles, r.files) << r.arg;
    }
}
