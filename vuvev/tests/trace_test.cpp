// Trace module: decisions from the environment, the default sink's line
// format and targets, setters, the report bridge, hex dumps, the system log.
//
// The trace configuration is process-wide and read once, so every case that
// configures it runs its body in a child process of its own (the test program
// started again, in which nothing has traced yet) with its own environment,
// and captures the child's standard output and error.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sockets_test_support.h"
#include "testsupport/child_process.h"
#include "vpl_error.h"
#include "vpl_syslog.h"
#include "vpl_trace.h"

namespace {

using testsupport::Child;
using testsupport::readFile;
using testsupport::runChild;
using testsupport::splitLines;

// A sink that records the formatted lines.
std::vector<std::string> g_sunk;
void recordingSink(int level, const char* file, int line, const char* function,
                   uint8_t appendNewline, int grp, int subgrp, const char* fmt, va_list ap)
{
    char msg[1024];
    vsnprintf(msg, sizeof(msg), fmt, ap);
    char buf[1200];
    snprintf(buf, sizeof(buf), "%d|%d|%d|%s|%s", level, grp, subgrp, function, msg);
    g_sunk.push_back(buf);
}
void otherSink(int, const char*, int, const char*, uint8_t, int, int, const char*, va_list) {}

// Settings under which a line is just "<level><group><sg>,<file>:<line>:<fn>| <msg>".
const std::vector<std::pair<const char*, const char*>> kPlain = {{"VPLTRACE_TIME_REL", "0"},
                                                                 {"VPLTRACE_THREAD", "0"}};

}  // namespace

TEST(Trace, DecisionsFollowTheEnvironment)
{
    struct Probe {
        int level, grp, sg, expected;
    };
    struct Row {
        std::vector<std::pair<const char*, const char*>> env;
        std::vector<Probe> probes;
    };
    const Row rows[] = {
        // Defaults: levels up to 3 pass everywhere.
        {{},
         {{3, 0, 6, 1}, {4, 0, 6, 0}, {1, 3, 31, 1}, {-1, 0, 6, 1}, {-2, 0, 6, 1}, {99, 0, 6, 0}}},
        // Switched off: only the always levels pass.
        {{{"VPLTRACE_ENABLE", "0"}}, {{-1, 0, 6, 1}, {-2, 0, 6, 1}, {0, 0, 6, 0}, {1, 0, 6, 0}}},
        // A per-subgroup level.
        {{{"VPLTRACE_VPL_LEVEL_6", "6"}},
         {{6, 0, 6, 1}, {7, 0, 6, 0}, {4, 0, 5, 0}, {3, 0, 5, 1}, {4, 1, 6, 0}}},
        // Disable mask bit 6 silences subgroup 6 only.
        {{{"VPLTRACE_VPL_DISABLE_MASK", "0x40"}},
         {{1, 0, 6, 0}, {-1, 0, 6, 1}, {-2, 0, 6, 1}, {1, 0, 5, 1}}},
        // Enable mask without bit 6.
        {{{"VPLTRACE_VPL_ENABLE_MASK", "0xFFFFFFBF"}}, {{1, 0, 6, 0}, {1, 0, 7, 1}}},
        // Group level and group switch.
        {{{"VPLTRACE_APP_LEVEL", "5"}, {"VPLTRACE_VPL_ENABLE", "0"}},
         {{5, 2, 0, 1}, {6, 2, 0, 0}, {5, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 1}, {-1, 0, 0, 1}}},
        // The base level from the environment is not clamped: 12 lets all through.
        {{{"VPLTRACE_LEVEL", "12"}}, {{6, 0, 6, 1}, {100, 3, 0, 1}}},
        // Text that is not a number reads as 0: the group inherits the base level.
        {{{"VPLTRACE_VPL_LEVEL", "junk"}}, {{3, 0, 0, 1}, {4, 0, 0, 0}}},
    };
    for (size_t r = 0; r < sizeof(rows) / sizeof(rows[0]); r++) {
        const Row& row = rows[r];
        std::string key = "row" + std::to_string(r);
        Child c = runChild(key.c_str(), row.env, [&row] {
            int mismatches = 0;
            for (const Probe& p : row.probes) {
                if (VPLTrace_On(p.level, p.grp, p.sg) != p.expected) mismatches++;
            }
            return mismatches;
        });
        EXPECT_EQ(c.exitCode, 0) << "row " << r;
        // Used before initialisation: the NOTE on standard error.
        EXPECT_EQ(
            c.err,
            "NOTE: it is recommended that you call VPLTrace_Init() before using other VPLTrace functions!\n")
            << "row " << r;
    }
}

TEST(Trace, LevelFromEnvironmentStoredUnclampedSetterClamps)
{
    Child c = runChild("c1", {{"VPLTRACE_LEVEL", "12"}, {"VPLTRACE_VPL_LEVEL_3", "-5"}}, [] {
        VPLTrace_Init(NULL);
        int bad = 0;
        if (VPLTrace_GetBaseLevel() != 12) bad |= 1;
        if (VPLTrace_GetSgLevel(0, 3) != -5) bad |= 2;
        if (VPLTrace_SetBaseLevel(12) != 12 || VPLTrace_GetBaseLevel() != 7) bad |= 4;
        // Base level 7: nothing but the always levels passes.
        if (VPLTrace_On(1, 1, 0) != 0 || VPLTrace_On(-1, 1, 0) != 1) bad |= 8;
        if (VPLTrace_SetBaseLevel(-5) != 7 || VPLTrace_GetBaseLevel() != 0) bad |= 16;
        return bad;
    });
    EXPECT_EQ(c.exitCode, 0);
}

TEST(Trace, SettersRejectEveryOutOfRangeGroupAndSubgroup)
{
    VPLTrace_Init(recordingSink);
    const int badGroups[] = {-1, 4, -2147483647 - 1, 2147483647, 1000};
    for (int g : badGroups) {
        EXPECT_EQ(VPLTrace_SetGroupLevel(g, 6), VPL_ERR_INVALID) << g;
        EXPECT_EQ(VPLTrace_GetGroupLevel(g), VPL_ERR_INVALID) << g;
        EXPECT_EQ(VPLTrace_SetSgLevel(g, 0, 6), VPL_ERR_INVALID) << g;
        EXPECT_EQ(VPLTrace_SetGroupEnableMask(g, 0), 0u) << g;
        EXPECT_EQ(VPLTrace_SetGroupDisableMask(g, 0xFFFFFFFFu), 0u) << g;
        EXPECT_EQ(VPLTrace_SetGroupEnable(g, 0), VPL_ERR_INVALID) << g;
        EXPECT_EQ(VPLTrace_GetSgLevel(g, 0), 7) << g;
    }
    const int badSubgroups[] = {-1, 32, -2147483647 - 1};
    for (int sg : badSubgroups) {
        EXPECT_EQ(VPLTrace_SetSgLevel(0, sg, 6), VPL_ERR_INVALID) << sg;
    }
    // Nothing in range changed.
    EXPECT_EQ(VPLTrace_GetBaseLevel(), 3);
    for (int g = 0; g < 4; g++) {
        EXPECT_EQ(VPLTrace_GetGroupLevel(g), 0);
        for (int sg = 0; sg < 32; sg++) {
            ASSERT_EQ(VPLTrace_GetSgLevel(g, sg), 3) << g << "/" << sg;
        }
    }
    // In range: previous values come back, levels are clamped.
    EXPECT_EQ(VPLTrace_SetGroupLevel(3, 12), 0);
    EXPECT_EQ(VPLTrace_SetGroupLevel(3, 5), 7);
    EXPECT_EQ(VPLTrace_SetSgLevel(3, 31, -4), 0);
    EXPECT_EQ(VPLTrace_GetSgLevel(3, 31), 5);  // 0 inherits the group's 5
    EXPECT_EQ(VPLTrace_SetGroupDisableMask(3, 0x80000000u), 0u);
    EXPECT_EQ(VPLTrace_GetSgLevel(3, 31), 7);
    EXPECT_EQ(VPLTrace_SetGroupEnableMask(3, 0x1u), 0xFFFFFFFFu);
    EXPECT_EQ(VPLTrace_GetSgLevel(3, 1), 7);
    EXPECT_EQ(VPLTrace_GetSgLevel(3, 0), 5);
}

TEST(Trace, BadGroupInDecisionAborts)
{
    const struct {
        const char* key;
        int grp, sg;
        const char* text;
    } rows[] = {
        {"g4", 4, 0, "Bad group/subgroup: 4/0"},
        {"sg32", 0, 32, "Bad group/subgroup: 0/32"},
        {"neg", -1, 0, "Bad group/subgroup: -1/0"},
    };
    for (const auto& r : rows) {
        Child c = runChild(r.key, {}, [&r] { return VPLTrace_On(1, r.grp, r.sg); });
        EXPECT_EQ(c.exitCode, 128 + SIGABRT) << r.key;
        EXPECT_NE(c.out.find(std::string("ASSERTION FAILED: vuvev/src/vuvev_trace:VPLTrace_On:")),
                  std::string::npos)
            << c.out;
        EXPECT_NE(c.out.find(std::string("\n") + r.text + "\n"), std::string::npos) << c.out;
    }
}

TEST(Trace, DefaultSinkLineFormat)
{
    Child c = runChild("c2", kPlain, [] {
        VPLTrace_Init(NULL);
        VPLTrace_TraceEx(1, "x.c", 7, "fn", 1, 0, 6, "hi");
        VPLTrace_TraceEx(3, "dir\\sub/y.cpp", 12, NULL, 1, 2, 31, "n=%d", 5);
        VPLTrace_TraceEx(4, "x.c", 7, "fn", 1, 0, 6, "not emitted");
        VPLTrace_SetShowFunction(0);
        VPLTrace_SetPrefix("0123456789012345678901234567890123456789");
        VPLTrace_TraceEx(-2, "x.c", 8, "fn", 0, 3, 0, "no newline");
        return 0;
    });
    std::vector<std::string> l = splitLines(c.out);
    ASSERT_EQ(l.size(), 5u) << c.out;
    EXPECT_TRUE(l[0].find(" ALL VPL31,vuvev_trace.cpp:") == 0) << l[0];
    EXPECT_TRUE(std::regex_search(
        l[0],
        std::regex(
            R"(:VPLTrace_Init\| VUVev trace start time: \d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3}$)")))
        << l[0];
    EXPECT_TRUE(l[1].find("| No VUVev log file (stdout only)") != std::string::npos) << l[1];
    EXPECT_EQ(l[2], "##ERR##VPL6,x.c:7:fn| hi");
    EXPECT_EQ(l[3], " INF App31,y.cpp:12:<n/a>| n=5");
    // The prefix is cut to 31 characters; no function field; no newline added.
    EXPECT_EQ(l[4], "0123456789012345678901234567890***DEBUG***BVS0,x.c:8: no newline");
    EXPECT_EQ(c.out.back(), 'e');
    EXPECT_EQ(c.err, "");
}

TEST(Trace, DefaultFieldsTimeAndThread)
{
    Child c = runChild("c3", {}, [] {
        VPLTrace_Init(NULL);
        VPLTrace_SetShowTimeAbs(1);
        VPLTrace_TraceEx(2, "/a/b/x.c", 7, "fn", 1, 1, 0, "hi");
        return 0;
    });
    std::vector<std::string> l = splitLines(c.out);
    ASSERT_EQ(l.size(), 3u) << c.out;
    EXPECT_TRUE(std::regex_match(
        l[2],
        std::regex(
            R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3}\d{4,}\.\d{6}!!WRN!!LIB0,\d+\|x\.c:7:fn\| hi)")))
        << l[2];
}

TEST(Trace, TraceFileGetsEveryLineStandardOutputOnlyImportantOnes)
{
    char path[] = "/tmp/trace_test_XXXXXX";
    if (!testsupport::inChild()) {
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    std::string longMsg(2000, 'm');
    auto env = kPlain;
    env.push_back({"VPLTRACE_FILE", path});
    Child c = runChild("c4", env, [&] {
        VPLTrace_Init(NULL);
        VPLTrace_TraceEx(1, "x.c", 1, "fn", 1, 0, 6, "error line");
        VPLTrace_TraceEx(3, "x.c", 2, "fn", 1, 0, 6, "info line");
        VPLTrace_TraceEx(2, "x.c", 3, "fn", 1, 0, 6, "%s", longMsg.c_str());
        return 0;
    });
    ASSERT_EQ(access(path, R_OK), 0);
    std::string file = readFile(path);
    unlink(path);

    std::vector<std::string> fl = splitLines(file);
    ASSERT_EQ(fl.size(), 5u) << file;
    EXPECT_TRUE(fl[1].find("| VUVev log file: \"" + std::string(path) + "\"") != std::string::npos)
        << fl[1];
    EXPECT_EQ(fl[2], "##ERR##VPL6,x.c:1:fn| error line");
    EXPECT_EQ(fl[3], " INF VPL6,x.c:2:fn| info line");
    EXPECT_EQ(fl[4], "!!WRN!!VPL6,x.c:3:fn| " + longMsg);

    // The always lines, the error and the long warning, whole; not the info line.
    std::vector<std::string> ol = splitLines(c.out);
    ASSERT_EQ(ol.size(), 4u) << c.out;
    EXPECT_EQ(ol[2], "##ERR##VPL6,x.c:1:fn| error line");
    EXPECT_EQ(ol[3], "!!WRN!!VPL6,x.c:3:fn| " + longMsg);
}

TEST(Trace, TraceFileStdoutOrUnopenableMeansStandardOutput)
{
    for (const char* name : {"stdout", "/nonexistent-dir/trace.log"}) {
        auto env = kPlain;
        env.push_back({"VPLTRACE_FILE", name});
        Child c = runChild(name, env, [] {
            VPLTrace_Init(NULL);
            VPLTrace_TraceEx(3, "x.c", 2, "fn", 1, 0, 6, "info line");
            return 0;
        });
        std::vector<std::string> l = splitLines(c.out);
        EXPECT_EQ(l.size(), 3u) << name;
        EXPECT_EQ(l.empty() ? "" : l.back(), " INF VPL6,x.c:2:fn| info line") << name;
    }
}

TEST(Trace, SecondInitKeepsTheFirstSink)
{
    VPLTrace_Init(recordingSink);
    ASSERT_EQ(g_sunk.size(), 1u);
    EXPECT_TRUE(g_sunk[0].find("-1|0|31|VPLTrace_Init|VUVev trace start time: ") == 0) << g_sunk[0];

    VPLTrace_Init(recordingSink);
    VPLTrace_Init(otherSink);
    ASSERT_EQ(g_sunk.size(), 3u);
    EXPECT_EQ(g_sunk[1], "2|0|31|VPLTrace_Init|VPLTrace_Init was already called");
    EXPECT_EQ(
        g_sunk[2],
        "1|0|31|VPLTrace_Init|VPLTrace_Init was already called, and the logCallback is different!");

    // The sink is still the first one; the replacement setter swaps it.
    VPLTRACE_LOG_ERR(TRACE_VPL, VPL_SG_SOCKET, "still here %d", 1);
    ASSERT_EQ(g_sunk.size(), 4u);
    EXPECT_EQ(g_sunk[3], "1|0|6|TestBody|still here 1");
    EXPECT_EQ(VPLTrace_SetReplacementLogger(otherSink), recordingSink);
    VPLTRACE_LOG_ERR(TRACE_VPL, VPL_SG_SOCKET, "gone");
    EXPECT_EQ(g_sunk.size(), 4u);
    EXPECT_EQ(VPLTrace_SetReplacementLogger(NULL), otherSink);
    EXPECT_EQ(VPLTrace_SetReplacementLogger(recordingSink), VPLTrace_vprintf);
}

// With the default sink installed, a second VPLTrace_Init(NULL) names no
// sink, which is not the installed one: the level 1 complaint. Naming the
// default sink itself is the level 2 line. The sink stays the default.
TEST(Trace, SecondInitWithNullSinkComplains)
{
    Child c = runChild("nullnull", kPlain, [] {
        VPLTrace_Init(NULL);
        VPLTrace_Init(NULL);
        VPLTrace_Init(VPLTrace_vprintf);
        VPLTrace_TraceEx(1, "x.c", 7, "fn", 1, 0, 6, "still the default sink");
        return 0;
    });
    ASSERT_EQ(c.exitCode, 0);
    std::vector<std::string> l = splitLines(c.out);
    ASSERT_EQ(l.size(), 5u) << c.out;
    EXPECT_TRUE(std::regex_match(
        l[2],
        std::regex(
            R"(##ERR##VPL31,vuvev_trace\.cpp:\d+:VPLTrace_Init\| VPLTrace_Init was already called, and the logCallback is different!)")))
        << l[2];
    EXPECT_TRUE(std::regex_match(
        l[3],
        std::regex(
            R"(!!WRN!!VPL31,vuvev_trace\.cpp:\d+:VPLTrace_Init\| VPLTrace_Init was already called)")))
        << l[3];
    EXPECT_EQ(l[4], "##ERR##VPL6,x.c:7:fn| still the default sink");
}

TEST(Trace, ReportsBecomeTraceLines)
{
    VPLTrace_Init(recordingSink);
    g_sunk.clear();
    VPL_ReportMsg(6, "r.c", 5, "note %d", 1);
    VPL_ReportMsg(3, "r.c", 6, "warn");
    VPL_ReportMsg(1, "r.c", 7, "err");
    VPL_ReportMsg(2, "r.c", 8, "odd");
    ASSERT_EQ(g_sunk.size(), 5u);
    EXPECT_EQ(g_sunk[0], "3|0|0|<n/a>|note 1");
    EXPECT_EQ(g_sunk[1], "2|0|0|<n/a>|warn");
    EXPECT_EQ(g_sunk[2], "1|0|0|<n/a>|err");
    EXPECT_EQ(g_sunk[3], "1|0|31|vplDebugCallback|Unexpected level 2");
    EXPECT_EQ(g_sunk[4], "-1|0|0|<n/a>|odd");
}

TEST(Trace, ReportLineThroughDefaultSink)
{
    Child c = runChild("c6", kPlain, [] {
        VPLTrace_Init(NULL);
        VPL_ReportMsg(6, "src/r.c", 5, "hello");
        return 0;
    });
    std::vector<std::string> l = splitLines(c.out);
    ASSERT_EQ(l.size(), 3u) << c.out;
    EXPECT_EQ(l[2], " INF VPL0,r.c:5:<n/a>| hello");
}

TEST(Trace, HexDumpRows)
{
    VPLTrace_Init(recordingSink);
    g_sunk.clear();
    unsigned char data[20];
    for (int i = 0; i < 20; i++)
        data[i] = (unsigned char)("ABCDEFGHIJKLMNOP\x01\xC1" "yz"[i]);
    VPLTrace_DumpBuf(3, "d.c", 1, "fn", 1, 0, 6, data, sizeof(data));
    VPLTrace_DumpBuf(3, "d.c", 1, "fn", 1, 0, 6, data, 0);   // nothing
    VPLTrace_DumpBuf(4, "d.c", 1, "fn", 1, 0, 6, data, 20);  // level refused
    ASSERT_EQ(g_sunk.size(), 2u);
    char addr[32];
    snprintf(addr, sizeof(addr), "%10p ", (void*)(data + 16));
    // 4 bytes in hex, 12 paddings of three blanks, one blank, 4 characters;
    // 0xC1 prints as 'A' (top bit cleared), 0x01 as '.'.
    std::string expected = std::string("3|0|6|fn|") + addr + " 01 c1 79 7a" + std::string(36, ' ') +
                           " " + ".Ayz";
    EXPECT_EQ(g_sunk[1], expected);
    EXPECT_NE(g_sunk[0].find(" 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 ABCDEFGHIJKLMNOP"),
              std::string::npos)
        << g_sunk[0];
}

TEST(Trace, SettingsPrintAndTraceFileChange)
{
    Child c = runChild("c7",
                       {{"VPLTRACE_VPL_DISABLE_MASK", "0x40"},
                        {"VPLTRACE_VPL_ENABLE_MASK", "0xFFFFFFBF"},
                        {"VPLTRACE_VPL_LEVEL_6", "4"},
                        {"VPLTRACE_ENABLE", "0"},
                        {"VPLTRACE_TIME_REL", "0"},
                        {"VPLTRACE_THREAD", "0"}},
                       [] {
                           VPLTrace_Init(NULL);
                           VPLTrace_SetGroupEnable(0, 0);
                           printf("[");
                           VPLTrace_PrintLevelInfo(0, 6);
                           printf("]\n");
                           VPLTrace_SetTraceFile("stdout");
                           return 0;
                       });
    std::vector<std::string> l = splitLines(c.out);
    ASSERT_EQ(l.size(), 4u) << c.out;
    EXPECT_EQ(
        l[2],
        "[sg6=(!ENABLED)(DISABLED) FN1 , group0=(DISABLED)^^DEFAULT^^, global= INF (!ENABLED)]");
    EXPECT_TRUE(
        l[3].find(":VPLTrace_SetTraceFile| Changing VUVev log file from \"\" to \"stdout\"") !=
        std::string::npos)
        << l[3];
}

TEST(Trace, LevelAndGroupNames)
{
    const std::pair<int, const char*> levels[] = {
        {-3, "???UNKNOWN???"}, {-2, "***DEBUG***"}, {-1, " ALL "},       {0, "^^DEFAULT^^"},
        {1, "##ERR##"},        {2, "!!WRN!!"},      {3, " INF "},        {4, " FN1 "},
        {5, " FN2 "},          {6, " FN3 "},        {7, "???UNKNOWN???"}};
    for (const auto& lv : levels)
        EXPECT_STREQ(VPLTrace_LevelStr(lv.first), lv.second) << lv.first;
    const std::pair<int, const char*> groups[] = {
        {-1, "???UNKNOWN???"}, {0, "VPL"}, {1, "LIB"}, {2, "App"}, {3, "BVS"},
        {4, "???UNKNOWN???"}};
    for (const auto& g : groups)
        EXPECT_STREQ(VPLTrace_GroupStr(g.first), g.second) << g.first;
}

// The system log: "<12>" and the text as one datagram to port 514 of the
// server. Needs to bind port 514 on the loopback address (root).
TEST(Syslog, DatagramToServer)
{
    const std::string header = "##ERR##VPL6,x.c:7:fn| ";
    // A trace line of the default sink goes out cut to the 768-byte buffer.
    auto traceLongLine = [] {
        if (VPLSyslog_SetServer("127.0.0.1") != 0) return 1;
        VPLTrace_Init(NULL);
        std::string longMsg(2000, 'q');
        VPLTrace_TraceEx(1, "x.c", 7, "fn", 1, 0, 6, "%s", longMsg.c_str());
        return 0;
    };
    if (testsupport::inChild()) {
        runChild("long", kPlain, traceLongLine);
        return;
    }

    int rx = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(rx, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(514);
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(rx, (sockaddr*)&sin, sizeof(sin)) != 0) {
        close(rx);
        GTEST_SKIP() << "cannot bind UDP port 514 on 127.0.0.1 (needs root and a free port)";
    }
    timeval tv{5, 0};
    setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));

    // Without a server nothing is sent.
    EXPECT_EQ(VPLSyslog("early", 5), 0);
    EXPECT_EQ(VPLSyslog_SetServer("nonexistent.invalid"), VPL_ERR_UNKNOWN_HOST);
    EXPECT_EQ(VPLSyslog("early", 5), 0);

    ASSERT_EQ(VPLSyslog_SetServer("127.0.0.1"), 0);
    EXPECT_EQ(VPLSyslog("hello world", 5), 0);
    char buf[2048];
    ssize_t n = recv(rx, buf, sizeof(buf), 0);
    ASSERT_EQ(n, 9);
    EXPECT_EQ(std::string(buf, 9), "<12>hello");

    Child c = runChild("long", kPlain, traceLongLine);
    EXPECT_EQ(c.exitCode, 0);
    std::string got;
    while ((n = recv(rx, buf, sizeof(buf), 0)) > 0) {
        got.assign(buf, (size_t)n);
        if (got.find("##ERR##") != std::string::npos) break;
    }
    EXPECT_EQ(got, "<12>" + header + std::string(767 - header.size(), 'q'));
    close(rx);
}

// A server whose sends all fail (its address became unreachable after the
// socket was connected): the send's failure trace reaches the default sink
// while the datagram is being sent. That line still goes to standard output
// but is not sent to the system log again, which would fail and trace again,
// without end. Every line is preceded by the trace of its own failed send.
TEST(Syslog, FailedSendIsNotSentAgain)
{
    Child c = runChild("unreachable", kPlain, [] {
        if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) return 77;
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0 || !sockets_test::setUp(fd, "lo") ||
            !sockets_test::addRoute(fd, "0.0.0.0", "0.0.0.0", NULL, "lo", 0)) {
            return 77;
        }
        if (VPLSyslog_SetServer("10.1.2.3") != 0) return 1;
        if (!sockets_test::addRoute(fd, "10.1.2.3", "255.255.255.255", NULL, "lo", 0,
                                    RTF_HOST | RTF_REJECT)) {
            return 77;
        }
        close(fd);
        VPLTrace_Init(NULL);
        VPLTrace_TraceEx(1, "x.c", 7, "fn", 1, 0, 6, "after");
        return 0;
    });
    if (c.exitCode == 77) {
        GTEST_SKIP() << "needs root and a private network namespace";
    }
    ASSERT_EQ(c.exitCode, 0) << c.err.substr(0, 2000);
    std::vector<std::string> l = splitLines(c.out);
    ASSERT_EQ(l.size(), 6u) << c.out;
    const std::regex failed(
        R"(!!WRN!!VPL6,vuvev_socket\.cpp:\d+:VPLSocket_Write\| VPLSocket_Send failed: -\d+)");
    for (size_t i = 0; i < l.size(); i += 2) {
        EXPECT_TRUE(std::regex_match(l[i], failed)) << l[i];
    }
    EXPECT_NE(l[1].find("| VUVev trace start time: "), std::string::npos) << l[1];
    EXPECT_TRUE(std::regex_match(
        l[3],
        std::regex(
            R"( ALL VPL31,vuvev_trace\.cpp:\d+:VPLTrace_Init\| No VUVev log file \(stdout only\))")))
        << l[3];
    EXPECT_EQ(l[5], "##ERR##VPL6,x.c:7:fn| after");
}
