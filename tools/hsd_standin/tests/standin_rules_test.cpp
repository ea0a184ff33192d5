// Tests of the stand-in's rules file as the serving loop reads it: the use
// counts of `times=` rules are kept while the file is left alone, and start
// afresh when it is written anew, also with the same lines (as a person
// reproducing a case writes the same rule again).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "standin_rules.h"
#include "testsupport/files.h"

namespace {

const char kRules[] = "Logout bogus\nGetSyncState action=hang times=1\n";

// Moves the file's modification time one second on, as a later write
// does (two writes within one clock tick of the file system keep it).
bool laterMtime(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        return false;
    }
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += 1;
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// Writes `content` into `path` (in place, or as a new file when there is
// none) and gives it the modification time `mtime`, as `cp -p` of a saved
// copy does. The change time moves by the file system's clock tick, which
// may be coarse: written again until it has moved on from `ctime`, the
// change time of the writing before.
bool copyKeepingMtime(const std::string& path, const std::string& content,
                      const struct timespec& mtime, const struct timespec& ctime)
{
    for (int tries = 0; tries < 400; ++tries) {
        struct timespec times[2] = {{0, UTIME_NOW}, mtime};
        struct stat st;
        if (!testsupport::writeFile(path, content) ||
            utimensat(AT_FDCWD, path.c_str(), times, 0) != 0 || stat(path.c_str(), &st) != 0) {
            return false;
        }
        if (st.st_ctim.tv_sec != ctime.tv_sec || st.st_ctim.tv_nsec != ctime.tv_nsec) {
            return true;
        }
        usleep(5000);
    }
    return false;
}

TEST(StandinRules, UseCountsLastWhileTheFileIsLeftAloneAndStartAfreshWhenItIsWrittenAnew)
{
    struct Case {
        const char* what;
        std::function<bool(const std::string& path, standin::RuleBook& book)> handle;
        bool afresh;  // the used-up rule applies again, its bad line is reported again
    };
    const std::vector<Case> cases = {
        {"left alone", [](const std::string&, standin::RuleBook&) { return true; }, false},
        {"the same lines in a new file renamed into place",
         [](const std::string& p, standin::RuleBook&) {
             return testsupport::writeFileAtomically(p, kRules);
         },
         true},
        {"the same lines rewritten in place",
         [](const std::string& p, standin::RuleBook&) {
             return testsupport::writeFile(p, kRules) && laterMtime(p);
         },
         true},
        {"touched", [](const std::string& p, standin::RuleBook&) { return laterMtime(p); }, true},
        {"other lines with the same rule",
         [](const std::string& p, standin::RuleBook&) {
             return testsupport::writeFileAtomically(p, std::string("# again\n") + kRules);
         },
         true},
        {"a saved copy put back in place with its modification time (cp -p)",
         [](const std::string& p, standin::RuleBook&) {
             struct stat st;
             return stat(p.c_str(), &st) == 0 &&
                    copyKeepingMtime(p, kRules, st.st_mtim, st.st_ctim);
         },
         true},
        {"removed, then a saved copy put back with its modification time (cp -p)",
         [](const std::string& p, standin::RuleBook&) {
             // No call in between; the new file may get the inode of the
             // one removed.
             struct stat st;
             return stat(p.c_str(), &st) == 0 && std::remove(p.c_str()) == 0 &&
                    copyKeepingMtime(p, kRules, st.st_mtim, st.st_ctim);
         },
         true},
        {"removed, then the same lines written again",
         [](const std::string& p, standin::RuleBook& book) {
             // No file: no rules.
             return std::remove(p.c_str()) == 0 && !book.take("GetSyncState", nullptr) &&
                    testsupport::writeFile(p, kRules);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir("standin-rules");
        ASSERT_FALSE(dir.path().empty());
        const std::string path = dir.file("rules");
        ASSERT_TRUE(testsupport::writeFileAtomically(path, kRules));
        standin::RuleBook book(path);

        std::vector<std::string> errors;
        ASSERT_TRUE(book.take("GetSyncState", &errors).has_value());
        EXPECT_EQ(1u, errors.size());
        errors.clear();
        EXPECT_FALSE(book.take("GetSyncState", &errors).has_value()) << "times=1 is used up";
        EXPECT_TRUE(errors.empty());

        ASSERT_TRUE(c.handle(path, book));
        errors.clear();
        EXPECT_EQ(c.afresh, book.take("GetSyncState", &errors).has_value());
        EXPECT_EQ(c.afresh ? 1u : 0u, errors.size());
        EXPECT_FALSE(book.take("GetSyncState", nullptr).has_value()) << "used up again";
    }
}

}  // namespace
