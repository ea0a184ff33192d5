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

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>

#include "FileProtoChannel.h"
#include "hsdi_client.h"
#include "hsdi_rpc.pb.h"
#include "rpc.pb.h"
#include "vpl_named_socket.h"

#include "standin_rules.h"
#include "standin_service.h"

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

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
    "  times=N                   apply to the next N matching requests only\n"
    "Examples: \"RegisterStorageNode appStatus=-9097\", \"GetSystemState players=empty\",\n"
    "\"GetSystemState appStatus=-1 times=3\", \"Login action=close\".\n";

struct Settings {
    standin::Account account;
    int instance = 0;
    std::optional<std::string> osUserId;
    std::optional<int> tcpPort;
    std::string rulesPath;
    std::string journalPath;   // empty: standard error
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

// ---- journal ----

class Journal {
public:
    bool open(const std::string& path)
    {
        if (path.empty()) {
            fd_ = STDERR_FILENO;
            return true;
        }
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        return fd_ >= 0;
    }

    // One line, written with a single write so that lines of concurrent
    // connections never mix.
    void line(const std::string& text)
    {
        std::string out = now() + " " + text + "\n";
        std::lock_guard<std::mutex> lock(mutex_);
        const char* p = out.data();
        size_t left = out.size();
        while (left > 0) {
            ssize_t n = write(fd_, p, left);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return;
            }
            p += n;
            left -= static_cast<size_t>(n);
        }
    }

private:
    static std::string now()
    {
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        time_t secs = ts.tv_sec;
        struct tm tm;
        gmtime_r(&secs, &tm);
        char buf[64];
        size_t n = strftime(buf, sizeof(buf), "%Y-%m-%dT%H:%M:%S", &tm);
        snprintf(buf + n, sizeof(buf) - n, ".%03ldZ", static_cast<long>(ts.tv_nsec / 1000000));
        return buf;
    }

    int fd_ = -1;
    std::mutex mutex_;
};

Journal g_journal;

std::string quote(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            snprintf(buf, sizeof(buf), "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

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

// ---- wire ----

std::string varint(uint64_t v)
{
    std::string out;
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7f) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
    return out;
}

std::string frame(const std::string& bytes)
{
    return varint(bytes.size()) + bytes;
}

// RpcStatus written by hand, so that a rule can send a status number that
// the enumeration lacks, or leave the required status out.
std::string encodeStatus(std::optional<int64_t> status, std::optional<int32_t> appStatus,
                         const std::optional<std::string>& detail)
{
    std::string out;
    if (status) {
        out += '\x08' + varint(static_cast<uint64_t>(*status));
    }
    if (detail) {
        out += '\x12' + frame(*detail);
    }
    if (appStatus) {
        out += '\x18' + varint(static_cast<uint64_t>(static_cast<int64_t>(*appStatus)));
    }
    return out;
}

// Clears (or leaves unset) one required field somewhere in `m`, adding a
// nested message where that is the only place one can be missing. False when
// the message type has no required field within reach.
bool dropRequiredField(Message& m, int depth)
{
    const Descriptor* d = m.GetDescriptor();
    const Reflection* r = m.GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor* f = d->field(i);
        if (f->is_required()) {
            r->ClearField(&m, f);
            return true;
        }
    }
    if (depth >= 4) {
        return false;
    }
    for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor* f = d->field(i);
        if (f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
            continue;
        }
        if (f->is_repeated()) {
            if (r->FieldSize(m, f) > 0) {
                if (dropRequiredField(*r->MutableRepeatedMessage(&m, f, 0), depth + 1)) return true;
                continue;
            }
            if (dropRequiredField(*r->AddMessage(&m, f), depth + 1)) return true;
            r->RemoveLast(&m, f);
        } else {
            const bool had = r->HasField(m, f);
            if (dropRequiredField(*r->MutableMessage(&m, f), depth + 1)) return true;
            if (!had) r->ClearField(&m, f);
        }
    }
    return false;
}

// The request's text for the journal, with every "password" field masked.
void maskPasswords(Message& m)
{
    const Descriptor* d = m.GetDescriptor();
    const Reflection* r = m.GetReflection();
    std::vector<const FieldDescriptor*> fields;
    r->ListFields(m, &fields);
    for (const FieldDescriptor* f : fields) {
        if (f->cpp_type() == FieldDescriptor::CPPTYPE_STRING && !f->is_repeated() &&
            f->name() == "password") {
            r->SetString(&m, f, "***");
        } else if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            if (f->is_repeated()) {
                for (int i = 0; i < r->FieldSize(m, f); ++i) {
                    maskPasswords(*r->MutableRepeatedMessage(&m, f, i));
                }
            } else {
                maskPasswords(*r->MutableMessage(&m, f));
            }
        }
    }
    (void)d;
}

std::string requestText(const Message& request, bool showPasswords)
{
    std::unique_ptr<Message> copy(request.New());
    copy->CopyFrom(request);
    if (!showPasswords) {
        maskPasswords(*copy);
    }
    return "{" + copy->ShortDebugString() + "}";
}

bool sendAll(int fd, const std::string& bytes)
{
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = send(fd, p, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

const char* statusName(int64_t status)
{
    if (status >= INT32_MIN && status <= INT32_MAX &&
        RpcStatus_Status_IsValid(static_cast<int>(status))) {
        return RpcStatus_Status_Name(static_cast<RpcStatus_Status>(status)).c_str();
    }
    return nullptr;
}

// ---- one connection ----

// Holds a connection without a word until the peer closes it (or the
// connection fails); whatever the peer still sends is read and dropped.
void waitForPeerToLeave(int fd)
{
    char buf[256];
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        const ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            return;
        }
    }
}

struct Server {
    Settings settings;
    standin::Service service;
    standin::RuleBook rules;

    explicit Server(const Settings& s)
        : settings(s), service(s.account), rules(s.rulesPath) {}

    void serve(int fd, bool tcp);
};

void Server::serve(int fd, bool tcp)
{
    struct timeval tv;
    tv.tv_sec = settings.ioTimeoutMs / 1000;
    tv.tv_usec = (settings.ioTimeoutMs % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));

    if (tcp) {
        unsigned char hello = 0;
        ssize_t n;
        do {
            n = recv(fd, &hello, 1, 0);
        } while (n < 0 && errno == EINTR);
        if (n != 1 || hello != 0x01) {
            g_journal.line(n == 1 ? "bad tcp connection without the handshake byte 0x01"
                                  : "bad tcp connection closed before the handshake byte");
            close(fd);
            return;
        }
    }

    std::string method;
    std::unique_ptr<Message> request;
    {
        FileProtoChannel channel(fd, false, false);
        RpcRequestHeader header;
        if (!channel.extractMessage(header)) {
            g_journal.line(channel.inputStreamError() ? "bad connection: read error or silence "
                                                        "before a complete request header"
                                                      : "bad connection: no readable request header");
            close(fd);
            return;
        }
        method = header.methodname();
        request = standin::Service::newRequest(method);
        // A method that is not served here still has its request read, so
        // that the peer sees the answer rather than a reset connection.
        if (!request) {
            request.reset(new hsd::NoParamRequest);
        }
        if (!channel.extractMessage(*request)) {
            g_journal.line("bad " + quote(method) + ": no readable request after the header");
            close(fd);
            return;
        }
    }

    std::vector<std::string> ruleErrors;
    std::optional<standin::Rule> rule = rules.take(method, &ruleErrors);
    for (const std::string& e : ruleErrors) {
        g_journal.line("rules " + e);
    }
    const standin::Rule* r = rule ? &*rule : nullptr;
    const std::string reqText = requestText(*request, settings.journalPasswords);

    std::unique_ptr<Message> response = standin::Service::newResponse(method);
    const bool served = response != nullptr;
    if (!response) {
        response.reset(new hsd::NoParamResponse);
    }

    // Decide the status; the method runs only when it will be answered.
    std::optional<int64_t> status = 0;
    std::optional<int32_t> appStatus;
    std::optional<std::string> detail;
    if (r && r->detail) detail = r->detail;
    bool ran = false;
    const bool silent =
        r && (r->action == standin::Action::Close || r->action == standin::Action::Hang);
    if (silent) {
        // nothing runs, nothing is answered
    } else if (r && r->status && *r->status != 0) {
        status = r->status;
        appStatus = r->appStatus;
    } else if (r && r->appStatus && *r->appStatus < 0) {
        appStatus = r->appStatus;
    } else if (!served && !(r && (r->appStatus || r->status))) {
        status = RpcStatus::UNKNOWN_METHOD;
        if (!detail) detail = "Unknown method: " + method;
    } else {
        appStatus = service.handle(method, *request, *response, r);
        ran = served;
        if (r && r->appStatus) appStatus = r->appStatus;
    }

    std::string result;
    std::string reply;
    if (!silent) {
        const char* name = statusName(*status);
        result = name ? name : "status=" + std::to_string(*status);
        if (appStatus) result += " appStatus=" + std::to_string(*appStatus);
        if (detail) result += " detail=" + quote(*detail);

        const bool withResponse = *status == 0 && (!appStatus || *appStatus >= 0);
        std::string statusBytes = encodeStatus(status, appStatus, detail);
        std::string responseBytes;
        if (withResponse) {
            response->SerializePartialToString(&responseBytes);
        }
        const standin::Action action = r ? r->action : standin::Action::None;
        if (action == standin::Action::MissingField) {
            if (withResponse) {
                if (dropRequiredField(*response, 0)) {
                    responseBytes.clear();
                    response->SerializePartialToString(&responseBytes);
                    result += " action=missing-field";
                } else {
                    result += " action=missing-field(none in this response)";
                }
            } else {
                statusBytes = encodeStatus(std::nullopt, appStatus, detail);
                result += " action=missing-field(status)";
            }
        }
        reply = frame(statusBytes);
        if (withResponse && action != standin::Action::CloseAfterStatus) {
            reply += frame(responseBytes);
        }
        if (action == standin::Action::CloseAfterStatus) {
            result += " action=close-after-status";
        } else if (action == standin::Action::Truncate) {
            // Cut the last frame in half; an empty one claims bytes that
            // never come.
            const std::string& last = withResponse ? responseBytes : statusBytes;
            const size_t keep = reply.size() - last.size() + last.size() / 2;
            if (last.empty()) {
                reply.pop_back();
                reply += varint(8);
            } else {
                reply.resize(keep);
            }
            result += " action=truncate";
        }
        if (withResponse && ran) {
            result += " response={" + response->ShortDebugString() + "}";
        }
    } else {
        result = r->action == standin::Action::Hang ? "action=hang" : "action=close";
    }
    if (r && r->delayMs > 0) {
        result += " delay=" + std::to_string(r->delayMs) + "ms";
    }
    if (r) {
        result += " rule=" + quote(r->text);
    }
    g_journal.line("call " + method + " " + reqText + " => " + result + " | " + service.describe());

    if (r && r->delayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(r->delayMs));
    }
    if (r && r->action == standin::Action::Hang) {
        waitForPeerToLeave(fd);
        g_journal.line("hang " + method + " ended: the peer closed the connection");
        close(fd);
        return;
    }
    if (!reply.empty() && !sendAll(fd, reply)) {
        g_journal.line("bad " + quote(method) + ": the peer went away before the reply was sent");
    }
    close(fd);
}

// ---- listening ----

int openTcp(int port, int* boundPort)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof(addr);
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<struct sockaddr*>(&addr), &len) != 0) {
        close(fd);
        return -1;
    }
    *boundPort = ntohs(addr.sin_port);
    return fd;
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

    Server server(settings);
    const int delayMs = std::max(settings.startDelayMs, server.rules.listenDelayMs());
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
    int tcpFd = -1;
    int tcpPort = -1;
    if (settings.tcpPort) {
        tcpFd = openTcp(*settings.tcpPort, &tcpPort);
        if (tcpFd < 0) {
            g_journal.line("stop error=cannot listen on 127.0.0.1:" +
                           std::to_string(*settings.tcpPort) + ": " + strerror(errno));
            VPLNamedSocket_Close(&named);
            unlink(socketPath.c_str());
            return 1;
        }
    }
    g_journal.line("listen socket=" + quote(socketPath) +
                   (tcpFd >= 0 ? " tcp=127.0.0.1:" + std::to_string(tcpPort) : ""));
    if (!settings.readyFile.empty() && !writeReadyFile(settings.readyFile, socketPath, tcpPort)) {
        g_journal.line("bad ready file " + quote(settings.readyFile) + ": " + strerror(errno));
    }

    while (!g_stopSignal) {
        struct pollfd fds[3] = {
            {VPLNamedSocket_GetFd(&named), POLLIN, 0},
            {g_wakePipe[0], POLLIN, 0},
            {tcpFd, POLLIN, 0},
        };
        int n = poll(fds, tcpFd >= 0 ? 3 : 2, -1);
        if (n < 0) {
            continue;  // EINTR: the loop condition looks at the signal
        }
        if (fds[0].revents & POLLIN) {
            VPLNamedSocketClient_t client;
            if (VPLNamedSocket_Accept(&named, &client) == 0) {
                const int fd = VPLNamedSocketClient_GetFd(&client);
                std::thread([&server, fd] { server.serve(fd, false); }).detach();
            }
        }
        if (tcpFd >= 0 && (fds[2].revents & POLLIN)) {
            int fd = accept4(tcpFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                std::thread([&server, fd] { server.serve(fd, true); }).detach();
            }
        }
    }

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
