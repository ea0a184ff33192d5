// Tests of the private /tmp (testsupport/private_tmp.h): the folders of the
// real /tmp that a test needs (its build tree, its working folder, paths it
// is given) stay reachable at their own paths, and nothing else does. The
// probe program enters the private /tmp and reports what it sees; the
// folders it looks for are made right below the real /tmp, where a checkout
// under /tmp would lie.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/files.h"

extern char** environ;

namespace {

// A folder right below the real /tmp, removed with its contents.
class TopFolder {
public:
    TopFolder()
    {
        std::string tmpl = "/tmp/private_tmp_test.XXXXXX";
        if (mkdtemp(&tmpl[0]) != nullptr) {
            path_ = tmpl;
        }
    }
    ~TopFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct ProbeRun {
    int exitCode = -1;
    std::string out;
};

// Runs `program` with `args` in `cwd`, with the environment less TMPDIR and
// HSD_ISOLATED_KEEP plus `env`; the probe's paths in PRIVATE_TMP_PROBE_PATHS.
ProbeRun runProbe(const std::string& program, const std::vector<std::string>& args,
                  const std::string& cwd, const std::vector<std::string>& env,
                  const std::vector<std::string>& paths)
{
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
        if (strncmp(*e, "TMPDIR=", 7) != 0 && strncmp(*e, "HSD_ISOLATED_KEEP=", 18) != 0) {
            envStrings.push_back(*e);
        }
    }
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    std::string probePaths = "PRIVATE_TMP_PROBE_PATHS=";
    for (const std::string& p : paths) {
        probePaths += (&p == &paths.front() ? "" : ":") + p;
    }
    envStrings.push_back(probePaths);
    std::vector<char*> envp;
    for (std::string& s : envStrings) {
        envp.push_back(&s[0]);
    }
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argStrings) {
        argv.push_back(&s[0]);
    }
    argv.push_back(nullptr);

    ProbeRun run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        ADD_FAILURE() << "cannot start " << program << ": " << strerror(rc);
        return run;
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof(buf))) > 0) {
        run.out.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

bool copyProgram(const std::string& from, const std::string& to)
{
    std::error_code ec;
    return std::filesystem::copy_file(from, to, ec) && chmod(to.c_str(), 0755) == 0;
}

std::string seen(const std::string& path)
{
    return path + " seen\n";
}

std::string hidden(const std::string& path)
{
    return path + " hidden\n";
}

TEST(PrivateTmpTest, KeepsWhatTheTestNeedsAndHidesTheRest)
{
    // The probe starts from its own copy in folder `kept`, or from the build
    // tree; it must see a file of `kept` and not one of `other`.
    struct Row {
        const char* what;
        bool copyIntoKept;
        bool cwdInKept;
        std::vector<std::string> args;  // "@" stands for the kept folder
        std::vector<std::string> env;
    };
    const std::vector<Row> rows = {
        {"the executable's folder", true, false, {}, {}},
        {"the working folder", false, true, {}, {}},
        {"an absolute path argument", false, false, {"@/sub/file"}, {}},
        {"an option's path", false, false, {"--out=xml:@/report.xml"}, {}},
        {"TMPDIR", false, false, {}, {"TMPDIR=@"}},
        {"HSD_ISOLATED_KEEP", false, false, {}, {"HSD_ISOLATED_KEEP=/nowhere:@/sub"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TopFolder kept;
        TopFolder other;
        ASSERT_FALSE(kept.path().empty());
        ASSERT_FALSE(other.path().empty());
        ASSERT_EQ(0, mkdir((kept.path() + "/sub").c_str(), 0755));
        ASSERT_TRUE(testsupport::writeFile(kept.path() + "/sub/file", "x"));
        ASSERT_TRUE(testsupport::writeFile(other.path() + "/file", "x"));
        auto expand = [&](std::vector<std::string> list) {
            for (std::string& s : list) {
                const size_t at = s.find('@');
                if (at != std::string::npos) {
                    s.replace(at, 1, kept.path());
                }
            }
            return list;
        };

        std::string program = PRIVATE_TMP_PROBE;
        if (row.copyIntoKept) {
            program = kept.path() + "/sub/private_tmp_probe";
            ASSERT_TRUE(copyProgram(PRIVATE_TMP_PROBE, program));
        }
        const ProbeRun run = runProbe(program, expand(row.args),
                                      row.cwdInKept ? kept.path() + "/sub" : "/", expand(row.env),
                                      {kept.path() + "/sub/file", other.path() + "/file"});
        if (run.exitCode == 77) {
            GTEST_SKIP() << "no private /tmp can be made here";
        }
        EXPECT_EQ(0, run.exitCode);
        EXPECT_EQ(seen(kept.path() + "/sub/file") + hidden(other.path() + "/file"), run.out);
    }
}

TEST(PrivateTmpTest, NeverBringsBackAFileAtTheTopOfTmp)
{
    // A socket or file right below /tmp (a daemon's) stays out of sight even
    // when an argument names it; so does a folder that only a relative path
    // or /tmp itself would name.
    std::string file = "/tmp/private_tmp_test.XXXXXX";
    const int fd = mkstemp(&file[0]);
    ASSERT_GE(fd, 0);
    close(fd);
    TopFolder folder;
    ASSERT_FALSE(folder.path().empty());
    ASSERT_TRUE(testsupport::writeFile(folder.path() + "/file", "x"));
    const std::string relative = folder.path().substr(strlen("/tmp/"));

    const ProbeRun run = runProbe(PRIVATE_TMP_PROBE,
                                  {file, "--out=" + file, relative, "/tmp", "/tmp/"}, "/",
                                  {"TMPDIR=/tmp"}, {file, folder.path() + "/file"});
    unlink(file.c_str());
    if (run.exitCode == 77) {
        GTEST_SKIP() << "no private /tmp can be made here";
    }
    EXPECT_EQ(0, run.exitCode);
    EXPECT_EQ(hidden(file) + hidden(folder.path() + "/file"), run.out);
}

}  // namespace
