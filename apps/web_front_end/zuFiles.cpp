// zuFiles: the NAS app's web front end, a CGI program that the web server
// runs once per request behind "/cgi-bin/zuFiles.cgi".
//
// A page request (GET) shows the signed-in page when the daemon hsd reports
// a signed-in account and sends the browser back to the start page
// otherwise. It first waits for the forms already under way to end, so
// that it shows what they have left. A form (POST) is picked by its first field's name:
//   userName=<name>&<any>=<password>  sign in, link the NAS as a device,
//                                     register it as a personal storage node
//                                     with remote file access, switch the
//                                     sync folder on, show the page
//   signout=...                       answer once it has its place in the
//                                     order, then unlink the NAS and sign
//                                     the account out
//   tandrel=...&enable|<other>=...    switch the sync folder on or off
// A form that a page of another site had the browser post does none of
// these (zuFiles_origin.h). The three forms run one at a time, in the order
// they came (zuFiles_turn.h): one whose turn does not come in time sends
// the daemon nothing. Every answer follows the CGI header and ends without
// a line break. What is signed in, linked and synced lives in the daemon;
// this process keeps nothing and always exits with status 0. Whatever the
// daemon does, the request ends with its complete answer within 45 s
// (zuFiles_time.h): a call that runs out of its time fails, and the
// request goes on along its failure path.

#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "zuFiles_actions.h"
#include "zuFiles_form.h"
#include "zuFiles_origin.h"
#include "zuFiles_page.h"
#include "zuFiles_secret.h"
#include "zuFiles_time.h"
#include "zuFiles_turn.h"

// Request decoding and dispatch; the actions are in zuFiles_actions.cpp, the
// page in zuFiles_page.cpp.

namespace {

const char kSyncFolder[] = "/shares/Public/raZuv";
const char kArchiveFlag[] = "1";

const char kAnswerSignedOut[] =
    "<script>document.location.href=\"/zuFiles/index.html?ret=signout\";</script>";
const char kAnswerIncompleteSignIn[] =
    "<script>document.location.href=\"/zuFiles/index.html?ret=301\";</script>";
// A body too long for the body buffer: the start page says what was wrong.
const char kAnswerBodyTooLong[] =
    "<script>document.location.href=\"/zuFiles/index.html?ret=413\";</script>";
// A form that a page of another site made the browser post: refused, and
// the start page says so.
const char kAnswerFromOtherSite[] =
    "<script>document.location.href=\"/zuFiles/index.html?ret=403\";</script>";
// A form whose turn did not come in time (an earlier action still runs on
// the NAS): nothing was done, and the start page says to try again soon.
const char kAnswerBusy[] =
    "<script>document.location.href=\"/zuFiles/index.html?ret=409\";</script>";
// A page request that came while earlier forms still ran, and they did not
// end in its time: the start page says that the NAS is still busy, and to
// open the page again.
const char kAnswerPageBusy[] =
    "<script>document.location.href=\"/zuFiles/index.html?ret=503\";</script>";
const char kAnswerFailureFormat[] =
    "<script>document.location.href=\"/zuFiles/index.html?ret=%d\";</script>";

// What an action needs of the request's time once its turn has come: a
// sign-in its steps (with their 3 s of pauses, and the cloud behind Login,
// LinkDevice and RegisterStorageNode) and the 10 s it keeps for undoing
// them; a sign-out or a switch its few quick calls.
const int kSignInNeedSec = 25;
const int kActionNeedSec = 10;
// What a page request needs for its lookup once the forms before it have
// ended.
const int kPageNeedSec = 10;

void out(const char* piece)
{
    fputs(piece, stdout);
}

// The CGI header, with the status line of an answer that is not 200 OK:
// after the content type, what keeps every answer to its own tab: no other
// site may show it in a frame (where its buttons could be clicked through a
// decoy), no cache keeps it (it shows what the daemon holds now, the
// account's name among it), and its links tell other sites nothing of the
// NAS's address.
void printHeader(const char* status = nullptr)
{
    if (status != nullptr) {
        printf("Status: %s\n", status);
    }
    out("Content-type: text/html\n"
        "Content-Security-Policy: frame-ancestors 'self'\n"
        "X-Frame-Options: SAMEORIGIN\n"
        "Cache-Control: no-store\n"
        "Referrer-Policy: same-origin\n"
        "\n");
}

// Whether the action may go on after a step of taking its turn: not when
// the turn did not come in time. An order that cannot be kept
// (zuFiles_turn.h) does not stop the action; the web server's log says why.
bool goesOn(Turn turn, const std::string& why)
{
    switch (turn) {
    case Turn::Taken: return true;
    case Turn::NotInTime: return false;
    case Turn::Unordered:
        fprintf(stderr, "zuFiles: this action runs without waiting for earlier ones: %s\n",
                why.c_str());
        return true;
    }
    return true;
}

// Waits until every earlier action on the NAS has ended: false when that
// does not happen while `needSec` of the request's time is still left.
bool turnCame(int needSec)
{
    std::string why;
    return goesOn(TakeTurn(RequestTime_TurnDeadline(needSec), why), why);
}

// CONTENT_LENGTH as a byte count: absent, non-numeric or negative is 0; a
// count too large for the body buffer comes back as SIZE_MAX.
size_t contentLength()
{
    const char* text = getenv("CONTENT_LENGTH");
    if (text == nullptr) {
        return 0;
    }
    errno = 0;
    char* end = nullptr;
    const long long n = strtoll(text, &end, 10);
    if (end == text || n <= 0) {
        // An overflow towards minus is still a negative count.
        return 0;
    }
    if (errno == ERANGE || n >= ZUFILES_BODY_BUFFER_SIZE) {
        return SIZE_MAX;
    }
    return static_cast<size_t>(n);
}

// Reads up to `size` bytes of standard input (fewer when it ends first) and
// terminates them. Read unbuffered, so that no copy of the form (and of a
// password in it) is left in a stdio buffer.
void readBody(char* body, size_t size)
{
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(STDIN_FILENO, body + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    body[got] = '\0';
}

// A page request: the signed-in page, or back to the start page. It shows
// what the forms under way as it comes leave: it waits for them to end
// first (they end within their own 45 s), while its lookup still has its
// time. Should they not end by then, it answers as "503 Service
// Unavailable" and sends the browser to the start page, which says that
// the NAS is still busy. Should the daemon not answer the lookup, the
// start page is sent as well (a browser opening the page follows it), also
// as "503 Service Unavailable": a page that asks for it can tell that
// nobody may still be signed in. The header waits for both, which decide
// its status.
void printPageOrSignedOut()
{
    std::string why;
    switch (WaitForActionsUnderWay(RequestTime_TurnDeadline(kPageNeedSec), why)) {
    case UnderWay::Ended: break;
    case UnderWay::NotInTime:
        printHeader("503 Service Unavailable");
        out(kAnswerPageBusy);
        return;
    case UnderWay::Unknown:
        fprintf(stderr, "zuFiles: this page does not wait for the actions under way: %s\n",
                why.c_str());
        break;
    }
    std::string accountName;
    uint64_t userId = 0;
    const Account account = LookUpAccount(accountName, userId);
    if (account == Account::SignedIn && !accountName.empty()) {
        printHeader();
        PrintSignOutPage(accountName);
    } else {
        printHeader(account == Account::NoAnswer ? "503 Service Unavailable" : nullptr);
        out(kAnswerSignedOut);
    }
}

void signIn(const FormFields& form)
{
    const char* userName = form.field[0].value;
    const char* password = form.field[1].value;
    if (userName == nullptr || password == nullptr) {
        out(kAnswerIncompleteSignIn);
        return;
    }
    if (!turnCame(kSignInNeedSec)) {
        out(kAnswerBusy);
        return;
    }
    const int rv = HSDSignInWithPassword(userName, password);
    if (rv != 0) {
        printf(kAnswerFailureFormat, rv);
        return;
    }
    if (!TandrelGetSettings()) {
        std::string accountName;
        uint64_t userId = 0;
        if (GetUserAccount(accountName, userId) == 0) {
            TandrelEnable(userId, kSyncFolder, kArchiveFlag);
        }
    }
    PrintSignOutPage(userName);
}

void signOut()
{
    // The browser gets its answer before the daemon is asked to unlink, but
    // only once the sign-out has its ticket: a page request that the answer
    // leads to (the start page's check) comes after it, and waits for it.
    std::string why;
    const VPLTime_t deadline = RequestTime_TurnDeadline(kActionNeedSec);
    TurnTicket ticket;
    Turn turn = ticket.take(deadline, why);
    out(kAnswerSignedOut);
    fflush(stdout);
    if (turn == Turn::Taken) {
        turn = ticket.wait(deadline, why);
    }
    if (!goesOn(turn, why)) {
        return;
    }
    std::string accountName;
    uint64_t userId = 0;
    if (GetUserAccount(accountName, userId) == 0) {
        unlinkAndLogout(userId);
    }
}

void switchSyncFolder(const FormFields& form)
{
    if (!turnCame(kActionNeedSec)) {
        out(kAnswerBusy);
        return;
    }
    std::string accountName;
    uint64_t userId = 0;
    if (GetUserAccount(accountName, userId) != 0 || accountName.empty()) {
        out(kAnswerSignedOut);
        return;
    }
    // A request without the choice changes nothing.
    const char* choice = form.field[1].name;
    if (choice != nullptr) {
        if (strcmp(choice, "enable") == 0) {
            if (!TandrelGetSettings()) {
                TandrelEnable(userId, kSyncFolder, kArchiveFlag);
            }
        } else {
            TandrelDisable(userId, true);
        }
    }
    PrintSignOutPage(accountName);
}

void handlePost()
{
    // Any page the owner visits can make the browser post a form here (sign
    // the NAS out, or in to another account): such a post is refused before
    // anything is read or sent to the daemon.
    if (RequestFromOtherSite()) {
        out(kAnswerFromOtherSite);
        return;
    }
    const size_t length = contentLength();
    if (length >= ZUFILES_BODY_BUFFER_SIZE) {
        // A body that does not fit is refused whole rather than read in
        // part: a cut-off form could send cut-off credentials. The browser
        // is sent back to the start page, which says so.
        out(kAnswerBodyTooLong);
        return;
    }
    static char body[ZUFILES_BODY_BUFFER_SIZE];
    readBody(body, length);
    const FormFields form = decodeForm(body);

    const char* action = form.field[0].name;
    if (action != nullptr) {
        if (strcmp(action, "userName") == 0) {
            signIn(form);
        } else if (strcmp(action, "signout") == 0) {
            signOut();
        } else if (strcmp(action, "tandrel") == 0) {
            switchSyncFolder(form);
        }
    }
    // The body held the password of a sign-in.
    wipeSecret(body, sizeof(body));
}

}  // namespace

int main()
{
    RequestTime_Start();
    // The web server hands us the broken-pipe signal at its default. When
    // the browser has left, writing the answer must fail quietly instead of
    // ending the process: a sign-out prints its answer before it asks the
    // daemon to unlink and sign out, and those calls must still be made.
    // This process starts no other program, so the setting goes nowhere
    // else.
    signal(SIGPIPE, SIG_IGN);

    const char* method = getenv("REQUEST_METHOD");
    if (method != nullptr && strcmp(method, "GET") == 0) {
        printPageOrSignedOut();
    } else {
        printHeader();
        if (method != nullptr && strcmp(method, "POST") == 0) {
            handlePost();
        }
    }
    fflush(stdout);
    return 0;
}
