#include "testsupport/private_tmp.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <vector>

namespace testsupport {

namespace {

// The entry right below /tmp that `path` lies in ("" when it lies elsewhere
// or is /tmp itself).
std::string topOfTmp(const std::string& path)
{
    static const std::string tmp = "/tmp/";
    if (path.compare(0, tmp.size(), tmp) != 0) {
        return "";
    }
    const std::string name = path.substr(tmp.size(), path.find('/', tmp.size()) - tmp.size());
    return name == "." || name == ".." ? "" : name;
}

void addPath(const std::string& path, std::set<std::string>& names)
{
    const std::string name = topOfTmp(path);
    if (!name.empty()) {
        names.insert(name);
    }
}

// Adds the /tmp entries of the paths inside `text`: the whole text, and
// the parts that start after a '=' or ':' ("--out=/tmp/x",
// "xml:/tmp/x/r.xml", "a:b" lists).
void addPathsIn(const std::string& text, std::set<std::string>& names)
{
    addPath(text, names);
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find_first_of("=:", start);
        addPath(text.substr(start, end == std::string::npos ? std::string::npos : end - start),
                names);
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
}

// The entries of the real /tmp that the test needs: those holding the
// executable's folder (the build tree, with the programs a test runs), the
// working folder, and the paths named by the arguments, TMPDIR and
// HSD_ISOLATED_KEEP.
std::set<std::string> entriesToKeep()
{
    std::set<std::string> names;
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n > 0) {
        const std::string exe(buf, static_cast<size_t>(n));
        addPath(exe.substr(0, exe.rfind('/')), names);
    }
    if (getcwd(buf, sizeof(buf)) != nullptr) {
        addPath(buf, names);
    }
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    const std::string args((std::istreambuf_iterator<char>(cmdline)),
                           std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < args.size()) {
        size_t end = args.find('\0', start);
        if (end == std::string::npos) {
            end = args.size();
        }
        addPathsIn(args.substr(start, end - start), names);
        start = end + 1;
    }
    if (const char* tmpdir = getenv("TMPDIR")) {
        addPath(tmpdir, names);
    }
    if (const char* keep = getenv("HSD_ISOLATED_KEEP")) {
        addPathsIn(keep, names);
    }
    return names;
}

}  // namespace

std::string enterPrivateTmp()
{
    if (unshare(CLONE_NEWNS) != 0) {
        return std::string("cannot create a mount namespace: ") + strerror(errno);
    }
    // Mounts made here must not reach the parent namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("cannot make the mounts private: ") + strerror(errno);
    }
    // Handles on the kept entries, taken in this namespace (a bind needs its
    // source here) before the fresh /tmp hides them. Only folders are kept:
    // a socket or file at the top of the real /tmp (a daemon's) never
    // reaches the test.
    std::vector<std::pair<std::string, int>> kept;
    struct Closer {
        std::vector<std::pair<std::string, int>>& fds;
        ~Closer()
        {
            for (const auto& k : fds) {
                close(k.second);
            }
        }
    } closer{kept};
    const int oldTmp = open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (oldTmp >= 0) {
        for (const std::string& name : entriesToKeep()) {
            const int fd = openat(oldTmp, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) {
                kept.emplace_back(name, fd);
            }
        }
        close(oldTmp);
    }

    if (mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) {
        return std::string("cannot mount a tmpfs on /tmp: ") + strerror(errno);
    }
    // The kept entries come back at their own paths, bound from the handles
    // (the real /tmp is reachable only through them now).
    for (const auto& k : kept) {
        const std::string target = "/tmp/" + k.first;
        const std::string source = "/proc/self/fd/" + std::to_string(k.second);
        if ((mkdir(target.c_str(), 0700) != 0 && errno != EEXIST) ||
            mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
            const std::string why = "cannot keep " + target +
                                    " in the private /tmp: " + strerror(errno);
            // Back to the real /tmp, as when no private one could be made.
            umount2("/tmp", MNT_DETACH);
            return why;
        }
    }
    return "";
}

}  // namespace testsupport
