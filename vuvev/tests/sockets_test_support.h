// Shared helpers of the socket, IPC socket, named socket and trace tests: a
// trace sink that records lines, a temporary folder, a runner that executes a
// check in a child process inside fresh namespaces, and the interface and
// route set-up of a private network namespace.
#ifndef SOCKETS_TEST_SUPPORT_H
#define SOCKETS_TEST_SUPPORT_H

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "testsupport/files.h"
#include "vpl_trace.h"

namespace sockets_test {

struct TraceLine {
    int level;
    int group;
    int subgroup;
    std::string function;
    std::string text;
};

inline std::vector<TraceLine>& traceLines()
{
    static std::vector<TraceLine> lines;
    return lines;
}

inline void captureSink(int level, const char* file, int line, const char* function,
                        uint8_t appendNewline, int grp, int subgrp, const char* fmt, va_list ap)
{
    char buf[2048];
    va_list copy;
    va_copy(copy, ap);
    vsnprintf(buf, sizeof(buf), fmt, copy);
    va_end(copy);
    traceLines().push_back(TraceLine{level, grp, subgrp, function ? function : "", buf});
}

// Routes every trace line into traceLines() and lets the socket subgroup
// through at every level, so entry lines are recorded too.
inline void captureTraces()
{
    VPLTrace_Init(captureSink);
    VPLTrace_SetReplacementLogger(captureSink);
    VPLTrace_SetSgLevel(TRACE_VPL, VPL_SG_SOCKET, TRACE_FN3);
    traceLines().clear();
}

// The lines of a level other than the entry level, as "level|function|text".
inline std::vector<std::string> failureLines()
{
    std::vector<std::string> out;
    for (const TraceLine& l : traceLines()) {
        if (l.level != TRACE_FN3) {
            out.push_back(std::to_string(l.level) + "|" + l.function + "|" + l.text);
        }
    }
    return out;
}

// A private folder below TMPDIR (or /tmp), removed with its files.
struct TempDir : testsupport::TempDir {
    TempDir() : testsupport::TempDir("sockets_test") {}
};

// Runs `check` in a child process after unsharing the given namespaces. The
// child's exit status is the result: 0 passed, 77 the namespace could not
// be made (the caller skips), anything else a failure whose message the
// child wrote to `message`.
inline int runInNamespaces(int flags, const std::function<int(std::string&)>& check,
                           std::string& message)
{
    int fds[2];
    if (pipe(fds) != 0) {
        message = "pipe failed";
        return -1;
    }
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string msg;
        int rc;
        if (unshare(flags) != 0) {
            msg = std::string("unshare: ") + strerror(errno);
            rc = 77;
        } else {
            rc = check(msg);
        }
        if (write(fds[1], msg.data(), msg.size()) < 0) {
        }
        close(fds[1]);
        _exit(rc);
    }
    close(fds[1]);
    char buf[512];
    ssize_t n;
    message.clear();
    while ((n = read(fds[0], buf, sizeof(buf))) > 0) {
        message.append(buf, (size_t)n);
    }
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        message = "waitpid failed";
        return -1;
    }
    if (!WIFEXITED(status)) {
        message += " (child ended by signal " + std::to_string(WTERMSIG(status)) + ")";
        return -1;
    }
    return WEXITSTATUS(status);
}

// Whether a forked child runs at all (some user-mode emulator set-ups lose
// every forked child).
inline bool forkWorks()
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Whether this process can run checks in private namespaces: it needs root
// and a working fork.
inline bool namespacesUnavailable(std::string& why)
{
    if (geteuid() != 0) {
        why = "needs root to create namespaces";
        return true;
    }
    if (!forkWorks()) {
        why = "forked children do not run here (user-mode emulator?)";
        return true;
    }
    return false;
}

// Brings the interface up; fd is any socket of the namespace.
inline bool setUp(int fd, const char* name)
{
    struct ifreq r;
    memset(&r, 0, sizeof(r));
    strncpy(r.ifr_name, name, IFNAMSIZ - 1);
    if (ioctl(fd, SIOCGIFFLAGS, &r) != 0) return false;
    r.ifr_flags |= IFF_UP;
    return ioctl(fd, SIOCSIFFLAGS, &r) == 0;
}

inline void putAddr(struct sockaddr* sa, const char* text)
{
    struct sockaddr_in sin;
    memset(&sin, 0, sizeof(sin));
    sin.sin_family = AF_INET;
    inet_pton(AF_INET, text, &sin.sin_addr);
    memcpy(sa, &sin, sizeof(sin));
}

// Adds a route through `dev`; a null gateway makes it a direct route.
// extraFlags adds route flags such as RTF_HOST | RTF_REJECT (a destination
// that is unreachable: sends to it fail with EHOSTUNREACH).
inline bool addRoute(int fd, const char* dst, const char* mask, const char* gw, const char* dev,
                     short metric, unsigned short extraFlags = 0)
{
    struct rtentry rt;
    memset(&rt, 0, sizeof(rt));
    putAddr(&rt.rt_dst, dst);
    putAddr(&rt.rt_genmask, mask);
    rt.rt_flags = RTF_UP | extraFlags;
    if (gw) {
        putAddr(&rt.rt_gateway, gw);
        rt.rt_flags |= RTF_GATEWAY;
    }
    rt.rt_dev = const_cast<char*>(dev);
    rt.rt_metric = (short)(metric + 1);  // the ioctl counts metrics from 1
    return ioctl(fd, SIOCADDRT, &rt) == 0;
}

}  // namespace sockets_test

#endif  // SOCKETS_TEST_SUPPORT_H
