// Error codes, errno translation and the report hook.
#include "vpl_error.h"

#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// One recorded report, with its texts copied into std::string: VPL_ReportMsg frees the formatted
// message as soon as the callback returns, so keeping the raw pointer would leave it dangling.
struct Report {
    std::string msg;
    std::string file;
    int line;
    int level;
    unsigned long thread;
};

// Shared by every test in this file, because the registered callback is global; each test clears
// it before the calls it checks.
std::vector<Report> gReports;

void recordReport(VPLDebugMsg_t* m)
{
    // Copies all five fields so that the tests can compare them after the message buffer is gone.
    gReports.push_back(Report{m->msg, m->file, m->line, m->level, m->thread});
}

// One expected translation: a system error number and the platform code VPLError_XlatErrno must
// return for it.
struct XlatRow {
    int errnum;
    int code;
};

}  // namespace

TEST(VplErrorTest, XlatErrnoTable)
{
    // Pairs such as EAGAIN/EWOULDBLOCK and EOPNOTSUPP/ENOTSUP may have the same value on a given
    // system, so each spelling is listed and must give the same code.
    const XlatRow rows[] = {
        {0, VPL_OK},          {ENOENT, -9024},       {EBUSY, -9006},        {EINPROGRESS, -9006},
        {ENETUNREACH, -9032}, {EHOSTUNREACH, -9032}, {ENFILE, -9009},       {EMFILE, -9009},
        {ETIMEDOUT, -9096},   {EAGAIN, -9005},       {EWOULDBLOCK, -9005},  {EOPNOTSUPP, -9018},
        {ENOTSUP, -9018},     {EACCES, -9091},       {EXDEV, -9057},        {ENOMEM, -9000},
        {EPERM, -9001},       {EINVAL, -9007},       {ECONNREFUSED, -9039}, {EPIPE, -9019},
    };
    gReports.clear();
    // With the recorder in place, any report made during translation would show up in gReports.
    VPL_RegisterDebugCallback(recordReport);
    for (const XlatRow& row : rows) {
        EXPECT_EQ(VPLError_XlatErrno(row.errnum), row.code) << "errno " << row.errnum;
    }
    EXPECT_TRUE(gReports.empty()) << "a listed errno value must not be reported";
    // Unregistered again so that later tests do not record into this vector by accident.
    VPL_RegisterDebugCallback(NULL);
}

TEST(VplErrorTest, UnknownErrnoIsReportedAndFails)
{
    // Covers a real errno value the table lacks, a negative number and one far above any errno.
    const int unknown[] = {ESRCH, -1, 100000};
    VPL_RegisterDebugCallback(recordReport);
    for (int errnum : unknown) {
        gReports.clear();
        EXPECT_EQ(VPLError_XlatErrno(errnum), VPL_ERR_FAIL);
        // ASSERT rather than EXPECT, so that gReports[0] is never read from an empty vector.
        ASSERT_EQ(gReports.size(), 1u);
        EXPECT_EQ(gReports[0].msg,
                  "Converting unknown error code " + std::to_string(errnum) + " to VPL_ERR_FAIL.");
        EXPECT_EQ(gReports[0].level, 3);
        // The unit's VPL_THIS_UNIT text, which has no extension, not a source file path.
        EXPECT_EQ(gReports[0].file, "vpl/posix_src/vpl__error");
        EXPECT_EQ(gReports[0].thread, (unsigned long)pthread_self());
    }
    // With no callback the translation still gives VPL_ERR_FAIL, but nothing is recorded.
    VPL_RegisterDebugCallback(NULL);
    gReports.clear();
    EXPECT_EQ(VPLError_XlatErrno(ESRCH), VPL_ERR_FAIL);
    EXPECT_TRUE(gReports.empty());
}

TEST(VplErrorTest, ReportMsgFormatsOnlyWithACallback)
{
    gReports.clear();
    VPL_RegisterDebugCallback(NULL);
    // Formatting this would read through a bad pointer: without a callback
    // the format must not be looked at.
    VPL_ReportMsg(1, "f.c", 7, "%s", reinterpret_cast<const char*>(1));

    VPL_RegisterDebugCallback(recordReport);
    // 5000 characters plus "-9" checks that the whole formatted text reaches the callback, not a
    // prefix cut to some fixed buffer.
    std::string longText(5000, 'x');
    VPL_ReportMsg(6, "dir/f.c", 42, "%s-%d", longText.c_str(), 9);
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0].msg, longText + "-9");
    EXPECT_EQ(gReports[0].file, "dir/f.c");
    EXPECT_EQ(gReports[0].line, 42);
    EXPECT_EQ(gReports[0].level, 6);

    // A later registration replaces the earlier one; null switches off.
    VPL_RegisterDebugCallback(NULL);
    VPL_ReportMsg(1, "f.c", 1, "gone");
    // Still only the report from before the callback was removed.
    EXPECT_EQ(gReports.size(), 1u);
}

TEST(VplErrorTest, StrerrorGivesTheSystemText)
{
    char buf[128];
    EXPECT_STREQ(VPL_strerror_errno(ENOENT, buf, sizeof(buf)), strerror(ENOENT));
    // An unknown value gives the system's "Unknown error" text in the buffer.
    const char* t = VPL_strerror_errno(99999, buf, sizeof(buf));
    // Only the number is checked, because the wording of the unknown-error text depends on the C
    // library.
    EXPECT_NE(strstr(t, "99999"), nullptr);
}
