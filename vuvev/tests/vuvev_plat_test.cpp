// Assertion failures: their printed texts, the stack trace and the abort.
#include "vpl_assert.h"
#include "vpl_error.h"
#include "vpl_string.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace {

// Checks that an assertion failure prints an "ASSERTION FAILED" heading with file, function and
// line, then the formatted message, then a trace, and ends the process with SIGABRT. Each failing
// call runs in a forked child through runInChild, which sends the child's standard output into a
// pipe, reads it to the end in the parent, then reaps the child and records the ending signal in
// an Outcome. The tests compare the start of that text with startsWith and the line after the
// heading with the expected message.
struct Outcome {
    std::string out;  // standard output of the child
    int signal;       // the signal that ended it, 0 when it exited
};

// Runs fn in a child whose standard output is captured.
Outcome runInChild(const std::function<void()>& fn)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // Unflushed parent output would otherwise be flushed again by the child into the pipe and
    // spoil the captured text.
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        fn();
        // _exit does not flush stdio, and it skips the test framework's exit handlers in the
        // child.
        fflush(stdout);
        _exit(0);
    }
    // The parent must drop its write end, or read never sees end of file and the loop below
    // blocks.
    close(fds[1]);
    Outcome o;
    char buf[4096];
    ssize_t n;
    // Reading before waitpid keeps a child with more output than the pipe holds from blocking
    // forever.
    while ((n = read(fds[0], buf, sizeof(buf))) > 0) {
        o.out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    o.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return o;
}

bool startsWith(const std::string& s, const std::string& prefix)
{
    // If s is shorter than prefix, the whole of s is compared against prefix and the result is
    // nonzero, so false.
    return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

TEST(VplAssertTest, FailurePrintsHeadingMessageStackAndAborts)
{
    Outcome o = runInChild(
        [] { VPLAssert_Failed("vpl/some/unit", "doWork", 12, "count %d of %s", 5, "x"); });
    EXPECT_EQ(o.signal, SIGABRT);
    EXPECT_TRUE(startsWith(o.out, "ASSERTION FAILED: vpl/some/unit:doWork:12:\ncount 5 of x\n"))
        << o.out;
    // Then the trace lines and a stack trace of at least a few frames.
    std::string rest = o.out.substr(o.out.find("count 5 of x\n") + 13);
    // rest starts after the 13 bytes of "count 5 of x\n", and the trace should carry its own
    // marker and at least four lines.
    EXPECT_NE(rest.find("ASSERTION FAILED!"), std::string::npos) << o.out;
    EXPECT_GE(std::count(rest.begin(), rest.end(), '\n'), 4) << o.out;

    // With a NULL function name the heading drops that field, giving "f.c:7:".
    o = runInChild([] { VPLAssert_Failed("f.c", NULL, 7, "%s", "plain"); });
    EXPECT_EQ(o.signal, SIGABRT);
    EXPECT_TRUE(startsWith(o.out, "ASSERTION FAILED: f.c:7:\nplain\n")) << o.out;
}

TEST(VplAssertTest, MessageShapesOfTheMacros)
{
    struct Row {
        std::function<void()> fail;
        std::string message;
    };
    // With len at -1, len > 0 fails, and the message shows each operand's text and its value
    // formatted with "%d".
    int len = -1;
    const Row rows[] = {
        {[] { VPL_ASSERT(1 + 1 == 3); }, "1 + 1 == 3"},
        {[&] { VPL_ASSERT_OP(len, >, 0, "%d"); }, "<len> (-1) > <0> (0)"},
        {[] { VPL_ASSERT_FAILED("Bad group/subgroup: %d/%d", 4, 32); }, "Bad group/subgroup: 4/32"},
    };
    for (const Row& r : rows) {
        Outcome o = runInChild(r.fail);
        EXPECT_EQ(o.signal, SIGABRT) << r.message;
        size_t nl = o.out.find('\n');
        ASSERT_NE(nl, std::string::npos) << o.out;
        EXPECT_TRUE(startsWith(o.out, "ASSERTION FAILED: ")) << o.out;
        // The macros run inside lambdas, so the function field expected in the heading is the
        // lambda's operator().
        EXPECT_NE(o.out.find(":" + std::string("operator()") + ":"), std::string::npos) << o.out;
        EXPECT_EQ(o.out.substr(nl + 1, r.message.size() + 1), r.message + "\n") << o.out;
    }
}

TEST(VplAssertTest, SafeStrncpyChecksInOrder)
{
    struct Row {
        std::function<void()> call;
        std::string message;
    };
    // Static, so the capture-free lambdas below can name it.
    static char buf[16];
    const Row rows[] = {
        // The source starts inside the destination buffer: within it, at
        // its first byte (the destination itself) and at its last byte.
        {[] { VPLString_SafeStrncpy(buf, sizeof(buf), buf + 4); },
         "(p1 < p2) == (p1+destBufferSize < p2)"},
        {[] { VPLString_SafeStrncpy(buf, sizeof(buf), buf); },
         "(p1 < p2) == (p1+destBufferSize < p2)"},
        {[] { VPLString_SafeStrncpy(buf, sizeof(buf), buf + sizeof(buf) - 1); },
         "(p1 < p2) == (p1+destBufferSize < p2)"},
        {[] { VPLString_SafeStrncpy(NULL, 4, "abc"); },
         "<dest> (" + std::string("(nil)") + ") != <VPL_VOID_PTR_NULL> ((nil))"},
        {[] { VPLString_SafeStrncpy(buf, 4, NULL); },
         "<src> ((nil)) != <VPL_VOID_PTR_NULL> ((nil))"},
    };
    // Each row should trip one specific check, whose text is the line after the heading.
    for (const Row& r : rows) {
        Outcome o = runInChild(r.call);
        EXPECT_EQ(o.signal, SIGABRT) << r.message;
        EXPECT_TRUE(
            startsWith(o.out, "ASSERTION FAILED: vuvev/src/vuvev_strings:VPLString_SafeStrncpy:"))
            << o.out;
        size_t nl = o.out.find('\n');
        ASSERT_NE(nl, std::string::npos);
        EXPECT_EQ(o.out.substr(nl + 1, r.message.size() + 1), r.message + "\n") << o.out;
    }
    // A source right after the buffer, or before it, is fine.
    static char two[8] = "abcdefg";
    // Source at two+4, past the 3-byte destination, so 'e' and 'f' are copied to the start and
    // then terminated.
    EXPECT_STREQ(VPLString_SafeStrncpy(two, 3, two + 4), "ef");
    static char three[8] = "abcdefg";
    // Source at index 3 lies before the destination at index 5, so "de" lands at 5 and 6, with the
    // terminator at 7.
    EXPECT_STREQ(VPLString_SafeStrncpy(three + 5, 3, three + 3), "de");
}
