// Runs part of a test in a fresh process: the test binary starts itself
// again, filtered to the calling test, with extra environment variables and
// its standard output and error captured. Process-wide state (the trace
// configuration read from the environment, the logger's first line) thus
// starts from scratch in every child.
//
// The child is started with posix_spawn rather than fork: forked children of
// a 32-bit ARM test run under qemu-user die at once, while a new program
// starts fine.
//
// Use in a TEST body:
//   Child c = runChild("row1", {{"VAR", "value"}}, [] { ...; return code; });
// In the parent this spawns the child and returns its exit code (or 128 +
// signal) and output; in the child (the same TEST, started again) it runs
// the body with standard output and error sent to the capture files and
// exits with the body's result. In a child, the test body also passes the
// runChild calls of other keys (they return an empty result), so a test with
// several children starts them all before its first ASSERT.
#ifndef TESTSUPPORT_CHILD_PROCESS_H
#define TESTSUPPORT_CHILD_PROCESS_H

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/files.h"

extern char** environ;

namespace testsupport {

struct Child {
    int exitCode = -1;
    std::string out;
    std::string err;
};

using EnvList = std::vector<std::pair<const char*, const char*>>;

inline Child runChild(const char* key, const EnvList& env, const std::function<int()>& body)
{
    const char* mine = getenv("HSD_TEST_CHILD");
    if (mine != NULL) {
        if (strcmp(mine, key) == 0) {
            // The child: capture from here on (the test framework's own
            // lines before this point went elsewhere).
            fflush(stdout);
            fflush(stderr);
            int out = open(getenv("HSD_TEST_CHILD_OUT"), O_WRONLY | O_TRUNC);
            int err = open(getenv("HSD_TEST_CHILD_ERR"), O_WRONLY | O_TRUNC);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            close(out);
            close(err);
            int rc = body();
            fflush(stdout);
            fflush(stderr);
            _exit(rc);
        }
        return Child();  // another row's child: skip this one
    }

    TempDir capture("hsd_child");
    const std::string outPath = capture.file("out");
    const std::string errPath = capture.file("err");
    writeFile(outPath, "");
    writeFile(errPath, "");

    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." +
                         info->name();

    std::vector<std::string> envStrings;
    for (char** e = environ; *e != NULL; e++)
        envStrings.push_back(*e);
    for (const auto& kv : env)
        envStrings.push_back(std::string(kv.first) + "=" + kv.second);
    envStrings.push_back(std::string("HSD_TEST_CHILD=") + key);
    envStrings.push_back("HSD_TEST_CHILD_OUT=" + outPath);
    envStrings.push_back("HSD_TEST_CHILD_ERR=" + errPath);
    std::vector<char*> envp;
    for (auto& s : envStrings)
        envp.push_back(&s[0]);
    envp.push_back(NULL);

    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    Child c;
    if (n <= 0) {
        ADD_FAILURE() << "cannot find the test program";
        return c;
    }
    self[n] = '\0';
    char* argv[] = {self, &filter[0], NULL};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, self, &actions, NULL, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "posix_spawn failed: " << rc;
    } else {
        int status = 0;
        waitpid(pid, &status, 0);
        c.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    c.out = readFile(outPath);
    c.err = readFile(errPath);
    return c;
}

}  // namespace testsupport

#endif
