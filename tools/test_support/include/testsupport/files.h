// Files and temporary folders of tests.
#ifndef TESTSUPPORT_FILES_H
#define TESTSUPPORT_FILES_H

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A file's whole content ("" when it cannot be read).
std::string readFile(const std::string& path);

// Replaces a file's content.
bool writeFile(const std::string& path, const std::string& content);

// Writes a new file beside `path`, then renames it over `path`, so that a
// reader never sees a half-written file.
bool writeFileAtomically(const std::string& path, const std::string& content);

// The lines of a text, without their line breaks.
std::vector<std::string> splitLines(const std::string& text);

// True in a child process that runChild (child_process.h) started: code of
// the test body outside the runChild calls should then do nothing that the
// parent alone should do.
bool inChild();

// A private folder "<prefix>.XXXXXX" below TMPDIR (or /tmp), removed with
// everything in it when the object ends.
//
// With `childVar`, the folder is shared with the children that runChild
// starts (child_process.h): the parent makes it and passes its path in that
// environment variable (env()); a child takes the parent's folder and
// leaves its removal to the parent.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "test", const char* childVar = nullptr);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Leave the folder in place (e.g. for a failed test's evidence).
    void keep() { keep_ = true; }
    // The variable that passes the folder to a child.
    std::pair<const char*, const char*> env() const { return {var_, path_.c_str()}; }

private:
    std::string path_;
    const char* var_;
    bool keep_ = false;
};

}  // namespace testsupport

#endif
