// Helpers for the log file and ring tests: temporary log roots shared with
// child processes, reading files and folders back.
#ifndef LOG_TEST_SUPPORT_H_
#define LOG_TEST_SUPPORT_H_

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../src/log_internal.h"
#include "testsupport/child_process.h"
#include "testsupport/files.h"

namespace logtest {

// A temporary root folder. The parent makes it and removes it at the end;
// a child started by runChild (with env(), below) uses the parent's.
struct TempRoot : testsupport::TempDir {
    explicit TempRoot(const char* var = "LOGTEST_ROOT") : TempDir("hsd_log_test", var) {}
};

// Sends the process log file target to a temporary file, so that lines can
// be read back byte for byte.
struct FileTarget {
    FILE* f = tmpfile();
    FileTarget() { logState.logProcessFd = fileno(f); }
    ~FileTarget()
    {
        logState.logProcessFd = -1;
        fclose(f);
    }
    std::string take()
    {
        std::string s = testsupport::readFile("/proc/self/fd/" + std::to_string(fileno(f)));
        if (ftruncate(fileno(f), 0) != 0) ADD_FAILURE();
        rewind(f);
        return s;
    }
};

// Regular files of a folder, sorted by name.
inline std::vector<std::string> filesIn(const std::string& dir)
{
    std::vector<std::string> v;
    DIR* d = opendir(dir.c_str());
    if (d == NULL) return v;
    while (struct dirent* e = readdir(d)) {
        std::string p = dir + "/" + e->d_name;
        struct stat st;
        if (stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) v.push_back(e->d_name);
    }
    closedir(d);
    std::sort(v.begin(), v.end());
    return v;
}

inline bool exists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

inline void touch(const std::string& p, size_t size = 0)
{
    FILE* f = fopen(p.c_str(), "wb");
    if (f == NULL) return;
    std::string data(size, 'x');
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

// The message part of a log line (after "| ").
inline std::string message(const std::string& line)
{
    size_t p = line.find("| ");
    return p == std::string::npos ? line : line.substr(p + 2);
}

// The message parts of the lines from index `from` on.
inline std::vector<std::string> messages(const std::vector<std::string>& lines, size_t from = 0)
{
    std::vector<std::string> v;
    for (size_t i = from; i < lines.size(); ++i)
        v.push_back(message(lines[i]));
    return v;
}

}  // namespace logtest

#endif  // LOG_TEST_SUPPORT_H_
