// hsd-standin: a stand-in for the cloud client daemon hsd, so that the
// launcher StartHSD, the web front end zuFiles and a local demo run for real
// on a machine without the daemon. It serves the nine methods that those
// programs call, keeps their state in memory, and can be scripted to fail.
//
// Start: hsd-standin [ARG...]   (the launcher runs "<app>/bin/hsd <data folder> '' 0")
// The arguments are only recorded. Settings come from the environment, since
// the launcher passes fixed arguments and its environment unchanged:
//
//   HSD_STANDIN_USER_NAME      account that can sign in (default "demo")
//   HSD_STANDIN_PASSWORD       its password; unset: every sign-in fails
//   HSD_STANDIN_USER_ID        its user id, decimal (default 1234567890123)
//   HSD_STANDIN_BAD_PASSWORD_STATUS  Login's appStatus for a wrong name or
//                              password (default -14101)
//   HSD_STANDIN_INSTANCE       test instance number of the socket path (default 0)
//   HSD_STANDIN_OS_USER_ID     user-id part of the socket path (default: the
//                              real user id, as the client library takes it)
//   HSD_STANDIN_TCP_PORT       also listen on 127.0.0.1 at this port (0: any
//                              free port); connections there start with 0x01
//   HSD_STANDIN_RULES          rules file, re-read on every connection
//                              (format: standin_rules.h, or --help)
//   HSD_STANDIN_JOURNAL        journal file (appended). Default: the first
//                              argument's folder + "/hsd-standin.journal" when
//                              the first argument is a folder, else standard error
//   HSD_STANDIN_JOURNAL_PASSWORDS=1  journal passwords in the clear (masked
//                              as "***" otherwise)
//   HSD_STANDIN_START_DELAY_MS start listening only after this delay
//   HSD_STANDIN_READY_FILE     written (atomically) once listening, with the
//                              lines "socket <path>" and "tcp <port>"
//   HSD_STANDIN_IO_TIMEOUT_MS  a connection that stays silent this long is
//                              dropped (default 10000)
//
// The named socket's path is the client library's own (hsdiSocketName after
// HSDIClient_SetOsUserId / HSDIClient_SetTestInstanceNum), so the two always
// meet. One request and one reply per connection; each connection is served
// on its own thread, and bad input ends that connection only. SIGTERM or
// SIGINT removes the socket and ends the program (status 0); SIGHUP is
// ignored. A bad setting or an unusable journal ends it at once with status
// 2, a socket it cannot listen on with status 1 (both noted in the journal
// where it could be opened).
//
// Journal: one line per event, "<UTC time> <kind> ...":
//   start pid=<n> args=["..", ..] cwd="<folder>" fd0=<target> fd1=<target> ...
//   listen socket="<path>" [tcp=127.0.0.1:<port>]
//   call <Method> {<request fields>} => <result> | <state>
//   bad <why>                       (input that ended a connection)
//   hang <Method> ended: ...        (a connection held by action=hang closed)
//   rules <file line>: <why> (ignored)
//   stop signal=<n>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "hsdi_client.h"
#include "vpl_named_socket.h"

#include "standin_scripted.h"
#include "standin_server.h"

namespace {

const char kUsage[] =
    "Usage: hsd-standin [ARG...]\n"
    "A stand-in for the cloud client daemon hsd: serves GetSystemState, Login,\n"
    "Logout, LinkDevice, UnlinkDevice, RegisterStorageNode, UpdateStorageNode,\n"
    "GetSyncState and UpdateSyncSettings on the client library's named socket,\n"
    "keeping their state in memory; every other method answers UNKNOWN_METHOD.\n"
    "The arguments are only recorded in the journal. It is ready once the\n"
    "ready file exists (or GetSystemState answers 0); SIGTERM or SIGINT stops\n"
    "it and removes the socket.\n"
    "\n"
    "Environment:\n"
    "  HSD_STANDIN_USER_NAME       account that can sign in (default \"demo\")\n"
    "  HSD_STANDIN_PASSWORD        its password; unset: every sign-in fails\n"
    "  HSD_STANDIN_USER_ID         its user id, decimal (default 1234567890123)\n"
    "  HSD_STANDIN_BAD_PASSWORD_STATUS  Login's answer to a wrong name or password\n"
    "                              (default -14101)\n"
    "  HSD_STANDIN_INSTANCE        test instance number of the socket path (default 0)\n"
    "  HSD_STANDIN_OS_USER_ID      user-id part of the socket path (default: real uid)\n"
    "  HSD_STANDIN_TCP_PORT        also listen on 127.0.0.1:PORT (0: any free port);\n"
    "                              TCP connections start with the byte 0x01\n"
    "  HSD_STANDIN_RULES           rules file, re-read on every connection\n"
    "  HSD_STANDIN_JOURNAL         journal file; default FIRST_ARG/hsd-standin.journal\n"
    "                              when the first argument is a folder, else stderr\n"
    "  HSD_STANDIN_JOURNAL_PASSWORDS=1  show passwords in the journal (else \"***\")\n"
    "  HSD_STANDIN_START_DELAY_MS  start listening only after this delay\n"
    "  HSD_STANDIN_READY_FILE      written once listening: \"socket PATH\", \"tcp PORT\"\n"
    "  HSD_STANDIN_IO_TIMEOUT_MS   drop a connection silent this long (default 10000)\n"
    "\n"
    "Journal lines: \"TIME start pid=.. args=[..] cwd=.. fdN=TARGET..\",\n"
    "\"TIME listen socket=..\", \"TIME call METHOD {REQUEST} => RESULT | STATE\",\n"
    "\"TIME bad WHY\", \"TIME hang METHOD ended: ..\", \"TIME rules ..\",\n"
    "\"TIME stop signal=N\".\n"
    "\n"
    "Rules file, one rule per line (# starts a comment):\n"
    "  METHOD|* key=value...     the first matching rule that is not used up applies\n"
    "  Listen delay=MS           start listening only after MS (read at start-up)\n"
    "Keys:\n"
    "  appStatus=N               answer OK with appStatus N (negative: no response,\n"
    "                            state untouched)\n"
    "  status=NAME|N             RpcStatus status, e.g. UNKNOWN_METHOD or 8\n"
    "  detail=TEXT               errorDetail (%20 for a space)\n"
    "  players=empty|absent      GetSystemState: empty player list / no list\n"
    "  tandrel=none|on,off,...   GetSyncState: these sync-folder entries\n"
    "  tandrelErr=N              UpdateSyncSettings: configure_tandrel_sync_err N,\n"
    "                            sync folder unchanged\n"
    "  action=close              read the request, close without a reply\n"
    "  action=close-after-status send the status only, then close\n"
    "  action=truncate           cut the reply's last frame in half\n"
    "  action=missing-field      leave a required field out of the reply's last frame\n"
    "  action=hang               read the request, then neither answer nor close\n"
    "                            until the peer closes the connection\n"
    "  delay=MS                  answer after MS milliseconds\n"
    "  trickle=MS                send the reply one byte at a time, MS milliseconds\n"
    "                            before each byte (after any delay)\n"
    "  times=N                   apply to the next N matching requests only; the\n"
    "                            counts start afresh when the file is written anew\n"
    "Examples: \"RegisterStorageNode appStatus=-9097\", \"GetSystemState players=empty\",\n"
    "\"GetSystemState appStatus=-1 times=3\", \"Login action=close\".\n";

struct Settings {
    standin::Account account;
    int instance = 0;
    std::optional<std::string> osUserId;
    std::optional<int> tcpPort;
    std::string rulesPath;
    std::string journalPath;  // empty: standard error
    bool journalPasswords = false;
    int startDelayMs = 0;
    std::string readyFile;
    int ioTimeoutMs = 10000;
};

volatile sig_atomic_t g_stopSignal = 0;
int g_wakePipe[2] = {-1, -1};

void onStopSignal(int sig)
{
    g_stopSignal = sig;
    if (g_wakePipe[1] >= 0) {
        ssize_t ignored = write(g_wakePipe[1], "x", 1);
        (void)ignored;
    }
}

standin::Journal g_journal;

using standin::quote;

// What the program was started with: arguments, working folder and every
// open descriptor with what it points at (the launcher's view of the daemon).
std::string startRecord(int argc, char** argv)
{
    std::string out = "start pid=" + std::to_string(getpid()) + " args=[";
    for (int i = 0; i < argc; ++i) {
        out += (i ? ", " : "") + quote(argv[i]);
    }
    out += "]";
    char cwd[PATH_MAX];
    out += " cwd=" + (getcwd(cwd, sizeof(cwd)) ? quote(cwd) : std::string("?"));
    std::vector<int> fds;
    if (DIR* dir = opendir("/proc/self/fd")) {
        const int own = dirfd(dir);
        while (struct dirent* e = readdir(dir)) {
            char* end = nullptr;
            long fd = strtol(e->d_name, &end, 10);
            if (e->d_name[0] != '.' && *end == '\0' && fd != own) {
                fds.push_back(static_cast<int>(fd));
            }
        }
        closedir(dir);
    }
    std::sort(fds.begin(), fds.end());
    for (int fd : fds) {
        char target[PATH_MAX];
        std::string link = "/proc/self/fd/" + std::to_string(fd);
        ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
        out += " fd" + std::to_string(fd) + "=" + (n >= 0 ? std::string(target, n) : "?");
    }
    return out;
}

// ---- settings ----

bool envInt(const char* name, long long lo, long long hi, long long* out)
{
    const char* v = getenv(name);
    if (v == nullptr || *v == '\0') {
        return true;
    }
    errno = 0;
    char* end = nullptr;
    long long n = strtoll(v, &end, 10);
    if (errno != 0 || *end != '\0' || n < lo || n > hi) {
        fprintf(stderr, "hsd-standin: %s=%s is not a number from %lld to %lld\n", name, v, lo, hi);
        return false;
    }
    *out = n;
    return true;
}

bool readSettings(int argc, char** argv, Settings* s)
{
    const char* v;
    s->account.userName = (v = getenv("HSD_STANDIN_USER_NAME")) ? v : "demo";
    if ((v = getenv("HSD_STANDIN_PASSWORD")) != nullptr) {
        s->account.password = v;
        s->account.hasPassword = true;
    }
    if ((v = getenv("HSD_STANDIN_USER_ID")) != nullptr && *v != '\0') {
        errno = 0;
        char* end = nullptr;
        unsigned long long id = strtoull(v, &end, 10);
        if (errno != 0 || *end != '\0' || *v == '-') {
            fprintf(stderr, "hsd-standin: HSD_STANDIN_USER_ID=%s is not an unsigned number\n", v);
            return false;
        }
        s->account.userId = id;
    } else {
        s->account.userId = 1234567890123ULL;
    }
    long long n = -14101;
    if (!envInt("HSD_STANDIN_BAD_PASSWORD_STATUS", INT32_MIN, INT32_MAX, &n)) return false;
    s->account.badPasswordStatus = static_cast<int32_t>(n);
    n = 0;
    if (!envInt("HSD_STANDIN_INSTANCE", INT32_MIN, INT32_MAX, &n)) return false;
    s->instance = static_cast<int>(n);
    if ((v = getenv("HSD_STANDIN_OS_USER_ID")) != nullptr && *v != '\0') {
        s->osUserId = v;
    }
    n = -1;
    if (!envInt("HSD_STANDIN_TCP_PORT", 0, 65535, &n)) return false;
    if (n >= 0) s->tcpPort = static_cast<int>(n);
    s->rulesPath = (v = getenv("HSD_STANDIN_RULES")) ? v : "";
    if ((v = getenv("HSD_STANDIN_JOURNAL")) != nullptr && *v != '\0') {
        s->journalPath = v;
    } else if (argc > 1 && argv[1][0] != '\0') {
        struct stat st;
        if (stat(argv[1], &st) == 0 && S_ISDIR(st.st_mode)) {
            s->journalPath = std::string(argv[1]) + "/hsd-standin.journal";
        }
    }
    v = getenv("HSD_STANDIN_JOURNAL_PASSWORDS");
    s->journalPasswords = v != nullptr && strcmp(v, "1") == 0;
    n = 0;
    if (!envInt("HSD_STANDIN_START_DELAY_MS", 0, 600000, &n)) return false;
    s->startDelayMs = static_cast<int>(n);
    s->readyFile = (v = getenv("HSD_STANDIN_READY_FILE")) ? v : "";
    n = 10000;
    if (!envInt("HSD_STANDIN_IO_TIMEOUT_MS", 1, 3600000, &n)) return false;
    s->ioTimeoutMs = static_cast<int>(n);
    return true;
}

bool writeReadyFile(const std::string& path, const std::string& socketPath, int tcpPort)
{
    const std::string tmp = path + ".tmp";
    FILE* f = fopen(tmp.c_str(), "w");
    if (f == nullptr) {
        return false;
    }
    fprintf(f, "socket %s\n", socketPath.c_str());
    if (tcpPort >= 0) {
        fprintf(f, "tcp %d\n", tcpPort);
    }
    bool ok = fclose(f) == 0;
    return ok && rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(kUsage, stdout);
        return 0;
    }
    // Recorded before anything of ours is opened.
    const std::string start = startRecord(argc, argv);

    Settings settings;
    if (!readSettings(argc, argv, &settings)) {
        return 2;
    }
    if (!g_journal.open(settings.journalPath)) {
        fprintf(stderr, "hsd-standin: cannot open the journal %s: %s\n",
                settings.journalPath.c_str(), strerror(errno));
        return 2;
    }
    g_journal.line(start);

    signal(SIGPIPE, SIG_IGN);
    if (pipe2(g_wakePipe, O_CLOEXEC) != 0) {
        g_journal.line("stop error=cannot create a pipe");
        return 1;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = onStopSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // The launcher does not detach the daemon from its session; like a
    // daemon, it outlives the terminal that started the launcher.
    signal(SIGHUP, SIG_IGN);

    // The path is the client library's: the same prefix, instance number
    // and user id rules on both sides.
    if (settings.osUserId) {
        hsdi::client::HSDIClient_SetOsUserId(settings.osUserId->c_str());
    }
    hsdi::client::HSDIClient_SetTestInstanceNum(settings.instance);
    const std::string socketPath = hsdi::client::hsdiSocketName;
    if (socketPath.empty()) {
        g_journal.line("stop error=the client library built no socket path");
        return 1;
    }

    standin::Scripted scripted(settings.account, settings.rulesPath, g_journal,
                               settings.journalPasswords);
    const int delayMs = std::max(settings.startDelayMs, scripted.listenDelayMs());
    if (delayMs > 0) {
        g_journal.line("wait " + std::to_string(delayMs) + "ms before listening");
        struct timespec ts = {delayMs / 1000, (delayMs % 1000) * 1000000L};
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR && !g_stopSignal) {
        }
        if (g_stopSignal) {
            g_journal.line("stop signal=" + std::to_string(g_stopSignal));
            return 0;
        }
    }

    VPLNamedSocket_t named;
    int rc = VPLNamedSocket_OpenAndActivate(&named, socketPath.c_str());
    if (rc != 0) {
        g_journal.line("stop error=cannot listen on " + quote(socketPath) + " (" +
                       std::to_string(rc) + ")");
        VPLNamedSocket_Close(&named);
        return 1;
    }
    std::vector<standin::Server::Listener> listeners = {{VPLNamedSocket_GetFd(&named), false}};
    int tcpFd = -1;
    int tcpPort = -1;
    if (settings.tcpPort) {
        tcpFd = standin::listenLoopback(*settings.tcpPort, &tcpPort);
        if (tcpFd < 0) {
            g_journal.line("stop error=cannot listen on 127.0.0.1:" +
                           std::to_string(*settings.tcpPort) + ": " + strerror(errno));
            VPLNamedSocket_Close(&named);
            unlink(socketPath.c_str());
            return 1;
        }
        listeners.push_back({tcpFd, true});
    }
    g_journal.line("listen socket=" + quote(socketPath) +
                   (tcpFd >= 0 ? " tcp=127.0.0.1:" + std::to_string(tcpPort) : ""));
    if (!settings.readyFile.empty() && !writeReadyFile(settings.readyFile, socketPath, tcpPort)) {
        g_journal.line("bad ready file " + quote(settings.readyFile) + ": " + strerror(errno));
    }

    // Each connection is served on a thread of its own; bad input ends
    // that connection only.
    standin::ServerOptions options;
    options.ioTimeoutMs = settings.ioTimeoutMs;
    options.threads = standin::ServerOptions::Threads::Detached;
    standin::Server server([&scripted](const standin::Received& r) { return scripted.respond(r); },
                           [](const std::string& line) { g_journal.line(line); }, options);
    server.run(listeners, g_wakePipe[0], [] { return g_stopSignal != 0; });

    VPLNamedSocket_Close(&named);
    unlink(socketPath.c_str());
    if (tcpFd >= 0) {
        close(tcpFd);
    }
    g_journal.line("stop signal=" + std::to_string(g_stopSignal));
    // Connections still being served end with the process.
    fflush(nullptr);
    _exit(0);
}
