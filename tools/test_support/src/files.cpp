/*
 * Reads, writes and splits test files, and makes temporary folders. TempDir works with the
 * children that runChild starts through HSD_TEST_CHILD. In such a child, a TempDir given a
 * childVar takes the folder path from that variable and marks it kept, so only the parent's object
 * removes it. Otherwise mkdtemp makes a fresh folder, and the destructor removes it recursively
 * unless keep() was called.
 */
#include "testsupport/files.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    // The stream state after close reflects any failure to open, write or flush.
    return static_cast<bool>(out);
}

bool writeFileAtomically(const std::string& path, const std::string& content)
{
    // The temporary name lies in the same folder, so the rename stays on one filesystem; a failed
    // write leaves the original untouched.
    const std::string tmp = path + ".new";
    return writeFile(tmp, content) && std::rename(tmp.c_str(), path.c_str()) == 0;
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> v;
    size_t start = 0;
    // For example "a\n\nb\n" gives {"a", "", "b"}: a final line break adds no empty last line, and
    // "" gives no lines.
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            nl = text.size();
        }
        v.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return v;
}

bool inChild()
{
    return getenv("HSD_TEST_CHILD") != nullptr;
}

TempDir::TempDir(const std::string& prefix, const char* childVar) : var_(childVar)
{
    // Marking the path kept stops a child's destructor from removing the parent's folder.
    if (var_ != nullptr && inChild()) {
        const char* p = getenv(var_);
        path_ = p != nullptr ? p : "";
        keep_ = true;
        return;
    }
    const char* base = getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string tmpl = std::string(base != nullptr && *base ? base : "/tmp") + "/" + prefix +
                       ".XXXXXX";
    // When mkdtemp fails, path_ stays empty and the destructor removes nothing.
    if (mkdtemp(&tmpl[0]) != nullptr) {
        path_ = tmpl;
    }
}

TempDir::~TempDir()
{
    if (!keep_ && !path_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
}

}  // namespace testsupport
