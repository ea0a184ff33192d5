#include "testsupport/private_tmp.h"

#include <errno.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>

namespace testsupport {

std::string enterPrivateTmp()
{
    if (unshare(CLONE_NEWNS) != 0) {
        return std::string("cannot create a mount namespace: ") + strerror(errno);
    }
    // Mounts made here must not reach the parent namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("cannot make the mounts private: ") + strerror(errno);
    }
    if (mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) {
        return std::string("cannot mount a tmpfs on /tmp: ") + strerror(errno);
    }
    return "";
}

}  // namespace testsupport
