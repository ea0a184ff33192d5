// zuFiles, the unchanged CGI program, run as the web server runs it
// (REQUEST_METHOD and CONTENT_LENGTH in the environment, the body on
// standard input) in private namespaces against the daemon stand-in, whose
// journal of calls is the oracle for what the program sent.
//
// Each session: a script run by the program-test harness
// (tools/test_support/program_test.sh) in the isolated runner, with its own
// /tmp (so the daemon's socket is private) and host name; inside, the
// stand-in starts, then the session's requests run one after the other,
// each with its own stand-in rules; a request may also go on in the
// background while the next ones start.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/files.h"
#include "zuFiles_settings.h"

namespace {

// The header of every answer: the content type first, then the lines that
// keep the answer out of other sites' frames and out of caches, and keep its
// links from telling other sites the NAS's address.
const char kHeader[] =
    "Content-type: text/html\n"
    "Content-Security-Policy: frame-ancestors 'self'\n"
    "X-Frame-Options: SAMEORIGIN\n"
    "Cache-Control: no-store\n"
    "Referrer-Policy: same-origin\n"
    "\n";
// The header of a page request whose account lookup the daemon did not
// answer.
const std::string kUnavailableHeader = std::string("Status: 503 Service Unavailable\n") + kHeader;
const std::string kSignedOut =
    "<script>document.location.href=\"/zuFiles/index.html?ret=signout\";</script>";
const std::string kIncomplete =
    "<script>document.location.href=\"/zuFiles/index.html?ret=301\";</script>";
// A form whose turn did not come in time: nothing was done.
const std::string kBusy =
    "<script>document.location.href=\"/zuFiles/index.html?ret=409\";</script>";
// A page request that came while earlier forms ran, which did not end in
// its time: the NAS is still busy (sent as 503).
const std::string kPageBusy =
    "<script>document.location.href=\"/zuFiles/index.html?ret=503\";</script>";
// Where the actions keep their turns (inside the session's own /tmp).
const char kTurns[] = "/tmp/zuFiles.turns";
std::string failed(int code)
{
    return "<script>document.location.href=\"/zuFiles/index.html?ret=" + std::to_string(code) +
           "\";</script>";
}

// The stand-in's account.
const char kUser[] = "owner";
const char kPassword[] = "s3cret";
const char kUserId[] = "1234567890123";
const char kHost[] = "test-nas";
const int kBadPassword = -14101;  // the stand-in's answer to a wrong password

const std::string kSignInBody = std::string("userName=") + kUser + "&password=" + kPassword;

const std::string kLinkRequest = std::string("{user_id: ") + kUserId + " device_name: \"" + kHost +
                                 "\" is_tovin_device: true device_has_camera: false "
                                 "device_class: \"IoTStorage\" os_version: \"Embedded Linux\"}";
const std::string kEnableRequest =
    std::string("{user_id: ") + kUserId +
    " configure_tandrel_sync { enable_sync_feature: true set_sync_feature_path: "
    "\"/shares/Public/raZuv\" is_archive_storage: true }}";

std::string userId(const std::string& field)
{
    return "{" + field + ": " + kUserId + "}";
}

struct Request {
    std::optional<std::string> method = std::string("POST");
    // Absent: the body's size.
    std::optional<std::string> contentLength;
    bool noContentLength = false;
    std::string body;
    std::string rules;
    // Standard output is a pipe whose reader has gone (the browser left).
    bool readerGone = false;
    // Not empty: run the test build that searches every block it frees for
    // this text and reports each find on standard error.
    std::string freedMemorySecret;
    // Set: the program is killed when it has not ended after this many
    // seconds, and the request's duration is measured.
    std::optional<int> killAfterSec;
    // The daemon has stopped accepting: it is stopped (SIGSTOP) and its
    // listening queue full, as after many callers gave up on it. It goes on
    // once the request has ended.
    bool daemonStopped = false;
    // More of the environment that the web server hands over, such as the
    // browser's request headers ("HTTP_ORIGIN=http://nas").
    std::vector<std::string> env;
    // Standard input stays open and sends nothing: a program that reads it
    // waits until it is killed (with killAfterSec).
    bool bodyNeverComes = false;
    // Not empty: a shell condition that must hold before the request starts
    // (tried for up to 20 s), such as a call of an earlier request in the
    // journal.
    std::string startWhen;
    // Shell commands run just before the request starts; $(cat pid.N) is
    // the process of the background request N.
    std::string before;
    // Goes on in the background: the next request starts at once. The
    // session waits for it before it ends.
    bool background = false;
    // The test kills the program: its exit status is not checked.
    bool killed = false;
    // The program may write to standard error (the test checks it).
    bool errExpected = false;
};

Request post(const std::string& body, const std::string& rules = "")
{
    Request r;
    r.body = body;
    r.rules = rules;
    return r;
}

Request get(const std::string& rules = "")
{
    Request r;
    r.method = std::string("GET");
    r.rules = rules;
    return r;
}

struct Call {
    std::string method;
    std::string request;  // the request's text, "{...}"
    std::string result;   // "OK appStatus=0 ...", up to the state
    std::string state;    // the stand-in's state after the call
    long long ms = 0;     // journal time, milliseconds
};

struct Answer {
    std::string out;
    std::string err;
    int rc = -1;
    std::vector<Call> calls;  // the calls this request made
    long long ms = -1;        // how long the program ran (with killAfterSec)
};

struct Session {
    bool daemon = true;
    std::string userName = kUser;
    std::string userIdText = kUserId;
    bool signedIn = false;  // sign the account in before the requests
    // Shell commands run before the requests, and after them (once the
    // background ones have ended too), in the session's folder.
    std::string setup;
    std::string after;
    std::vector<Request> requests;
};

std::string shellQuote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

using testsupport::readFile;
using testsupport::writeFile;

long long journalMs(const std::string& stamp)
{
    struct tm tm = {};
    int ms = 0;
    if (sscanf(stamp.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
               &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &ms) != 7) {
        return -1;
    }
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<long long>(timegm(&tm)) * 1000 + ms;
}

std::optional<Call> parseCall(const std::string& line)
{
    const size_t sp = line.find(' ');
    if (sp == std::string::npos || line.compare(sp + 1, 5, "call ") != 0) {
        return std::nullopt;
    }
    Call c;
    c.ms = journalMs(line.substr(0, sp));
    const size_t m = sp + 6;
    const size_t brace = line.find(" {", m);
    const size_t arrow = line.find("} => ", brace);
    const size_t bar = line.rfind(" | ");
    if (brace == std::string::npos || arrow == std::string::npos || bar == std::string::npos) {
        return std::nullopt;
    }
    c.method = line.substr(m, brace - m);
    c.request = line.substr(brace + 1, arrow + 1 - (brace + 1));
    c.result = line.substr(arrow + 5, bar - (arrow + 5));
    c.state = line.substr(bar + 3);
    return c;
}

class ZuFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(tmp_.path().empty());
        dir_ = tmp_.path();
    }

    void TearDown() override
    {
        // A failed session's files stay for a look.
        if (HasFailure()) {
            tmp_.keep();
        }
    }

    // Runs a session; GTEST_SKIPs (through skipped_) when the harness
    // cannot run the programs here (no namespaces, or no emulator for their
    // architecture).
    std::vector<Answer> run(const Session& session)
    {
        const std::string in = "/mnt/t";
        std::ostringstream script;
        script << "set -u\n. " << shellQuote(PROGRAM_TEST) << "\ncd " << in
               << "\nrm -f ready journal rules\n"
               // The system's python, not a version manager's slow shim.
               << "py=python3; [ ! -x /usr/bin/python3 ] || py=/usr/bin/python3\n";
        if (session.daemon) {
            script << "HSD_STANDIN_USER_NAME=" << shellQuote(session.userName)
                   << " HSD_STANDIN_PASSWORD=" << shellQuote(kPassword)
                   << " HSD_STANDIN_USER_ID=" << shellQuote(session.userIdText)
                   << " HSD_STANDIN_BAD_PASSWORD_STATUS=" << kBadPassword
                   << " HSD_STANDIN_JOURNAL_PASSWORDS=1"
                   << " HSD_STANDIN_JOURNAL=" << in << "/journal"
                   << " HSD_STANDIN_RULES=" << in << "/rules"
                   << " pt_start_standin " << in << "/ready 2>" << in << "/standin.err\n";
            if (session.signedIn) {
                script << shellQuote(ZUFILES_TEST_LOGIN) << " " << shellQuote(session.userName)
                       << " " << shellQuote(kPassword) << " || exit 91\n";
            }
        }
        script << "touch journal\n" << session.setup << "\n";
        for (size_t i = 0; i < session.requests.size(); ++i) {
            const Request& r = session.requests[i];
            const std::string n = std::to_string(i);
            writeFile(dir_ + "/body." + n, r.body);
            writeFile(dir_ + "/rules." + n, r.rules);
            if (!r.startWhen.empty()) {
                script << "for ((w = 0; w < 2000; w++)); do " << r.startWhen
                       << " && break; sleep 0.01; done\n"
                       << "[ $w -lt 2000 ] || { echo 'request " << n << " did not start: '"
                       << shellQuote(r.startWhen) << "; exit 93; }\n";
            }
            script << r.before << "\n";
            script << "cp rules." << n << " rules\n"
                   << "wc -l < journal > mark." << n << "\n";
            if (r.background) {
                script << "(\n";
            }
            if (r.readerGone) {
                // Descriptor 8: the write end of a pipe without a reader.
                script << "mkfifo gone." << n << "; exec 7<>gone." << n << " 8>gone." << n
                       << " 7<&-; rm gone." << n << "\n";
            }
            if (r.bodyNeverComes) {
                script << "mkfifo never." << n << "\n";
            }
            if (r.daemonStopped) {
                script << "kill -STOP $PT_STANDIN_PID\n"
                       << "$py " << shellQuote(FILL_SOCKET_QUEUE)
                       << " \"$(sed -n 's/^socket //p' ready)\" > fill." << n << " || exit 92\n";
            }
            if (r.killAfterSec) {
                // The time since boot: it goes on evenly when the clock of
                // the day is set.
                script << "cut -d' ' -f1 /proc/uptime > start." << n << "\ntimeout -s KILL "
                       << *r.killAfterSec << " ";
            }
            // The web server leaves the broken-pipe signal at its default.
            script << "env -i --default-signal=PIPE";
            for (const char* pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
                if (const char* v = getenv(pass)) {
                    script << " " << pass << "=" << shellQuote(v);
                }
            }
            if (r.method) {
                script << " REQUEST_METHOD=" << shellQuote(*r.method);
            }
            for (const std::string& e : r.env) {
                script << " " << shellQuote(e);
            }
            if (!r.noContentLength) {
                script << " CONTENT_LENGTH="
                       << shellQuote(r.contentLength ? *r.contentLength
                                                     : std::to_string(r.body.size()));
            }
            if (!r.freedMemorySecret.empty()) {
                script << " ZUFILES_TEST_SECRET=" << shellQuote(r.freedMemorySecret) << " "
                       << shellQuote(ZUFILES_SCAN_PROGRAM);
            } else {
                script << " " << shellQuote(ZUFILES_PROGRAM);
            }
            if (r.bodyNeverComes) {
                // Descriptor 6 holds the FIFO's write end: no end of input.
                script << " 6<>never." << n << " < never." << n;
            } else {
                script << " < body." << n;
            }
            if (r.readerGone) {
                script << " >&8 8>&-";
            } else {
                script << " > out." << n;
            }
            script << " 2> err." << n;
            if (r.background) {
                // Its own pid, for a signal from the script.
                script << " &\necho $! > pid." << n << ".tmp; mv pid." << n << ".tmp pid." << n
                       << "\nwait $!";
            }
            script << "\necho $? > rc." << n << "\n";
            if (r.killAfterSec) {
                script << "cut -d' ' -f1 /proc/uptime > end." << n << "\n";
            }
            if (r.daemonStopped) {
                script << "kill -CONT $PT_STANDIN_PID\n";
            }
            if (r.readerGone) {
                script << "exec 8>&-\n";
            }
            if (r.background) {
                script << ") &\nbackground=\"${background:-} $!\"\n";
            }
        }
        script << "[ -z \"${background:-}\" ] || wait $background\n"
               << "wc -l < journal > mark.end\n"
               << session.after << "\n";
        if (session.daemon) {
            script << "kill $PT_STANDIN_PID; wait $PT_STANDIN_PID\n";
        }
        script << "exit 0\n";
        writeFile(dir_ + "/run.sh", script.str());

        const std::string cmd = "bash " + shellQuote(PROGRAM_TEST) + " " +
                                shellQuote(HSD_STANDIN_PROGRAM) + " --hostname " + kHost +
                                " --bind " + shellQuote(dir_ + "=" + in) + " -- bash " + in +
                                "/run.sh > " + shellQuote(dir_ + "/runner.out") + " 2>&1";
        const int rc = system(cmd.c_str());
        std::vector<Answer> answers;
        if (WIFEXITED(rc) && WEXITSTATUS(rc) == 77) {
            skipped_ = readFile(dir_ + "/runner.out");
            return answers;
        }
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0)
            << "runner: " << rc << "\n"
            << readFile(dir_ + "/runner.out") << readFile(dir_ + "/standin.err");

        // "TIME call METHOD {REQUEST} => RESULT | STATE" lines, among others.
        const std::vector<std::string> journal = testsupport::splitLines(
            readFile(dir_ + "/journal"));
        for (size_t i = 0; i < session.requests.size(); ++i) {
            const std::string n = std::to_string(i);
            const Request& r = session.requests[i];
            Answer a;
            a.out = readFile(dir_ + "/out." + n);
            a.err = readFile(dir_ + "/err." + n);
            a.rc = atoi(readFile(dir_ + "/rc." + n).c_str());
            if (r.killAfterSec) {
                a.ms = std::llround((atof(readFile(dir_ + "/end." + n).c_str()) -
                                     atof(readFile(dir_ + "/start." + n).c_str())) *
                                    1000);
            }
            const size_t from = atoi(readFile(dir_ + "/mark." + n).c_str());
            const size_t to = atoi(readFile(dir_ + "/mark." +
                                            (i + 1 < session.requests.size() ? std::to_string(i + 1)
                                                                             : std::string("end")))
                                       .c_str());
            for (size_t l = from; l < to && l < journal.size(); ++l) {
                if (std::optional<Call> c = parseCall(journal[l])) {
                    a.calls.push_back(*c);
                }
            }
            // The program always exits 0 and says nothing on standard error
            // (a sanitizer report would land there).
            if (!r.killed) {
                EXPECT_EQ(a.rc, 0) << "request " << i << " exit status; stderr:\n" << a.err;
            }
            if (!r.errExpected && !r.killed) {
                EXPECT_EQ(a.err, "") << "request " << i << " wrote to standard error";
            }
            answers.push_back(a);
        }
        journal_ = journal;
        journalFrom_ = session.requests.empty() ? 0 : atoi(readFile(dir_ + "/mark.0").c_str());
        return answers;
    }

    Answer runOne(const Session& session)
    {
        std::vector<Answer> a = run(session);
        return a.empty() ? Answer() : a[0];
    }

    // Every call of the session's requests, in the journal's order (the
    // calls of requests that ran side by side are not told apart).
    std::vector<Call> allCalls() const
    {
        std::vector<Call> calls;
        for (size_t l = journalFrom_; l < journal_.size(); ++l) {
            if (std::optional<Call> c = parseCall(journal_[l])) {
                calls.push_back(*c);
            }
        }
        return calls;
    }

    // The methods of the session's calls before and after a line that the
    // test wrote into the journal.
    std::pair<std::vector<std::string>, std::vector<std::string>> callsAround(
        const std::string& line) const
    {
        std::pair<std::vector<std::string>, std::vector<std::string>> m;
        bool after = false;
        for (size_t l = journalFrom_; l < journal_.size(); ++l) {
            if (journal_[l] == line) {
                after = true;
            } else if (std::optional<Call> c = parseCall(journal_[l])) {
                (after ? m.second : m.first).push_back(c->method);
            }
        }
        return m;
    }

    std::string journalText() const
    {
        std::string s;
        for (const std::string& l : journal_) {
            s += l + "\n";
        }
        return s;
    }

    testsupport::TempDir tmp_{"zuFiles_test"};
    std::string dir_;
    std::optional<std::string> skipped_;  // the harness's reason
    std::vector<std::string> journal_;
    size_t journalFrom_ = 0;  // the first line of the session's requests
};

#define SKIP_WITHOUT_NAMESPACES() \
    do { \
        if (skipped_) { \
            GTEST_SKIP() << *skipped_; \
        } \
    } while (0)

std::vector<std::string> methods(const Answer& a)
{
    std::vector<std::string> m;
    for (const Call& c : a.calls) {
        m.push_back(c.method);
    }
    return m;
}

using Methods = std::vector<std::string>;

// The signed-in page as printed: one line after the header, the account
// name escaped in the account link, the scripts after the document.
void expectPage(const std::string& out, const std::string& escapedName,
                const std::string& before = "")
{
    const std::string head = kHeader + before +
                             "<!DOCTYPE html><html><head><title>Tovin KLEM Apps</title>";
    ASSERT_EQ(out.compare(0, head.size(), head), 0) << out;
    EXPECT_EQ(out.find('\n', strlen(kHeader)), std::string::npos) << "the page is one line";
    EXPECT_NE(out.find("<a href=\"#\" id=\"account\">" + escapedName + "</a>"), std::string::npos)
        << out;
    EXPECT_NE(out.find(std::string("<a id=\"download\" href=\"") + ZUFILES_SERVICE_SITE +
                       "/ops/downloads\" target=\"_blank\">Download</a>"),
              std::string::npos);
    EXPECT_NE(out.find("<input type='hidden' name='signout' value='true'/>"), std::string::npos);
    const std::string tail = "</body></html><script>var currentLanguage = \"\";";
    EXPECT_NE(out.find(tail), std::string::npos);
    const std::string end =
        "$(\"#terms\").text(TermsOfServices);}</script>"
        "<script src=/zuFiles/js/scripts.js></script>";
    ASSERT_GE(out.size(), end.size());
    EXPECT_EQ(out.substr(out.size() - end.size()), end);
}

// ---- decoding ----

TEST_F(ZuFilesTest, FormDecodingReachesTheDaemonAsTyped)
{
    // The sign-in fails (wrong password), so each row is one Login call
    // showing the decoded user name and password.
    struct Row {
        const char* body;
        const char* user;
        const char* password;
    } rows[] = {
        {"userName=a+b&password=c%2Bd", "a b", "c+d"},
        {"userName=x%26y%3Dz&password=p%3D%26q", "x&y=z", "p=&q"},
        {"&&userName=u&&&password=p&", "u", "p"},
        {"userName=100%&password=%zz%4g%4", "100%", "%zz%4g%4"},
        {"userName=%6a%6A%41&password=%2b+", "jjA", "+ "},
        {"userName=u=v&password==p", "u=v", "=p"},
        {"user%4Eame=u&password=p&userName=x&password=y", "u", "p"},
        {"userName=u&ignored", "u", nullptr},  // no value: not sent (below)
    };
    Session s;
    for (const Row& r : rows) {
        s.requests.push_back(post(r.body));
    }
    const std::vector<Answer> a = run(s);
    SKIP_WITHOUT_NAMESPACES();
    ASSERT_EQ(a.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].body);
        if (rows[i].password == nullptr) {
            EXPECT_EQ(a[i].out, kHeader + kIncomplete);
            EXPECT_TRUE(a[i].calls.empty());
            continue;
        }
        EXPECT_EQ(a[i].out, kHeader + failed(kBadPassword));
        ASSERT_EQ(methods(a[i]), Methods{"Login"});
        EXPECT_EQ(a[i].calls[0].request, std::string("{user_name: \"") + rows[i].user +
                                             "\" password: \"" + rows[i].password + "\"}");
    }
}

TEST_F(ZuFilesTest, IncompleteSignInFormSendsNothing)
{
    // clang-format off
    const char* bodies[] = {
        "userName=&password=p", "userName=u&password=", "userName=u", "userName",
        "userName=u&password", "password=p&userName=u", "userName=%00&password=p",
    };
    // clang-format on
    Session s;
    for (const char* b : bodies) {
        s.requests.push_back(post(b));
    }
    const std::vector<Answer> a = run(s);
    SKIP_WITHOUT_NAMESPACES();
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(bodies[i]);
        // "password=..." first is no action at all: header only.
        const std::string want = i == 5 ? std::string(kHeader) : kHeader + kIncomplete;
        EXPECT_EQ(a[i].out, want);
        EXPECT_TRUE(a[i].calls.empty()) << journalText();
    }
}

// ---- sign-in ----

TEST_F(ZuFilesTest, SignInRunsTheWholeSequenceWithItsPauses)
{
    // A name that needs escaping on the page, typed URL-encoded.
    Session s;
    s.userName = "o'neil&<co>";
    Request r = post("userName=o%27neil%26%3Cco%3E&password=" + std::string(kPassword));
    s.requests.push_back(r);
    const Answer a = runOne(s);
    SKIP_WITHOUT_NAMESPACES();

    expectPage(a.out, "o&#39;neil&amp;&lt;co&gt;");
    ASSERT_EQ(methods(a),
              (Methods{"Login", "LinkDevice", "RegisterStorageNode", "UpdateStorageNode",
                       "GetSyncState", "GetSystemState", "UpdateSyncSettings"}))
        << journalText();
    EXPECT_EQ(a.calls[0].request,
              std::string("{user_name: \"o\\'neil&<co>\" password: \"") + kPassword + "\"}");
    EXPECT_EQ(a.calls[1].request, kLinkRequest);
    EXPECT_EQ(a.calls[2].request, userId("user_id"));
    EXPECT_EQ(a.calls[3].request,
              std::string("{user_id: ") + kUserId + " feature_remote_file_access_enabled: true}");
    EXPECT_EQ(a.calls[4].request, "{get_tandrel_sync_settings: true}");
    EXPECT_EQ(a.calls[5].request, "{get_players: true}");
    EXPECT_EQ(a.calls[6].request, kEnableRequest);

    const long long pause1 = a.calls[2].ms - a.calls[1].ms;
    const long long pause2 = a.calls[3].ms - a.calls[2].ms;
    EXPECT_GE(pause1, 990) << "1 s between LinkDevice and RegisterStorageNode";
    EXPECT_GE(pause2, 1990) << "2 s between RegisterStorageNode and UpdateStorageNode";
    EXPECT_EQ(a.out.find(kPassword), std::string::npos);
}

TEST_F(ZuFilesTest, PasswordIsNotLeftInFreedMemory)
{
    // A whole sign-in, and a Login refused for a long password (one that
    // does not fit in a string object itself). run() expects nothing on
    // standard error, where the test build reports a freed block that still
    // holds the password.
    const std::string longPassword = "a-password-too-long-for-a-short-string";
    Session s;
    Request signIn = post(kSignInBody);
    signIn.freedMemorySecret = kPassword;
    Request refused = post(std::string("userName=") + kUser + "&password=" + longPassword);
    refused.freedMemorySecret = longPassword;
    s.requests = {signIn, refused};
    const std::vector<Answer> a = run(s);
    SKIP_WITHOUT_NAMESPACES();
    ASSERT_EQ(a.size(), 2u);
    expectPage(a[0].out, kUser);
    EXPECT_EQ(methods(a[0]).size(), 7u) << journalText();
    EXPECT_EQ(a[1].out, kHeader + failed(kBadPassword));
    EXPECT_EQ(methods(a[1]), Methods{"Login"});
}

struct FailureRow {
    const char* name;
    bool daemon;
    const char* rules;
    int answer;  // 0: the page
    Methods calls;
};

void PrintTo(const FailureRow& row, std::ostream* os)
{
    *os << row.name;
}

class SignInFailure : public ZuFilesTest, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(SignInFailure, UndoesWhatWasDoneAndAnswersTheCode)
{
    const FailureRow& row = GetParam();
    Session s;
    s.daemon = row.daemon;
    s.requests.push_back(post(kSignInBody, row.rules));
    const Answer a = runOne(s);
    SKIP_WITHOUT_NAMESPACES();

    if (row.answer == 0) {
        expectPage(a.out, kUser);
    } else {
        EXPECT_EQ(a.out, kHeader + failed(row.answer));
    }
    EXPECT_EQ(methods(a), row.calls) << journalText();
    // Every undo step names the account that Login gave.
    for (const Call& c : a.calls) {
        if (c.method == "Logout") {
            EXPECT_EQ(c.request, userId("local_user_id"));
        } else if (c.method == "UnlinkDevice") {
            EXPECT_EQ(c.request, userId("user_id"));
        }
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, SignInFailure,
    ::testing::Values(
        FailureRow{"LoginFails", true, "Login appStatus=-14101", -14101, {"Login"}},
        FailureRow{"LinkDeviceFails", true, "LinkDevice appStatus=-14200\nLogout appStatus=-3",
                   -14200, {"Login", "LinkDevice", "Logout"}},
        FailureRow{"RegisterAlreadyDone", true, "RegisterStorageNode appStatus=-9097", 0,
                   {"Login", "LinkDevice", "RegisterStorageNode", "UpdateStorageNode",
                    "GetSyncState", "GetSystemState", "UpdateSyncSettings"}},
        FailureRow{"RegisterFails", true, "RegisterStorageNode appStatus=-14300", -14300,
                   {"Login", "LinkDevice", "RegisterStorageNode", "UnlinkDevice", "Logout"}},
        FailureRow{"UpdateStorageNodeFails", true, "UpdateStorageNode appStatus=-14400", -14400,
                   {"Login", "LinkDevice", "RegisterStorageNode", "UpdateStorageNode"}},
        FailureRow{"NoDaemon", false, "", -9055, {}},
        FailureRow{"UnknownMethod", true, "Login status=UNKNOWN_METHOD", -14090, {"Login"}}),
    [](const ::testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.name); });
// clang-format on

struct SyncRow {
    const char* name;
    const char* rules;
    bool enableSent;
};

void PrintTo(const SyncRow& row, std::ostream* os)
{
    *os << row.name;
}

class SyncFolderAfterSignIn : public ZuFilesTest, public ::testing::WithParamInterface<SyncRow> {};

TEST_P(SyncFolderAfterSignIn, LastEntryDecides)
{
    Session s;
    s.requests.push_back(post(kSignInBody, GetParam().rules));
    const Answer a = runOne(s);
    SKIP_WITHOUT_NAMESPACES();
    expectPage(a.out, kUser);
    Methods want = {"Login", "LinkDevice", "RegisterStorageNode", "UpdateStorageNode",
                    "GetSyncState"};
    if (GetParam().enableSent) {
        want.push_back("GetSystemState");
        want.push_back("UpdateSyncSettings");
    }
    ASSERT_EQ(methods(a), want) << journalText();
    if (GetParam().enableSent) {
        EXPECT_EQ(a.calls.back().request, kEnableRequest);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SyncFolderAfterSignIn,
    ::testing::Values(SyncRow{"OnThenOff", "GetSyncState tandrel=on,off", true},
                      SyncRow{"OffThenOn", "GetSyncState tandrel=off,on", false},
                      SyncRow{"NoEntries", "GetSyncState tandrel=none", true}),
    [](const ::testing::TestParamInfo<SyncRow>& info) { return std::string(info.param.name); });

// ---- page requests ----

TEST_F(ZuFilesTest, PageRequestShowsTheDaemonsAccountAsText)
{
    Session s;
    s.userName = "<script>alert(\"x\")</script>&'";
    s.signedIn = true;
    s.requests.push_back(get());
    const Answer a = runOne(s);
    SKIP_WITHOUT_NAMESPACES();
    expectPage(a.out, "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;&#39;");
    EXPECT_EQ(a.out.find("<script>alert"), std::string::npos);
    EXPECT_EQ(methods(a), Methods{"GetSystemState"});
    EXPECT_EQ(a.calls[0].request, "{get_players: true}");
}

// Without an account the browser goes back to the start page. When the
// daemon answered that nobody is signed in (no player listed, or one
// without a name), that is all; when it did not answer the lookup (the
// call failed, or no daemon runs), nothing is known of the account, and the
// same answer comes as "503 Service Unavailable", so that a page that asks
// for it can tell the two apart.
TEST_F(ZuFilesTest, PageRequestWithoutAnAccountSendsTheBrowserBack)
{
    const std::string nobody = kHeader + kSignedOut;
    const std::string noAnswer = kUnavailableHeader + kSignedOut;
    Session s;
    s.requests = {get(),
                  get("GetSystemState players=empty"),
                  get("GetSystemState players=absent"),
                  get("GetSystemState appStatus=-1"),
                  get("GetSystemState status=UNKNOWN_METHOD"),
                  get("GetSystemState action=close")};
    const std::vector<Answer> a = run(s);
    SKIP_WITHOUT_NAMESPACES();
    const std::string expected[] = {nobody, nobody, nobody, noAnswer, noAnswer, noAnswer};
    ASSERT_EQ(a.size(), 6u);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].out, expected[i]) << "request " << i;
        EXPECT_EQ(methods(a[i]), Methods{"GetSystemState"}) << "request " << i;
    }

    Session empty;
    empty.userName = "";
    empty.signedIn = true;
    empty.requests = {get()};
    EXPECT_EQ(runOne(empty).out, nobody);

    Session none;
    none.daemon = false;
    none.requests = {get()};
    EXPECT_EQ(runOne(none).out, noAnswer);
}

TEST_F(ZuFilesTest, OtherMethodsGetTheHeaderOnly)
{
    Session s;
    s.signedIn = true;
    Request lower = get();
    lower.method = std::string("get");
    Request head = get();
    head.method = std::string("HEAD");
    Request none = post(kSignInBody);
    none.method.reset();
    Request unknown = post("something=else&x=y");
    Request empty = post("");
    s.requests = {lower, head, none, unknown, empty};
    const std::vector<Answer> a = run(s);
    SKIP_WITHOUT_NAMESPACES();
    for (const Answer& x : a) {
        EXPECT_EQ(x.out, kHeader);
        EXPECT_TRUE(x.calls.empty());
    }
}

// ---- a daemon that holds the request ----

struct BoundRow {
    const char* name;
    bool signedIn;
    Request request;
    // The whole output; nullopt: the signed-in page with the stand-in's
    // account.
    std::optional<std::string> answer;
    Methods calls;
    // Not empty: how the stand-in's state begins after the last call.
    std::string stateAfter;
};

void PrintTo(const BoundRow& row, std::ostream* os)
{
    *os << row.name;
}

Request stopped(Request r)
{
    r.daemonStopped = true;
    return r;
}

class BoundedRequest : public ZuFilesTest, public ::testing::WithParamInterface<BoundRow> {};

// However the daemon holds a request (never answering, trickling its
// answer, stalling after the first call, not accepting at all, or doing a
// step but answering it late), the request ends with its complete answer
// well within 45 s, on its failure path: a sign-in that stalled never claims
// success, and what the steps before the stalled one did is undone. A
// program still running after 90 s is killed, so that a wait without end
// fails here and not by the test's own time-out.
TEST_P(BoundedRequest, EndsWithItsAnswerWithin45Seconds)
{
    const BoundRow& row = GetParam();
    Session s;
    s.signedIn = row.signedIn;
    Request r = row.request;
    r.killAfterSec = 90;
    s.requests = {r};
    const Answer a = runOne(s);
    SKIP_WITHOUT_NAMESPACES();
    if (row.answer) {
        EXPECT_EQ(a.out, *row.answer);
    } else {
        expectPage(a.out, kUser);
    }
    EXPECT_GE(a.ms, 0);
    EXPECT_LT(a.ms, 45000);
    ASSERT_EQ(methods(a), row.calls) << journalText();
    if (!row.stateAfter.empty()) {
        EXPECT_EQ(a.calls.back().state.compare(0, row.stateAfter.size(), row.stateAfter), 0)
            << journalText();
    }
    if (row.request.daemonStopped) {
        EXPECT_EQ(readFile(dir_ + "/fill.0").compare(0, 7, "queued "), 0);
    }
}

const char kStallAfterLookup[] = "GetSystemState delay=0\n* action=hang";
// Answers after the header, as "503 Service Unavailable" or plain.
const std::string kNoAnswerSignedOut = kUnavailableHeader + kSignedOut;
std::string answered(const std::string& body)
{
    return kHeader + body;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, BoundedRequest,
    ::testing::Values(
        // A page request is sent back to the start page, as one whose
        // account is not known (503).
        BoundRow{"PageRequestHeld", true, get("* action=hang"), kNoAnswerSignedOut,
                 {"GetSystemState"}, ""},
        BoundRow{"PageRequestTrickled", true, get("GetSystemState trickle=2000"),
                 kNoAnswerSignedOut, {"GetSystemState"}, ""},
        BoundRow{"PageRequestDaemonStopped", true, stopped(get()), kNoAnswerSignedOut, {}, ""},
        BoundRow{"SignInHeld", false, post(kSignInBody, "* action=hang"), answered(failed(-14090)),
                 {"Login"}, ""},
        // Nothing reached the daemon: nothing to undo.
        BoundRow{"SignInDaemonStopped", false, stopped(post(kSignInBody)),
                 answered(failed(-9096)), {}, ""},
        BoundRow{"SignInStalledAfterLogin", false,
                 post(kSignInBody, "Login delay=0\n* action=hang"), answered(failed(-14090)),
                 {"Login", "LinkDevice", "Logout"}, ""},
        BoundRow{"SignInStalledFromRegister", false,
                 post(kSignInBody, "Login delay=0\nLinkDevice delay=0\n* action=hang"),
                 answered(failed(-14090)),
                 {"Login", "LinkDevice", "RegisterStorageNode", "UnlinkDevice", "Logout"}, ""},
        BoundRow{"SignOutStalledAfterLookup", true, post("signout=true", kStallAfterLookup),
                 answered(kSignedOut), {"GetSystemState", "UnlinkDevice", "Logout"}, ""},
        BoundRow{"SyncSwitchStalledAfterLookup", true,
                 post("tandrel=1&enable=1", kStallAfterLookup), std::nullopt,
                 {"GetSystemState", "GetSyncState", "UpdateSyncSettings"}, ""},
        // Steps that take effect at once but answer after 30 s: only the
        // steps before them are undone; the next page view shows the rest
        // (here, signed in; and linked while signed out).
        BoundRow{"LoginAnsweredLate", false, post(kSignInBody, "Login delay=30000"),
                 answered(failed(-14090)), {"Login"}, "signedIn=yes linked=no"},
        BoundRow{"LinkDeviceAnsweredLate", false, post(kSignInBody, "LinkDevice delay=30000"),
                 answered(failed(-14090)), {"Login", "LinkDevice", "Logout"},
                 "signedIn=no linked=yes"}),
    [](const ::testing::TestParamInfo<BoundRow>& info) { return std::string(info.param.name); });
// clang-format on

// ---- a sign-in over an earlier session ----

struct ReSignInRow {
    const char* name;
    const char* rules;
};

void PrintTo(const ReSignInRow& row, std::ostream* os)
{
    *os << row.name;
}

class ReSignIn : public ZuFilesTest, public ::testing::WithParamInterface<ReSignInRow> {};

// The account is signed in, linked and registered, with the sync folder on;
// the sign-in form is posted again (a second tab, or Back) and its Login
// fails, with an answer or without. That request must not end the session:
// nothing is signed out or unlinked, and the next page view shows the
// account as before.
TEST_P(ReSignIn, FailedLoginLeavesTheEarlierSessionAsItWas)
{
    Session s;
    Request again = post(kSignInBody, GetParam().rules);
    again.killAfterSec = 90;
    s.requests = {post(kSignInBody), again, get()};
    const std::vector<Answer> a = run(s);
    SKIP_WITHOUT_NAMESPACES();
    ASSERT_EQ(a.size(), 3u);
    expectPage(a[0].out, kUser);
    ASSERT_FALSE(a[0].calls.empty()) << journalText();
    const std::string before = a[0].calls.back().state;
    for (const char* part : {"signedIn=yes linked=yes", "storageNode=yes", "syncFolder=on"}) {
        ASSERT_NE(before.find(part), std::string::npos) << before;
    }

    EXPECT_EQ(a[1].out, kHeader + failed(-14090));
    EXPECT_LT(a[1].ms, 45000);
    ASSERT_EQ(methods(a[1]), Methods{"Login"}) << journalText();
    EXPECT_EQ(a[1].calls[0].state, before);

    expectPage(a[2].out, kUser);
    ASSERT_EQ(methods(a[2]), Methods{"GetSystemState"}) << journalText();
    EXPECT_EQ(a[2].calls[0].state, before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReSignIn,
    ::testing::Values(ReSignInRow{"LoginHeld", "Login action=hang"},
                      ReSignInRow{"LoginUnknownMethod", "Login status=UNKNOWN_METHOD"}),
    [](const ::testing::TestParamInfo<ReSignInRow>& info) { return std::string(info.param.name); });

// ---- sign-out ----

TEST_F(ZuFilesTest, SignOutAnswersThenUnlinksAndSignsOut)
{
    Session s;
    s.signedIn = true;
    s.requests = {post("signout=true"),
                  // Now nobody is signed in: only the lookup.
                  post("signout=true")};
    const std::vector<Answer> a = run(s);
    SKIP_WITHOUT_NAMESPACES();
    EXPECT_EQ(a[0].out, kHeader + kSignedOut);
    ASSERT_EQ(methods(a[0]), (Methods{"GetSystemState", "UnlinkDevice", "Logout"}));
    EXPECT_EQ(a[0].calls[1].request, userId("user_id"));
    EXPECT_EQ(a[0].calls[2].request, userId("local_user_id"));
    EXPECT_EQ(a[1].out, kHeader + kSignedOut);
    EXPECT_EQ(methods(a[1]), Methods{"GetSystemState"});
}

TEST_F(ZuFilesTest, ReaderGoneStillSignsOutAndExitsZero)
{
    // The browser has left: every write of the answer fails. The program
    // still asks the daemon to unlink and sign out, and exits 0 (run()
    // checks the status and that standard error stays empty).
    Session s;
    s.signedIn = true;
    Request page = get();
    page.readerGone = true;
    Request signOut = post("signout=true");
    signOut.readerGone = true;
    s.requests = {page, signOut};
    const std::vector<Answer> a = run(s);
    SKIP_WITHOUT_NAMESPACES();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(methods(a[0]), Methods{"GetSystemState"});
    ASSERT_EQ(methods(a[1]), (Methods{"GetSystemState", "UnlinkDevice", "Logout"}))
        << journalText();
    EXPECT_EQ(a[1].calls[1].request, userId("user_id"));
    EXPECT_EQ(a[1].calls[2].request, userId("local_user_id"));
}

TEST_F(ZuFilesTest, SignOutAnswersTheSameWhenItsStepsFail)
{
    Session s;
    s.signedIn = true;
    s.requests = {post("signout=true", "UnlinkDevice appStatus=-5\nLogout appStatus=-6")};
    const Answer a = runOne(s);
    SKIP_WITHOUT_NAMESPACES();
    EXPECT_EQ(a.out, kHeader + kSignedOut);
    EXPECT_EQ(methods(a), (Methods{"GetSystemState", "UnlinkDevice", "Logout"}));

    Session none;
    none.daemon = false;
    none.requests = {post("signout=true")};
    EXPECT_EQ(runOne(none).out, kHeader + kSignedOut);
}

// ---- sync-folder requests ----

TEST_F(ZuFilesTest, SyncFolderRequests)
{
    Session s;
    s.signedIn = true;
    s.requests = {
        post("tandrel=1&enable=1"),                             // off: switched on
        post("tandrel=1&enable=1", "GetSyncState tandrel=on"),  // on: nothing sent
        post("tandrel=1&disable=1"),                            // off, history removed
        post("tandrel=1"),                                      // no choice: no change
    };
    const std::vector<Answer> a = run(s);
    SKIP_WITHOUT_NAMESPACES();
    ASSERT_EQ(a.size(), 4u);
    for (const Answer& x : a) {
        expectPage(x.out, kUser);
    }
    ASSERT_EQ(methods(a[0]), (Methods{"GetSystemState", "GetSyncState", "UpdateSyncSettings"}));
    EXPECT_EQ(a[0].calls[2].request, kEnableRequest);
    EXPECT_EQ(methods(a[1]), (Methods{"GetSystemState", "GetSyncState"}));
    ASSERT_EQ(methods(a[2]), (Methods{"GetSystemState", "UpdateSyncSettings"}));
    EXPECT_EQ(
        a[2].calls[1].request,
        std::string("{user_id: ") + kUserId +
            " configure_tandrel_sync { enable_sync_feature: false remove_sync_history: true }}");
    EXPECT_EQ(methods(a[3]), Methods{"GetSystemState"});
}

TEST_F(ZuFilesTest, SyncFolderRequestWithoutAnAccountSendsTheBrowserBack)
{
    Session s;
    s.requests = {post("tandrel=1&enable=1"), post("tandrel=1&disable=1")};
    const std::vector<Answer> a = run(s);
    SKIP_WITHOUT_NAMESPACES();
    for (const Answer& x : a) {
        EXPECT_EQ(x.out, kHeader + kSignedOut);
        EXPECT_EQ(methods(x), Methods{"GetSystemState"});
    }
}

TEST_F(ZuFilesTest, SwitchOffFailureTextStandsBeforeThePage)
{
    Session s;
    s.userIdText = "18446744073709551615";
    s.signedIn = true;
    s.requests = {post("tandrel=1&off=1", "UpdateSyncSettings appStatus=-5"),
                  post("tandrel=1&off=1", "UpdateSyncSettings appStatus=7 tandrelErr=3")};
    const std::vector<Answer> a = run(s);
    SKIP_WITHOUT_NAMESPACES();
    expectPage(a[0].out, kUser,
               "HSDIUpdateSyncSettings:-5 trying to set_enable_sync_feature(false) for Tandrel, "
               "userId=18446744073709551615, err=0");
    expectPage(a[1].out, kUser,
               "HSDIUpdateSyncSettings:7 trying to set_enable_sync_feature(false) for Tandrel, "
               "userId=18446744073709551615, err=3");
}

// ---- one action at a time ----

// A shell condition: the journal holds a call of `method` made since
// request `n` started.
std::string calledSince(int n, const std::string& method)
{
    return "tail -n +$(( $(cat mark." + std::to_string(n) + ") + 1 )) journal | grep -q ' call " +
           method + " '";
}

// A shell condition: an action has ticket `n` (the session's first has 1).
std::string hasTicket(size_t n)
{
    return std::string("[ -e ") + kTurns + "/" + std::to_string(n) + " ]";
}

Request inBackground(Request r)
{
    r.background = true;
    return r;
}

std::vector<std::string> methods(const std::vector<Call>& calls)
{
    std::vector<std::string> m;
    for (const Call& c : calls) {
        m.push_back(c.method);
    }
    return m;
}

bool enables(const Call& c)
{
    return c.request.find("enable_sync_feature: true") != std::string::npos;
}

// The owner switches the sync folder on and stops the page while the
// daemon holds GetSyncState, then switches it off. The web server lets the
// first request go on: once its held call has run out it reads "off" and
// switches the folder on. The switch-off waits until then, so it is the one
// that stands, and still answers with the page within its 45 s.
TEST_F(ZuFilesTest, StoppedSwitchDoesNotUndoTheNextOne)
{
    const char rules[] = "GetSyncState action=hang times=1";
    Session s;
    s.signedIn = true;
    Request off = post("tandrel=1&disable=1", rules);
    off.startWhen = calledSince(0, "GetSystemState");
    off.killAfterSec = 90;
    s.requests = {inBackground(post("tandrel=1&enable=1", rules)), off};
    const std::vector<Answer> a = run(s);
    SKIP_WITHOUT_NAMESPACES();
    ASSERT_EQ(a.size(), 2u);
    expectPage(a[0].out, kUser);
    expectPage(a[1].out, kUser);
    EXPECT_LT(a[1].ms, 45000);
    const std::vector<Call> calls = allCalls();
    ASSERT_EQ(methods(calls), (Methods{"GetSystemState", "GetSyncState", "UpdateSyncSettings",
                                       "GetSystemState", "UpdateSyncSettings"}))
        << journalText();
    EXPECT_TRUE(enables(calls[2]));
    EXPECT_FALSE(enables(calls[4]));
    EXPECT_NE(calls[4].state.find("syncFolder=off"), std::string::npos) << calls[4].state;
}

// Three switches: the first one's GetSyncState answers late; the second
// comes while the first runs, the third while the second waits. Each runs
// whole after the one before it, in the order they came.
TEST_F(ZuFilesTest, ActionsRunOneAtATimeInTheOrderTheyCame)
{
    const char rules[] = "GetSyncState delay=3000 times=1";
    Session s;
    s.signedIn = true;
    Request second = inBackground(post("tandrel=1&disable=1", rules));
    second.startWhen = calledSince(0, "GetSystemState");
    Request third = post("tandrel=1&enable=1", rules);
    // The second has its ticket (the first action of the session has 1).
    third.startWhen = hasTicket(2);
    s.requests = {inBackground(post("tandrel=1&enable=1", rules)), second, third};
    s.after = std::string("stat -c '%a %u' ") + kTurns + " > turns.mode";
    const std::vector<Answer> a = run(s);
    SKIP_WITHOUT_NAMESPACES();
    ASSERT_EQ(a.size(), 3u);
    for (const Answer& x : a) {
        expectPage(x.out, kUser);
    }
    const std::vector<Call> calls = allCalls();
    ASSERT_EQ(methods(calls),
              (Methods{"GetSystemState", "GetSyncState", "UpdateSyncSettings",    // on
                       "GetSystemState", "UpdateSyncSettings",                    // off
                       "GetSystemState", "GetSyncState", "UpdateSyncSettings"}))  // on
        << journalText();
    EXPECT_TRUE(enables(calls[2]));
    EXPECT_FALSE(enables(calls[4]));
    EXPECT_TRUE(enables(calls[7]));
    // Only the front end's user (root in the session's namespaces) may read
    // or write the turns.
    EXPECT_EQ(readFile(dir_ + "/turns.mode"), "700 0\n");
}

// The first request of a session, a switch that takes the turn and holds it
// (the daemon holds its GetSyncState) until the test kills it.
const char kHeldRules[] = "GetSyncState action=hang";
Request turnHolder()
{
    Request r = inBackground(post("tandrel=1&enable=1", kHeldRules));
    r.killed = true;
    return r;
}

// `r`, started once the holder is in its held call, just after the signal
// `signal` has been sent to it.
Request onceHeld(Request r, const char* signal)
{
    r.startWhen = calledSince(0, "GetSyncState");
    r.before = std::string("kill -") + signal + " $(cat pid.0)";
    return r;
}

// The request that holds the turn is killed while the daemon holds its
// call: the next one gets its turn at once.
TEST_F(ZuFilesTest, KilledHolderFreesItsTurn)
{
    Session s;
    s.signedIn = true;
    s.requests = {turnHolder(), onceHeld(post("tandrel=1&disable=1", kHeldRules), "KILL")};
    const std::vector<Answer> a = run(s);
    SKIP_WITHOUT_NAMESPACES();
    ASSERT_EQ(a.size(), 2u);
    expectPage(a[1].out, kUser);
    EXPECT_EQ(methods(a[1]), (Methods{"GetSystemState", "UpdateSyncSettings"})) << journalText();
}

// The request that holds the turn stalls (stopped) and never ends. The
// forms after it wait while enough of their 45 s is left for their own
// calls (a sign-in 15 s, the others 30 s), then give up: they send the
// daemon nothing. The sign-in and the switch answer that the NAS is busy;
// the sign-out has answered already. A page request waits for them all
// while its lookup would still have its time (30 s), then answers, as a
// 503, that the NAS is busy, without a lookup.
TEST_F(ZuFilesTest, NoTurnInTimeSendsNothing)
{
    const char* rules = kHeldRules;
    Session s;
    s.signedIn = true;
    Request signIn = onceHeld(inBackground(post(kSignInBody, rules)), "STOP");
    Request switchOff = inBackground(post("tandrel=1&disable=1", rules));
    Request signOut = inBackground(post("signout=true", rules));
    Request busyPage = get(rules);
    for (Request* r : {&signIn, &switchOff, &signOut, &busyPage}) {
        r->killAfterSec = 90;
    }
    // Once they have ended, the holder goes; the account is still signed in.
    Request page = get(rules);
    page.startWhen = "[ -e rc.1 ] && [ -e rc.2 ] && [ -e rc.3 ]";
    page.before = "kill -KILL $(cat pid.0)";
    s.requests = {turnHolder(), signIn, switchOff, signOut, busyPage, page};
    const std::vector<Answer> a = run(s);
    SKIP_WITHOUT_NAMESPACES();
    ASSERT_EQ(a.size(), 6u);
    EXPECT_EQ(a[1].out, kHeader + kBusy);
    EXPECT_EQ(a[2].out, kHeader + kBusy);
    EXPECT_EQ(a[3].out, kHeader + kSignedOut);
    EXPECT_EQ(a[4].out, kUnavailableHeader + kPageBusy);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_GE(a[i].ms, 0) << "request " << i;
        EXPECT_LT(a[i].ms, 45000) << "request " << i;
        EXPECT_EQ(methods(a[i]), Methods{}) << "request " << i << "\n" << journalText();
    }
    expectPage(a[5].out, kUser);
}

// Three switches come, one after the other, while the first action holds
// its turn: each has its ticket before the next comes, so they wait side by
// side. Once the holder has gone, they run one at a time, in the order they
// came.
TEST_F(ZuFilesTest, WaitingActionsRunInTheOrderTheyCame)
{
    const std::string killed = "test: the holder is killed";
    Session s;
    s.signedIn = true;
    const char* bodies[] = {"tandrel=1&disable=1", "tandrel=1&enable=1", "tandrel=1&disable=1"};
    s.requests = {turnHolder()};
    for (const char* body : bodies) {
        Request r = inBackground(post(body));
        // The holder has ticket 1, the earlier waiters the numbers after it.
        r.startWhen = s.requests.size() == 1 ? calledSince(0, "GetSyncState")
                                             : hasTicket(s.requests.size());
        s.requests.push_back(r);
    }
    Request last = post("userName=u");
    last.startWhen = hasTicket(4);
    last.before = "echo '" + killed + "' >> journal; kill -KILL $(cat pid.0)";
    s.requests.push_back(last);
    const std::vector<Answer> a = run(s);
    SKIP_WITHOUT_NAMESPACES();
    ASSERT_EQ(a.size(), 5u);
    for (int i = 1; i <= 3; ++i) {
        expectPage(a[i].out, kUser);
    }
    const auto [held, after] = callsAround(killed);
    EXPECT_EQ(held, (Methods{"GetSystemState", "GetSyncState"})) << journalText();
    EXPECT_EQ(after, (Methods{"GetSystemState", "UpdateSyncSettings",                  // off
                              "GetSystemState", "GetSyncState", "UpdateSyncSettings",  // on
                              "GetSystemState", "UpdateSyncSettings"}))                // off
        << journalText();
}

struct DamageRow {
    const char* name;
    const char* setup;   // before the session's requests
    const char* damage;  // once the second action holds its turn
};

void PrintTo(const DamageRow& row, std::ostream* os)
{
    *os << row.name;
}

class TurnsDamaged : public ZuFilesTest, public ::testing::WithParamInterface<DamageRow> {};

// A switch holds its turn in the daemon and is killed; the switch that
// waited for it takes the turn and is held in the daemon in its turn. The
// folder of the turns is full, or its files damaged: a third switch still
// waits until the second has ended (it sends the daemon nothing, and says
// nothing in the log), then runs.
TEST_P(TurnsDamaged, LaterActionWaitsForTheHolder)
{
    const DamageRow& row = GetParam();
    Session s;
    s.signedIn = true;
    s.setup = row.setup;
    Request second = onceHeld(inBackground(post("tandrel=1&enable=1", kHeldRules)), "KILL");
    second.killed = true;
    Request third = inBackground(post("tandrel=1&disable=1"));
    third.startWhen = calledSince(1, "GetSyncState");
    third.before = row.damage;
    // It makes no call. Before it, a second after the third started, a line
    // goes into the journal, and then the second is killed.
    const std::string killed = "test: the second is killed";
    Request last = post("userName=u");
    last.before = "sleep 1; echo '" + killed + "' >> journal; kill -KILL $(cat pid.1)";
    s.requests = {turnHolder(), second, third, last};
    const std::vector<Answer> a = run(s);
    SKIP_WITHOUT_NAMESPACES();
    ASSERT_EQ(a.size(), 4u);
    expectPage(a[2].out, kUser);
    EXPECT_EQ(a[3].out, kHeader + kIncomplete);
    const auto [held, after] = callsAround(killed);
    EXPECT_EQ(held, (Methods{"GetSystemState", "GetSyncState", "GetSystemState", "GetSyncState"}))
        << journalText();
    EXPECT_EQ(after, (Methods{"GetSystemState", "UpdateSyncSettings"})) << journalText();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, TurnsDamaged,
    ::testing::Values(
        // A small temporary folder, filled up: new files can be made, but
        // nothing can be written into them.
        DamageRow{"FullFolder",
                  "mkdir -m 0700 /tmp/zuFiles.turns && "
                  "mount -t tmpfs -o size=64k,mode=0700 tmpfs /tmp/zuFiles.turns || exit 77; "
                  "cat /dev/zero > /tmp/zuFiles.turns/filler 2>/dev/null; true",
                  ""},
        // A counter of the tickets beside them, damaged.
        DamageRow{"CounterNotANumber", "",
                  "echo 'not a number' > /tmp/zuFiles.turns/ticket"}),
    [](const ::testing::TestParamInfo<DamageRow>& info) { return std::string(info.param.name); });
// clang-format on

// Another action takes its ticket (it holds the lock of the folder): an
// action that comes meanwhile waits until it has its own.
TEST_F(ZuFilesTest, ActionWaitsWhileAnotherTakesItsTicket)
{
    const std::string released = "test: the folder lock is free";
    Session s;
    s.signedIn = true;
    s.setup =
        "mkdir -m 0700 /tmp/zuFiles.turns && "
        "{ flock /tmp/zuFiles.turns sh -c 'touch held; sleep 2; echo \"" +
        released + "\" >> journal' & }";
    Request r = post("tandrel=1&enable=1");
    r.startWhen = "[ -e held ]";
    s.requests = {r};
    const Answer a = runOne(s);
    SKIP_WITHOUT_NAMESPACES();
    expectPage(a.out, kUser);
    const auto [before, after] = callsAround(released);
    EXPECT_EQ(before, Methods{}) << journalText();
    EXPECT_EQ(after, (Methods{"GetSystemState", "GetSyncState", "UpdateSyncSettings"}))
        << journalText();
}

struct NotATicketRow {
    const char* name;
    const char* make;  // makes /tmp/zuFiles.turns/1
};

void PrintTo(const NotATicketRow& row, std::ostream* os)
{
    *os << row.name;
}

class NotATicket : public ZuFilesTest, public ::testing::WithParamInterface<NotATicketRow> {};

// A file of another kind named like an earlier ticket holds nobody's turn:
// a page request, then the action, run in time, and the action keeps the
// order (neither says anything in the log).
TEST_P(NotATicket, ActionRunsInTime)
{
    Session s;
    s.signedIn = true;
    s.setup = std::string("mkdir -m 0700 /tmp/zuFiles.turns && ") + GetParam().make;
    Request page = get();
    Request r = post("tandrel=1&enable=1");
    page.killAfterSec = r.killAfterSec = 60;
    s.requests = {page, r};
    const std::vector<Answer> a = run(s);
    SKIP_WITHOUT_NAMESPACES();
    ASSERT_EQ(a.size(), 2u);
    expectPage(a[0].out, kUser);
    EXPECT_LT(a[0].ms, 45000);
    EXPECT_EQ(methods(a[0]), Methods{"GetSystemState"});
    expectPage(a[1].out, kUser);
    EXPECT_LT(a[1].ms, 45000);
    EXPECT_EQ(methods(a[1]), (Methods{"GetSystemState", "GetSyncState", "UpdateSyncSettings"}));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, NotATicket,
    ::testing::Values(
        // Opening it would wait for a writer.
        NotATicketRow{"Fifo", "mkfifo /tmp/zuFiles.turns/1"},
        NotATicketRow{"Link", "touch target && ln -s /mnt/t/target /tmp/zuFiles.turns/1"},
        NotATicketRow{"Socket",
                      "$py -c 'import socket; socket.socket(socket.AF_UNIX).bind(\"/tmp/zuFiles.turns/1\")'"}),
    [](const ::testing::TestParamInfo<NotATicketRow>& info) { return std::string(info.param.name); });
// clang-format on

struct UnorderedRow {
    const char* name;
    const char* setup;
    const char* why;
    // What a page request says of the folder first (nullptr: nothing).
    const char* pageWhy;
};

void PrintTo(const UnorderedRow& row, std::ostream* os)
{
    *os << row.name;
}

class Unordered : public ZuFilesTest, public ::testing::WithParamInterface<UnorderedRow> {};

// The folder of the turns is not the front end's user's own to use, or no
// ticket can be made in it: the action runs all the same, uses nothing of
// the folder, and the web server's log says why. So does a page request
// before it, which cannot tell what is under way.
TEST_P(Unordered, ActionRunsAndTheLogSaysWhy)
{
    const UnorderedRow& row = GetParam();
    Session s;
    s.signedIn = true;
    s.setup = row.setup;
    s.after = "ls -A elsewhere > elsewhere.list 2>/dev/null; true";
    Request page = get();
    Request r = post("tandrel=1&enable=1");
    page.errExpected = r.errExpected = true;
    s.requests = {page, r};
    const std::vector<Answer> a = run(s);
    SKIP_WITHOUT_NAMESPACES();
    ASSERT_EQ(a.size(), 2u);
    expectPage(a[0].out, kUser);
    EXPECT_EQ(methods(a[0]), Methods{"GetSystemState"});
    EXPECT_EQ(a[0].err, row.pageWhy == nullptr
                            ? std::string()
                            : std::string("zuFiles: this page does not wait for the actions "
                                          "under way: ") + row.pageWhy + "\n");
    expectPage(a[1].out, kUser);
    EXPECT_EQ(methods(a[1]), (Methods{"GetSystemState", "GetSyncState", "UpdateSyncSettings"}));
    EXPECT_EQ(a[1].err, std::string("zuFiles: this action runs without waiting for earlier ones: ") +
                            row.why + "\n");
    EXPECT_EQ(readFile(dir_ + "/elsewhere.list"), "");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, Unordered,
    ::testing::Values(
        // Another user's link, to a folder of the front end's user.
        UnorderedRow{"Link", "mkdir -m 0700 elsewhere && ln -s /mnt/t/elsewhere /tmp/zuFiles.turns",
                     "cannot open /tmp/zuFiles.turns: Not a directory",
                     "cannot open /tmp/zuFiles.turns: Not a directory"},
        UnorderedRow{"WritableByOthers", "mkdir -m 0777 /tmp/zuFiles.turns",
                     "/tmp/zuFiles.turns may be written by other users",
                     "/tmp/zuFiles.turns may be written by other users"},
        UnorderedRow{"AnotherUsers",
                     "mkdir -m 0700 /tmp/zuFiles.turns && chown 65534 /tmp/zuFiles.turns || exit 77",
                     "/tmp/zuFiles.turns belongs to another user",
                     "/tmp/zuFiles.turns belongs to another user"},
        UnorderedRow{"NotAFolder", "touch /tmp/zuFiles.turns",
                     "cannot open /tmp/zuFiles.turns: Not a directory",
                     "cannot open /tmp/zuFiles.turns: Not a directory"},
        // A ticket of the highest number there can be: none comes after it.
        // Its process has ended: a page request does not wait.
        UnorderedRow{"NoNumberLeft",
                     "mkdir -m 0700 /tmp/zuFiles.turns && touch /tmp/zuFiles.turns/18446744073709551615",
                     "no free ticket in /tmp/zuFiles.turns", nullptr}),
    [](const ::testing::TestParamInfo<UnorderedRow>& info) { return std::string(info.param.name); });
// clang-format on

// ---- a page request while forms are under way ----

struct UnderWayRow {
    const char* name;
    bool signedIn;
    std::string body;     // the form, sent in the background
    std::string rules;    // its slow step
    const char* reached;  // the page is asked for once the form has made this call
    bool signedInPage;    // the page's answer: the signed-in page, else the start page
    Methods calls;        // the form's calls, then the page's lookup
};

void PrintTo(const UnderWayRow& row, std::ostream* os)
{
    *os << row.name;
}

class PageUnderWay : public ZuFilesTest, public ::testing::WithParamInterface<UnderWayRow> {};

// The owner stopped a form in the page while one of its steps was slow, and
// opens the page again at once: the form still runs on the NAS. The page
// request waits until it has ended, and shows what it left: its lookup
// comes after the form's last call.
TEST_P(PageUnderWay, ShowsWhatTheFormLeaves)
{
    const UnderWayRow& row = GetParam();
    Session s;
    s.signedIn = row.signedIn;
    Request page = get();
    page.startWhen = calledSince(0, row.reached);
    page.killAfterSec = 90;
    s.requests = {inBackground(post(row.body, row.rules)), page};
    const std::vector<Answer> a = run(s);
    SKIP_WITHOUT_NAMESPACES();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_LT(a[1].ms, 45000);
    EXPECT_EQ(methods(allCalls()), row.calls) << journalText();
    if (row.signedInPage) {
        expectPage(a[1].out, kUser);
    } else {
        EXPECT_EQ(a[1].out, kHeader + kSignedOut);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, PageUnderWay,
    ::testing::Values(
        // Signed in while LinkDevice runs; signed out again once it fails.
        UnderWayRow{"SignInWhoseLinkFailsLate", false, kSignInBody,
                    "LinkDevice delay=3000 appStatus=-14200", "LinkDevice", false,
                    {"Login", "LinkDevice", "Logout", "GetSystemState"}},
        UnderWayRow{"SignOutWithASlowLookup", true, "signout=true",
                    "GetSystemState delay=3000 times=1", "GetSystemState", false,
                    {"GetSystemState", "UnlinkDevice", "Logout", "GetSystemState"}},
        // Still signed in while UnlinkDevice runs.
        UnderWayRow{"SignOutWithASlowUnlink", true, "signout=true", "UnlinkDevice delay=3000",
                    "UnlinkDevice", false,
                    {"GetSystemState", "UnlinkDevice", "Logout", "GetSystemState"}},
        UnderWayRow{"SwitchWithASlowCheck", true, "tandrel=1&enable=1",
                    "GetSyncState delay=3000", "GetSyncState", true,
                    {"GetSystemState", "GetSyncState", "UpdateSyncSettings", "GetSystemState"}}),
    [](const ::testing::TestParamInfo<UnderWayRow>& info) { return std::string(info.param.name); });
// clang-format on

// A switch is under way (its GetSyncState slow) when the page is asked for;
// while the page request waits for it, a second switch comes, and its
// UpdateSyncSettings is slow to answer. The page request does not wait for
// the second switch: it answers while that one still runs. Nor does the
// second switch wait for the page request, which takes no ticket.
TEST_F(ZuFilesTest, PageDoesNotWaitForLaterForms)
{
    Session s;
    s.signedIn = true;
    Request page = inBackground(get());
    page.startWhen = calledSince(0, "GetSyncState");
    // Once the page request waits for the first switch's ticket.
    Request off = inBackground(
        post("tandrel=1&disable=1", "UpdateSyncSettings delay=0 times=1\n"
                                    "UpdateSyncSettings delay=4000"));
    off.startWhen = std::string("ls -l /proc/$(cat pid.1)/fd 2>/dev/null | grep -q '") + kTurns +
                    "/1$'";
    // Notes whether the second switch still ran when the page had answered.
    Request last = post("userName=u");
    last.startWhen = "[ -e rc.1 ]";
    last.before = "if [ -e rc.2 ]; then echo ended; else echo runs; fi > second.switch";
    s.requests = {inBackground(post("tandrel=1&enable=1", "GetSyncState delay=3000 times=1")),
                  page, off, last};
    s.after = std::string("ls ") + kTurns + " > turns.list";
    const std::vector<Answer> a = run(s);
    SKIP_WITHOUT_NAMESPACES();
    ASSERT_EQ(a.size(), 4u);
    expectPage(a[1].out, kUser);
    expectPage(a[2].out, kUser);
    EXPECT_EQ(readFile(dir_ + "/second.switch"), "runs\n");
    const std::vector<Call> calls = allCalls();
    ASSERT_EQ(calls.size(), 6u) << journalText();
    EXPECT_EQ(methods(std::vector<Call>(calls.begin(), calls.begin() + 3)),
              (Methods{"GetSystemState", "GetSyncState", "UpdateSyncSettings"}))
        << journalText();
    EXPECT_FALSE(enables(calls[5])) << journalText();
    // The two switches' tickets; the later one removed the first.
    EXPECT_EQ(readFile(dir_ + "/turns.list"), "2\n");
}

// An action takes its ticket: it holds the folder's lock and has made its
// ticket, which it has not locked yet. A page request that comes meanwhile
// waits until the ticket is taken, then for its action.
TEST_F(ZuFilesTest, PageWaitsWhileAnActionTakesItsTicket)
{
    const std::string ended = "test: the action of ticket 1 has ended";
    writeFile(dir_ + "/ticket.sh",
              "touch /tmp/zuFiles.turns/1 held\n"
              "sleep 2\n"
              "flock -o /tmp/zuFiles.turns/1 sh -c 'touch locked; sleep 2; echo \"" + ended +
                  "\" >> journal' &\n"
              "while [ ! -e locked ]; do sleep 0.01; done\n");
    Session s;
    s.signedIn = true;
    s.setup = "mkdir -m 0700 /tmp/zuFiles.turns && { flock -o /tmp/zuFiles.turns bash ticket.sh & }";
    Request page = get();
    page.startWhen = "[ -e held ]";
    page.killAfterSec = 90;
    s.requests = {page};
    const Answer a = runOne(s);
    SKIP_WITHOUT_NAMESPACES();
    expectPage(a.out, kUser);
    const auto [before, after] = callsAround(ended);
    EXPECT_EQ(before, Methods{}) << journalText();
    EXPECT_EQ(after, Methods{"GetSystemState"}) << journalText();
}

// Another process holds the folder's lock and never lets it go: a page
// request waits for it while its lookup would still have its time, then
// answers, as a 503, that the NAS is busy.
TEST_F(ZuFilesTest, PageGivesUpWhileTheFolderStaysLocked)
{
    Session s;
    s.signedIn = true;
    s.setup = "mkdir -m 0700 /tmp/zuFiles.turns && "
              "{ flock -o /tmp/zuFiles.turns sh -c 'touch held; exec sleep 60' & }";
    Request page = get();
    page.startWhen = "[ -e held ]";
    page.killAfterSec = 90;
    s.requests = {page};
    s.after = "pkill -x sleep; true";
    const Answer a = runOne(s);
    SKIP_WITHOUT_NAMESPACES();
    EXPECT_EQ(a.out, kUnavailableHeader + kPageBusy);
    EXPECT_LT(a.ms, 45000);
    EXPECT_EQ(methods(a), Methods{});
}

// A sign-out answers once it has its ticket: a page request that its answer
// leads to (the start page's check, on a web server that passes the answer
// on at once) comes after it, waits for it, and finds nobody signed in.
// Here another action holds the folder's lock for a moment as the sign-out
// comes.
TEST_F(ZuFilesTest, SignOutAnswersOnceItHasItsTicket)
{
    const std::string free = "test: the folder lock is free";
    const std::string answer = "test: the sign-out has answered";
    Session s;
    s.signedIn = true;
    s.setup = "mkdir -m 0700 /tmp/zuFiles.turns && "
              "{ flock -o /tmp/zuFiles.turns sh -c 'touch held; sleep 2; echo \"" +
              free + "\" >> journal' & }";
    Request signOut = inBackground(post("signout=true", "UnlinkDevice delay=2000"));
    signOut.startWhen = "[ -e held ]";
    Request page = get("UnlinkDevice delay=2000");
    page.startWhen = "[ -s out.0 ]";
    page.before = "echo '" + answer + "' >> journal";
    page.killAfterSec = 90;
    s.requests = {signOut, page};
    const std::vector<Answer> a = run(s);
    SKIP_WITHOUT_NAMESPACES();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].out, kHeader + kSignedOut);
    EXPECT_EQ(a[1].out, kHeader + kSignedOut);
    // The answer came once the folder's lock was free, and the page
    // request's lookup after the sign-out's calls.
    std::vector<std::string> marks;
    for (size_t l = journalFrom_; l < journal_.size(); ++l) {
        if (journal_[l] == free || journal_[l] == answer) {
            marks.push_back(journal_[l]);
        }
    }
    EXPECT_EQ(marks, (std::vector<std::string>{free, answer})) << journalText();
    EXPECT_EQ(methods(allCalls()),
              (Methods{"GetSystemState", "UnlinkDevice", "Logout", "GetSystemState"}))
        << journalText();
}

// ---- where a post comes from ----

const std::string kFromOtherSite =
    "<script>document.location.href=\"/zuFiles/index.html?ret=403\";</script>";
// The NAS as the browser addressed it.
const char kNas[] = "HTTP_HOST=test-nas:8080";

// A page of another site makes the browser post each action of the app: the
// program refuses it whole, reads nothing of the body, sends the daemon
// nothing and answers completely, for senders of each kind (the verdict on
// these and further environments is also in zuFiles_origin_test.cpp).
TEST_F(ZuFilesTest, PostsFromAnotherSiteAreRefused)
{
    struct Sender {
        const char* name;
        std::vector<std::string> env;
    };
    const Sender senders[] = {
        {"cross-site", {"HTTP_SEC_FETCH_SITE=cross-site", "HTTP_ORIGIN=http://evil.example", kNas}},
        // Another port of the NAS's own name (same-site), even with an
        // origin that looks like the NAS's.
        {"same-site other port",
         {"HTTP_SEC_FETCH_SITE=same-site", "HTTP_ORIGIN=http://test-nas:9090", kNas}},
        {"same-site same origin text",
         {"HTTP_SEC_FETCH_SITE=same-site", "HTTP_ORIGIN=http://test-nas:8080", kNas}},
        {"unknown fetch site", {"HTTP_SEC_FETCH_SITE=bogus", kNas}},
        // Older browsers: no Sec-Fetch-Site, only the origin.
        {"other origin", {"HTTP_ORIGIN=http://evil.example", kNas}},
        {"other port", {"HTTP_ORIGIN=http://test-nas:9090", kNas}},
        // The name written in full (a trailing dot) is the same name, but
        // another port is still another site.
        {"other port, name in full", {"HTTP_ORIGIN=http://test-nas.:9090", kNas}},
        {"origin null", {"HTTP_ORIGIN=null", kNas}},
        {"origin without host", {"HTTP_ORIGIN=http://test-nas:8080"}},
        {"origin with a path", {"HTTP_ORIGIN=http://test-nas:8080/x", kNas}},
        {"http origin, https request",
         {"HTTP_ORIGIN=http://test-nas", "HTTP_HOST=test-nas", "HTTPS=on"}},
    };
    const std::string actions[] = {kSignInBody, "signout=true", "tandrel=x&disable=off"};
    Session s;
    s.signedIn = true;
    s.requests.push_back(get());
    // What each request is, for the failure messages.
    std::vector<std::string> labels = {"page"};
    for (const Sender& from : senders) {
        for (const std::string& body : actions) {
            Request r = post(body);
            r.env = from.env;
            s.requests.push_back(r);
            labels.push_back(from.name + (" " + body));
        }
    }
    // Nothing of the body is read: one that never comes holds nothing up
    // (a read would wait until the kill, and the run would fail).
    Request stalled = post("signout=true");
    stalled.env = senders[0].env;
    stalled.contentLength = "12";
    stalled.bodyNeverComes = true;
    stalled.killAfterSec = 30;
    s.requests.push_back(stalled);
    labels.push_back("body never comes");
    s.requests.push_back(get());
    const std::vector<Answer> a = run(s);
    SKIP_WITHOUT_NAMESPACES();
    ASSERT_EQ(a.size(), s.requests.size());
    for (size_t i = 1; i + 1 < a.size(); ++i) {
        SCOPED_TRACE(labels[i]);
        EXPECT_EQ(a[i].out, kHeader + kFromOtherSite);
        EXPECT_TRUE(a[i].calls.empty()) << journalText();
    }
    // The daemon's state is as it was before them.
    ASSERT_EQ(methods(a.front()), Methods{"GetSystemState"});
    ASSERT_EQ(methods(a.back()), Methods{"GetSystemState"});
    EXPECT_EQ(a.back().calls[0].state, a.front().calls[0].state);
    expectPage(a.back().out, kUser);
}

// A post of the app's own page (Sec-Fetch-Site same-origin, its Origin the
// Host the request went to) still carries out every action, with the same
// answers and the same calls as before. Which other environments count as
// the app's own, and which as another site's, is the table of
// zuFiles_origin_test.cpp.
TEST_F(ZuFilesTest, OwnPostCarriesOutTheActionsAsBefore)
{
    Session s;
    s.signedIn = true;
    s.requests = {post("tandrel=x&disable=off"), post("tandrel=x&enable=on"), post("signout=true"),
                  post(kSignInBody), get()};
    for (Request& r : s.requests) {
        r.env = {"HTTP_SEC_FETCH_SITE=same-origin", "HTTP_ORIGIN=http://test-nas:8080", kNas};
    }
    const std::vector<Answer> a = run(s);
    SKIP_WITHOUT_NAMESPACES();
    ASSERT_EQ(a.size(), 5u);
    expectPage(a[0].out, kUser);
    EXPECT_EQ(methods(a[0]), (Methods{"GetSystemState", "UpdateSyncSettings"}));
    expectPage(a[1].out, kUser);
    EXPECT_EQ(methods(a[1]), (Methods{"GetSystemState", "GetSyncState", "UpdateSyncSettings"}));
    EXPECT_EQ(a[2].out, kHeader + kSignedOut);
    EXPECT_EQ(methods(a[2]), (Methods{"GetSystemState", "UnlinkDevice", "Logout"}));
    expectPage(a[3].out, kUser);
    // The sync folder stayed on through the sign-out.
    EXPECT_EQ(methods(a[3]), (Methods{"Login", "LinkDevice", "RegisterStorageNode",
                                      "UpdateStorageNode", "GetSyncState"}))
        << journalText();
    expectPage(a[4].out, kUser);
    EXPECT_EQ(methods(a[4]), Methods{"GetSystemState"});
}

// ---- the body's length ----

TEST_F(ZuFilesTest, ContentLengthThatDoesNotFitOrIsMalformed)
{
    // A sign-in form padded to a given size: "userName=owner&password=xxxx".
    auto padded = [](size_t size) {
        std::string b = std::string("userName=") + kUser + "&password=";
        b.append(size - b.size(), 'x');
        return b;
    };
    struct Row {
        const char* name;
        std::optional<std::string> length;  // nullopt: absent
        std::string body;
        // The answer when nothing is sent to the daemon; nullopt: the
        // sign-in is sent (and refused: the stand-in's password differs).
        std::optional<std::string> answer;
    };
    // A body that does not fit is refused whole: the browser goes back to
    // the start page, which says why (never a blank page).
    const std::string kTooLong =
        "<script>document.location.href=\"/zuFiles/index.html?ret=413\";</script>";
    const std::string big = padded(20000);
    const Row rows[] = {
        {"20000", std::string("20000"), big, kTooLong},
        {"10000", std::string("10000"), padded(10000), kTooLong},
        {"huge", std::string("99999999999999999999"), big, kTooLong},
        {"abc", std::string("abc"), kSignInBody, ""},
        {"-5", std::string("-5"), kSignInBody, ""},
        {"absent", std::nullopt, kSignInBody, ""},
        {"9999", std::string("9999"), padded(9999), std::nullopt},
        {"short body", std::string("5000"), "userName=u&password=p", std::nullopt},
    };
    Session s;
    for (const Row& r : rows) {
        Request q = post(r.body);
        if (r.length) {
            q.contentLength = *r.length;
        } else {
            q.noContentLength = true;
        }
        s.requests.push_back(q);
    }
    const std::vector<Answer> a = run(s);
    SKIP_WITHOUT_NAMESPACES();
    ASSERT_EQ(a.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        if (rows[i].answer) {
            EXPECT_EQ(a[i].out, kHeader + *rows[i].answer);
            EXPECT_TRUE(a[i].calls.empty()) << journalText();
            continue;
        }
        EXPECT_EQ(a[i].out, kHeader + failed(kBadPassword));
        ASSERT_EQ(methods(a[i]), Methods{"Login"});
        // The whole form arrived: nothing cut off.
        const std::string& body = rows[i].body;
        const size_t eq = body.find("&password=") + 10;
        EXPECT_NE(a[i].calls[0].request.find("password: \"" + body.substr(eq) + "\"}"),
                  std::string::npos);
    }
}

}  // namespace
