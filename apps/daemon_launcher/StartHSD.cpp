// StartHSD: starts the cloud client daemon hsd from the app folder.
//
// The NAS installs "/usr/bin/StartHSD" as a symbolic link to
// "<app folder>/bin/StartHSD"; the launcher finds the app folder from that
// link's target. Unless a daemon already answers GetSystemState, it creates
// the daemon's data folder "<app folder>/temp/SyncAgent", starts
// "<app folder>/bin/hsd <data folder> '' 0" as a child that outlives the
// launcher (standard output and error on "/dev/null"), and asks the daemon
// for its system state once a second until it answers or 25 s have passed.
// Progress goes to standard output as plain text; the exit status is always 0.
//
// The client library waits for a reply without a time limit, so a daemon
// that takes the connection and never answers would hold the launcher for
// ever. Each request is therefore made by a short-lived child process that
// the launcher abandons (kills) at the request's time limit and that never
// outlives the launcher; the launcher itself stays single-threaded and
// always ends shortly after its 25 s.
//
// Some texts have no line end on purpose (they are continued by the next
// text on the same line), and "cretae" is spelled as the NAS's scripts
// expect it.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hsdi_client.h"
#include "hsdi_rpc.pb.h"
#include "vpl_time.h"

// The app folder, without a trailing slash; empty when the link cannot be
// read.
std::string WorkingDirectory;

namespace {

const char kInstalledLink[] = "/usr/bin/StartHSD";
// Length of "/bin/StartHSD", the part of the link target below the app folder.
const size_t kLinkSuffixLength = 13;
const char kHsdProgram[] = "/bin/hsd";
const char kDefaultHsdProgram[] = "/mnt/HD/HD_a2/Nas_Prog/zuFiles/bin/hsd";
const char kDefaultAppFolder[] = "/mnt/HD/HD_a2/Nas_Prog/zuFiles/";
const char kAppDataFolder[] = "/temp/SyncAgent";
const mode_t kAppDataMode = 0755;
const char kLaunchArgument[] = "0";
const int kReadyTimeoutSec = 25;
const unsigned kReadyPauseSec = 1;
// How long the running check waits for an answer. Generous: a request that
// runs out of time counts as a daemon that is there, so on a busy machine
// (at boot, say) a missing daemon, or one that answers slowly that it is not
// running, must not be taken for a hung one.
const int kCheckLimitSec = 10;
// A readiness request gets at least this long, also when it starts at or
// after the deadline.
const int kRequestMinSec = 1;
const int kChildFailureStatus = 127;

// Creates every missing folder of path with mode 0777 minus the umask
// (plus owner write and search, so the next level can be made), the last
// one with exactly mode, whatever the umask. An existing folder is kept as
// it is. Returns 0, or -1 with errno set.
int makeFolderWithParents(const std::string& path, mode_t mode)
{
    const mode_t mask = umask(0);
    const mode_t parentMode = (0777 & ~mask) | S_IWUSR | S_IXUSR;
    int rv = 0;
    // Every prefix that ends before a slash is a parent; empty components
    // (a leading slash, or two slashes in a row) are skipped.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        if (path[pos - 1] == '/') {
            continue;
        }
        const std::string parent = path.substr(0, pos);
        if (mkdir(parent.c_str(), parentMode) != 0 && errno != EEXIST) {
            rv = -1;
            break;
        }
    }
    if (rv == 0 && mkdir(path.c_str(), mode) != 0) {
        const int err = errno;
        struct stat st;
        if (err != EEXIST || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            errno = err;
            rv = -1;
        }
    }
    const int err = errno;
    umask(mask);
    errno = err;
    return rv;
}

// In the child: closes every descriptor above 3 that the launcher left open,
// except the one of the listing being read.
int closeFds()
{
    char path[1024];
    snprintf(path, sizeof(path), "/proc/%d/fd", (int)getpid());
    DIR* dir = opendir(path);
    if (dir == NULL) {
        printf("opendir %s failed: %s", path, strerror(errno));
        return 0;
    }
    const int own = dirfd(dir);
    struct dirent* entry;
    while ((entry = readdir(dir)) != NULL) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        const int fd = atoi(entry->d_name);
        if (fd > 3 && fd != own) {
            close(fd);
        }
    }
    closedir(dir);
    return 0;
}

// Starts argv[0] with argv in a child process and returns at once in the
// launcher, which never waits for the child.
void forkAndExec(char* const argv[])
{
    // Whatever is still buffered would otherwise be written once by each
    // process.
    fflush(stdout);
    fflush(stderr);
    if (fork() != 0) {
        return;
    }

    closeFds();
    // Kept for the exec failure message only, above the standard descriptors
    // (which are about to be replaced); the daemon does not inherit it.
    const int savedStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int devNull = open("/dev/null", O_WRONLY);
    fflush(stdout);
    fflush(stderr);

    if (devNull < 0 || dup2(devNull, STDOUT_FILENO) < 0) {
        const int err = errno;
        fprintf(stderr, "***\n*** FAILED to replace stdout: %s\n***\n", strerror(err));
        fflush(stderr);
        _exit(kChildFailureStatus);
    }
    if (dup2(devNull, STDERR_FILENO) < 0) {
        const int err = errno;
        fprintf(stderr, "***\n*** FAILED to replace stderr: %s\n***\n", strerror(err));
        fflush(stderr);
        _exit(kChildFailureStatus);
    }
    // When standard output or error was closed, open() handed out that very
    // number; it must stay open as the daemon's "/dev/null".
    if (devNull != STDOUT_FILENO && devNull != STDERR_FILENO) {
        close(devNull);
    }

    execv(argv[0], argv);

    const int err = errno;
    dup2(savedStderr, STDERR_FILENO);
    fprintf(stderr, "***\n*** FAILED to execv(\"%s\"): %s\n***\n", argv[0], strerror(err));
    fflush(stderr);
    // _exit: the launcher's exit handlers and buffers belong to the launcher.
    _exit(kChildFailureStatus);
}

// What became of one GetSystemState request.
enum class Answer {
    Answered,  // the result was 0
    Failed,    // any other result
    Silent,    // no result before the time limit
};

// Sends GetSystemState and waits for its result until `limit` (a time
// stamp). The call runs in a child process that reports the outcome through
// a pipe; at the limit the child is killed, which also closes its connection.
// When the child cannot be set up, the call is made here, without a limit.
Answer askSystemState(const hsd::GetSystemStateInput& request, hsd::GetSystemStateOutput& response,
                      VPLTime_t limit)
{
    const char kAnsweredByte = 'A';
    // The child must stay ours to reap (a zombie, not reaped by the system
    // and its number not reused) until it is killed and waited for, also
    // when the launcher was started with SIGCHLD ignored. The disposition
    // is put back afterwards: the daemon inherits it.
    struct sigaction childDefault;
    struct sigaction childSaved;
    memset(&childDefault, 0, sizeof(childDefault));
    childDefault.sa_handler = SIG_DFL;
    sigemptyset(&childDefault.sa_mask);
    sigaction(SIGCHLD, &childDefault, &childSaved);

    // Whatever the launcher has printed leaves before the fork, so that the
    // child has nothing of it to write again, whatever way it ends.
    fflush(stdout);
    fflush(stderr);

    const pid_t launcher = getpid();
    int fds[2];
    pid_t pid = -1;
    if (pipe2(fds, O_CLOEXEC) == 0) {
        pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
        }
    }
    if (pid < 0) {
        sigaction(SIGCHLD, &childSaved, NULL);
        return hsdi::client::HSDIGetSystemState(request, response) == 0 ? Answer::Answered
                                                                        : Answer::Failed;
    }
    if (pid == 0) {
        // The request child never outlives the launcher: it is killed when
        // the launcher ends, whatever ends it, so that no connection to the
        // daemon stays open on the launcher's behalf. A launcher that ended
        // before the signal was set has already left the child to another
        // parent: then the child ends at once. Only request children get
        // the signal; the daemon is forked apart and outlives the launcher.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != launcher) {
            _exit(0);
        }
        sigaction(SIGCHLD, &childSaved, NULL);
        close(fds[0]);
        const char result = hsdi::client::HSDIGetSystemState(request, response) == 0 ? kAnsweredByte
                                                                                     : 'F';
        while (write(fds[1], &result, 1) < 0 && errno == EINTR) {
        }
        // _exit: the launcher's exit handlers and buffers belong to the
        // launcher.
        _exit(0);
    }

    close(fds[1]);
    Answer answer = Answer::Silent;
    for (;;) {
        const VPLTime_t now = VPLTime_GetTimeStamp();
        if (now >= limit) {
            break;
        }
        // Rounded up, so that the wait does not end just short of the limit.
        const VPLTime_t ms = std::min<VPLTime_t>((limit - now + 999) / 1000, INT_MAX);
        struct pollfd pfd = {fds[0], POLLIN, 0};
        const int n = poll(&pfd, 1, (int)ms);
        if (n < 0 && errno != EINTR) {
            answer = Answer::Failed;
            break;
        }
        if (n > 0) {
            // One byte, or none when the child ended without reporting
            // (a crash, say): that counts as a failed request.
            char result = 0;
            ssize_t got;
            do {
                got = read(fds[0], &result, 1);
            } while (got < 0 && errno == EINTR);
            answer = (got == 1 && result == kAnsweredByte) ? Answer::Answered : Answer::Failed;
            break;
        }
    }
    close(fds[0]);
    // Killed in any case: a child that has reported is ending anyway (or is
    // a zombie already), one that has not is abandoned.
    kill(pid, SIGKILL);
    while (waitpid(pid, NULL, 0) < 0 && errno == EINTR) {
    }
    sigaction(SIGCHLD, &childSaved, NULL);
    return answer;
}

}  // namespace

void getWorkingDirectory()
{
    struct stat st;
    if (lstat(kInstalledLink, &st) != 0) {
        return;
    }
    // The link's size is its target's length; one more byte for the end.
    const size_t size = (size_t)st.st_size;
    std::vector<char> target(size + 1, '\0');
    const ssize_t length = readlink(kInstalledLink, target.data(), size);
    if (length < 0) {
        return;
    }
    target[(size_t)length] = '\0';
    const size_t n = strlen(target.data());
    // The last characters are "/bin/StartHSD" in a sound installation; they
    // are cut without looking. A shorter target is taken whole.
    if (n >= kLinkSuffixLength) {
        WorkingDirectory.append(target.data(), n - kLinkSuffixLength);
    } else {
        WorkingDirectory.append(target.data(), n);
    }
    printf("WorkingDirectory = %s\n", WorkingDirectory.c_str());
}

// -1 when a daemon answers GetSystemState, 0 when none does.
//
// A daemon that takes the connection but gives no answer within the check's
// limit is up but hung: it counts as running. Starting a second daemon next
// to it would contend for its socket and data folder; the user is told to
// kill it first instead.
int checkRunningHsd()
{
    printf("Check hsd instance not present.");
    hsd::GetSystemStateInput request;
    hsd::GetSystemStateOutput response;
    request.set_get_players(true);
    const VPLTime_t limit = VPLTime_GetTimeStamp() + VPLTime_FromSec(kCheckLimitSec);
    if (askSystemState(request, response, limit) != Answer::Failed) {
        printf("HSD is already present!\n");
        return -1;
    }
    return 0;
}

// Creates the daemon's data folder and stores its path in appDataPath:
// 0, or -1 when the folder cannot be created.
int getHsdAppDataPath(std::string& appDataPath)
{
    const std::string base = WorkingDirectory.empty() ? kDefaultAppFolder : WorkingDirectory;
    appDataPath = base + kAppDataFolder;
    if (makeFolderWithParents(appDataPath, kAppDataMode) != 0) {
        const int err = errno;
        const std::string what = "mkdir -p -m 755 " + appDataPath;
        printf("cretae SyncAgent path error: %s\t error: %s", what.c_str(), strerror(err));
        return -1;
    }
    return 0;
}

namespace {

int startHsdWithPath(const char* hsdPath, const char* launchArgument)
{
    if (checkRunningHsd() != 0) {
        printf("An active HSD detected. Please kill the HSD first\n");
        return -1;
    }
    std::string appDataPath;
    const int rv = getHsdAppDataPath(appDataPath);
    if (rv != 0) {
        printf("Fail to get hsd app data path: rv %d\n", rv);
        return rv;
    }
    printf("Launching hsd process, appDataPath=\"%s\"\n", appDataPath.c_str());

    std::string program = hsdPath;
    std::string emptyArgument;
    std::string argument = launchArgument;
    char* argv[] = {&program[0], &appDataPath[0], &emptyArgument[0], &argument[0], NULL};
    forkAndExec(argv);
    return 0;
}

}  // namespace

int startHsd(const char* launchArgument)
{
    if (WorkingDirectory.empty()) {
        printf("buffer is null");
        return startHsdWithPath(kDefaultHsdProgram, launchArgument);
    }
    const std::string hsdPath = WorkingDirectory + kHsdProgram;
    return startHsdWithPath(hsdPath.c_str(), launchArgument);
}

// 0 when the daemon answered within the time limit, -1 otherwise. A request
// may take until the deadline (at least kRequestMinSec); one that has no
// answer by then fails, and the deadline has passed.
int waitHsd()
{
    printf("start\n");
    const VPLTime_t limit = VPLTime_FromSec(kReadyTimeoutSec);
    const VPLTime_t deadline = VPLTime_GetTimeStamp() + limit;
    hsd::GetSystemStateInput request;
    hsd::GetSystemStateOutput response;
    request.set_get_players(true);
    for (;;) {
        const VPLTime_t requestLimit = std::max(
            deadline, VPLTime_GetTimeStamp() + VPLTime_FromSec(kRequestMinSec));
        if (askSystemState(request, response, requestLimit) == Answer::Answered) {
            printf("HSD is ready!\n");
            return 0;
        }
        printf("Still waiting for HSD to be ready...\n");
        if (VPLTime_GetTimeStamp() >= deadline) {
            printf("Timed out waiting for HSD after %lldms\n",
                   (long long)VPLTime_ToMillisec(limit));
            return -1;
        }
        sleep(kReadyPauseSec);
    }
}

int StartHSD()
{
    printf("StartHSD Enter\n");
    int rv = startHsd(kLaunchArgument);
    if (rv != 0) {
        printf("Fail to start HSD\n");
    } else {
        rv = waitHsd();
        if (rv != 0) {
            printf("Fail waiting for HSD\n");
        }
    }
    printf("StartHSD Leave\n");
    return rv;
}

int main()
{
    getWorkingDirectory();
    StartHSD();
    return 0;
}
