// zuFiles: the NAS app's web front end, a CGI program that the web server
// runs once per request behind "/cgi-bin/zuFiles.cgi".
//
// A page request (GET) shows the signed-in page when the daemon hsd reports
// a signed-in account and sends the browser back to the start page
// otherwise. A form (POST) is picked by its first field's name:
//   userName=<name>&<any>=<password>  sign in, link the NAS as a device,
//                                     register it as a personal storage node
//                                     with remote file access, switch the
//                                     sync folder on, show the page
//   signout=...                       answer at once, then unlink the NAS
//                                     and sign the account out
//   tandrel=...&enable|<other>=...    switch the sync folder on or off
// Every answer follows the CGI header and ends without a line break. What is
// signed in, linked and synced lives in the daemon; this process keeps
// nothing and always exits with status 0.

#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "hsdi_client.h"
#include "hsdi_rpc.pb.h"
#include "zuFiles_form.h"
#include "zuFiles_settings.h"

namespace {

const char kSyncFolder[] = "/shares/Public/raZuv";
const char kArchiveFlag[] = "1";

// Daemon results that the sequences take as success.
const int kStorageNodeAlreadyRegistered = -9097;
const int kNotSignedIn = -14118;

const char kAnswerSignedOut[] =
    "<script>document.location.href=\"/zuFiles/index.html?ret=signout\";</script>";
const char kAnswerIncompleteSignIn[] =
    "<script>document.location.href=\"/zuFiles/index.html?ret=301\";</script>";
const char kAnswerFailureFormat[] =
    "<script>document.location.href=\"/zuFiles/index.html?ret=%d\";</script>";

// Overwrites a secret before its memory is given back, so that the password
// does not outlive the request in freed heap or stack memory.
void wipe(void* data, size_t size)
{
    if (size != 0) {
        explicit_bzero(data, size);
    }
}

void wipe(std::string& secret)
{
    wipe(&secret[0], secret.size());
}

}  // namespace

// ---- account, device and sync-folder actions ----

// The signed-in account: its name and user id from the daemon's first listed
// player. 0 with both set; -1 when the call fails or nobody is signed in
// (outputs untouched).
int GetUserAccount(std::string& accountName, uint64_t& userId)
{
    hsd::GetSystemStateInput request;
    hsd::GetSystemStateOutput response;
    request.set_get_players(true);
    const int rv = hsdi::client::HSDIGetSystemState(request, response);
    if (rv != 0 || response.players().players_size() == 0) {
        return -1;
    }
    const hsd::CurrentPlayer& player = response.players().players(0);
    accountName = player.username();
    userId = player.user_id();
    return 0;
}

int login(const std::string& userName, const std::string& password, uint64_t& userId)
{
    userId = 0;
    hsd::LoginInput request;
    hsd::LoginOutput response;
    request.set_user_name(userName);
    request.set_password(password);
    const int rv = hsdi::client::HSDILogin(request, response);
    if (rv == 0) {
        userId = response.user_id();
    }
    wipe(*request.mutable_password());
    return rv;
}

int linkDevice(uint64_t userId)
{
    // Linux host names are at most 64 bytes; the buffer is terminated in
    // any case, since gethostname leaves a name that it cuts unterminated.
    char hostName[256];
    if (gethostname(hostName, sizeof(hostName)) != 0) {
        strcpy(hostName, "Bridge");
    }
    hostName[sizeof(hostName) - 1] = '\0';

    hsd::LinkDeviceInput request;
    request.set_user_id(userId);
    request.set_device_name(hostName);
    request.set_is_tovin_device(true);
    request.set_device_has_camera(false);
    request.set_device_class("IoTStorage");
    request.set_os_version("Embedded Linux");
    return hsdi::client::HSDILinkDevice(request);
}

int registerPsn(uint64_t userId)
{
    hsd::RegisterStorageNodeInput request;
    request.set_user_id(userId);
    const int rv = hsdi::client::HSDIRegisterStorageNode(request);
    return rv == kStorageNodeAlreadyRegistered ? 0 : rv;
}

int updateStorageNode(uint64_t userId, uint64_t deviceId,
                      bool setMediaServer, bool mediaServer,
                      bool setVirtDrive, bool virtDrive,
                      bool setRemoteFileAccess, bool remoteFileAccess)
{
    hsd::UpdateStorageNodeInput request;
    request.set_user_id(userId);
    if (deviceId != 0) {
        request.set_device_id(deviceId);
    }
    if (setMediaServer) {
        request.set_feature_media_server_enabled(mediaServer);
    }
    if (setVirtDrive) {
        request.set_feature_virt_drive_enabled(virtDrive);
    }
    if (setRemoteFileAccess) {
        request.set_feature_remote_file_access_enabled(remoteFileAccess);
    }
    return hsdi::client::HSDIUpdateStorageNode(request);
}

int update_psn(uint64_t userId)
{
    return updateStorageNode(userId, 0, false, false, false, false, true, true);
}

int unlinkDevice(uint64_t userId)
{
    hsd::UnlinkDeviceInput request;
    request.set_user_id(userId);
    return hsdi::client::HSDIUnlinkDevice(request) == 0 ? 0 : -1;
}

int logout(uint64_t userId)
{
    hsd::LogoutInput request;
    request.set_local_user_id(userId);
    const int rv = hsdi::client::HSDILogout(request);
    return rv == kNotSignedIn ? 0 : rv;
}

// Signs in and sets the NAS up: Login, LinkDevice, RegisterStorageNode and
// remote file access on. Undoes the steps done before a failing one (except
// for the last step, whose failure leaves everything in place) and returns
// the failing step's result, else 0. The strings are the caller's copies; the
// password is wiped before they go.
int HSDSignInWithPassword(std::string userName, std::string password)
{
    uint64_t userId = 0;
    int rv = login(userName, password, userId);
    wipe(password);
    if (rv != 0) {
        return rv;
    }

    rv = linkDevice(userId);
    if (rv != 0) {
        logout(userId);
        return rv;
    }
    // The daemon needs a moment after each step before the next one sees it.
    sleep(1);

    rv = registerPsn(userId);
    if (rv != 0) {
        unlinkDevice(userId);
        logout(userId);
        return rv;
    }
    sleep(2);

    return update_psn(userId);
}

namespace {

// Whether the sync folder is on: the last of the daemon's sync-folder
// entries decides; no entry, or a failed call, counts as off.
bool TandrelGetSettings()
{
    hsd::GetSyncStateInput request;
    hsd::GetSyncStateOutput response;
    request.set_get_tandrel_sync_settings(true);
    if (hsdi::client::HSDIGetSyncState(request, response) != 0) {
        return false;
    }
    bool enabled = false;
    for (const hsd::SyncFeatureSettings& entry : response.tandrel_sync_settings()) {
        enabled = entry.sync_feature_enabled();
    }
    return enabled;
}

}  // namespace

int TandrelEnable(uint64_t userId, const std::string& folder, const std::string& archiveFlag)
{
    hsd::UpdateSyncSettingsInput request;
    hsd::UpdateSyncSettingsOutput response;
    request.set_user_id(userId);
    hsd::SyncFeatureSettingsRequest* tandrel = request.mutable_configure_tandrel_sync();
    tandrel->set_enable_sync_feature(true);
    tandrel->set_set_sync_feature_path(folder);
    tandrel->set_is_archive_storage(strtol(archiveFlag.c_str(), nullptr, 10) != 0);
    return hsdi::client::HSDIUpdateSyncSettings(request, response);
}

int TandrelDisable(uint64_t userId, bool removeHistory)
{
    hsd::UpdateSyncSettingsInput request;
    hsd::UpdateSyncSettingsOutput response;
    request.set_user_id(userId);
    hsd::SyncFeatureSettingsRequest* tandrel = request.mutable_configure_tandrel_sync();
    tandrel->set_enable_sync_feature(false);
    tandrel->set_remove_sync_history(removeHistory);
    const int rv = hsdi::client::HSDIUpdateSyncSettings(request, response);
    if (rv != 0) {
        printf("HSDIUpdateSyncSettings:%d trying to set_enable_sync_feature(false) for Tandrel, "
               "userId=%llu, err=%d",
               rv, static_cast<unsigned long long>(userId),
               static_cast<int>(response.configure_tandrel_sync_err()));
    }
    return rv;
}

// ---- the signed-in page ----

namespace {

// The account name as HTML text: markup characters become references.
void printEscaped(const std::string& text)
{
    for (char c : text) {
        switch (c) {
        case '&': fputs("&amp;", stdout); break;
        case '<': fputs("&lt;", stdout); break;
        case '>': fputs("&gt;", stdout); break;
        case '"': fputs("&quot;", stdout); break;
        case '\'': fputs("&#39;", stdout); break;
        default: putchar(c); break;
        }
    }
}

void out(const char* piece)
{
    fputs(piece, stdout);
}

}  // namespace

// The page a signed-in owner sees, printed as one line: header with the
// account name and the sign-out form, picture and description, download
// link, footer, then the language scripts and the page script.
void PrintSignOutPage(const std::string& accountName)
{
    // Document head.
    out("<!DOCTYPE html>");
    out("<html>");
    out("<head>");
    out("<title>Tovin KLEM Apps</title>");
    out("<meta charset=\"UTF-8\"/>");
    out("<link href=/zuFiles/images/zuFavicon.ico title=\"favicon\" rel=\"shortcut icon\" type=\"image/x-icon\"/>");
    out("<link href=\"/zuFiles/style.css\" rel=\"stylesheet\" type=\"text/css\">");
    out("<link href=\"/zuFiles/reset.css\" rel=\"stylesheet\" type=\"text/css\">");
    out("<script type=\"text/javascript\" src=\"/zuFiles/js/jquery.js\"></script>");
    out("<script type=\"text/javascript\" src=\"/zuFiles/js/jquery.localisation.js\"></script>");
    out("</head>");

    // Header with the account menu.
    out("<body>");
    out("<div id=\"header\">");
    out("<div class=\"box\">");
    out("<div class=\"zulogo\"><img src=\"/zuFiles/images/zuLogo.png\"></div>");
    out("<div class=\"nav\">");
    out("<ul>");
    out("<li>");
    out("<a href=\"#\" id=\"account\">");
    printEscaped(accountName);
    out("</a>");
    out("<a href=\"#\" id=\"mobilemenubutton\"></a>");
    out("<ul>");
    out("<li><a href=\"javascript:void(0);\" id=\"signout\" onclick=\"document.getElementById('signoutForm').submit();\">Sign out</a></li>");
    out("<form id=\"signoutForm\" method=\"POST\" action=\"/cgi-bin/zuFiles.cgi\">");
    out("<input type='hidden' name='signout' value='true'/>");
    out("<input type='hidden' type='submit' value='Sign out'/>");
    out("</form>");
    out("</ul>");
    out("</li>");
    out("<li>");
    out("<span class=\"triangle-down\"></span>");
    out("</li>");
    out("</ul>");
    out("</div>");
    out("</div>");
    out("</div>");

    // Picture, caption and description.
    out("<div class=\"signoutbox\">");
    out("<div class=\"flowchart\">");
    out("<img src=\"/zuFiles/images/flowchart.png\">");
    out("<div class=\"title\">");
    out("<div class=\"test\">");
    out("<span class=\"flowchart_text\">All your files, always available</span>");
    out("</div>");
    out("</div>");
    out("</div>");
    out("<div class=\"flowchart_letter\">");
    out("zuFiles makes it easy to access files from any of your devices over a wireless or mobile network, whenever you like. You can browse files on your PC or network-attached storage (NAS) drives. You can also upload files to your PC or NAS.");
    out("</div>");

    // Download box.
    out("<div class=\"downloadbox\">");
    out("<div class=\"download_icon\">");
    out("<h1><a id=\"download\" href=\"");
    out(ZUFILES_SERVICE_SITE);
    out("/ops/downloads\" target=\"_blank\">Download</a></h1>");
    out("</div>");
    out("<div class=\"download_arrow\"><img src=\"/zuFiles/images/dl_arrow.png\"></div>");
    out("</div>");
    out("</div>");

    // Footer and the end of the document.
    out("<div id=\"footer\">");
    out("<div>");
    out("<div id=\"languagePref\"></div>");
    out("<img id=\"miniTovin\" src=\"/zuFiles/images/logo-small.png\">");
    out("<img id=\"miniWorld\" src=\"/zuFiles/images/world.png\">");
    out("<div id=\"copyright\">");
    out(ZUFILES_FOOTER_NOTICE);
    out("</div>");
    out("<div id=\"legal\">");
    out("|&nbsp;&nbsp; <a id=\"privacy\" href=\"");
    out(ZUFILES_SERVICE_SITE);
    out("/ops/showPrivacy\" target=\"_blank\">Privacy Policy</a>");
    out("|&nbsp;&nbsp; <a id=\"terms\" href=\"");
    out(ZUFILES_SERVICE_SITE);
    out("/ops/showEula\" target=\"_blank\">Terms of service</a> |");
    out("</div>");
    out("</div>");
    out("</div>");
    out("</body>");
    out("</html>");

    // Language choice: the "zuFilesLang" cookie, else the browser's language,
    // which is then stored in the cookie.
    out("<script>");
    out("var currentLanguage = \"\";");
    out("var cookiePairs = document.cookie.split(\";\");");
    out("for( var i = 0; i < cookiePairs.length; i += 1 )");
    putchar('{');
    out("if(cookiePairs[i].split(\"=\")[0].indexOf(\"zuFilesLang\") >= 0)");
    putchar('{');
    out("currentLanguage = cookiePairs[i].split(\"=\")[1];");
    out("break;");
    putchar('}');
    putchar('}');
    out("if(currentLanguage == \"\")");
    putchar('{');
    out("currentLanguage = navigator.language || navigator.userLanguage;");
    out("document.cookie = 'zuFilesLang=' + currentLanguage + '; path=/';");
    putchar('}');
    out("var Images = {'selectArrow.png': '/zuFiles/images/selectArrow.png', 'selectArrowUp.png': '/zuFiles/images/selectArrowUp.png'};");
    out("</script>");

    // Localisation: load the language files and replace the page's texts.
    out("<script>");
    out("$(function(){");
    out("$.localise('zuFiles', {loadBase: true, path: '/zuFiles/js/lang/'});");
    out("changeLangs();");
    out("});");
    out("function changeLangs(){");
    out("document.cookie = 'zuFilesLang=' + currentLanguage + '; path=/';");
    out("$.localise('/zuFiles/js/lang/zuFiles', {loadBase: true, language: currentLanguage});");
    out("document.title = TovinKLEMApps;");
    out("$(\"#signout\").text(SignOut);");
    out("$(\".flowchart_text\").text(FilesAvailable);");
    out("$(\".flowchart_letter\").text(zuFilesDescription);");
    out("$(\"#download\").text(Download);");
    out("$(\"#copyright\").text(Copyright);");
    out("$(\"#privacy\").text(PrivacyPolicy);");
    out("$(\"#terms\").text(TermsOfServices);");
    putchar('}');
    out("</script>");

    // The app's page script.
    out("<script src=/zuFiles/js/scripts.js></script>");
}

// ---- request decoding and dispatch ----

namespace {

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

void printPageOrSignedOut()
{
    std::string accountName;
    uint64_t userId = 0;
    if (GetUserAccount(accountName, userId) == 0 && !accountName.empty()) {
        PrintSignOutPage(accountName);
    } else {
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
    // The browser gets its answer before the daemon is asked to unlink.
    out(kAnswerSignedOut);
    fflush(stdout);
    std::string accountName;
    uint64_t userId = 0;
    if (GetUserAccount(accountName, userId) == 0) {
        unlinkDevice(userId);
        logout(userId);
    }
}

void switchSyncFolder(const FormFields& form)
{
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
    const size_t length = contentLength();
    if (length >= ZUFILES_BODY_BUFFER_SIZE) {
        // A body that does not fit is refused whole rather than read in
        // part: a cut-off form could send cut-off credentials.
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
    wipe(body, sizeof(body));
}

}  // namespace

int main()
{
    // The web server hands us the broken-pipe signal at its default. When
    // the browser has left, writing the answer must fail quietly instead of
    // ending the process: a sign-out prints its answer before it asks the
    // daemon to unlink and sign out, and those calls must still be made.
    // This process starts no other program, so the setting goes nowhere
    // else.
    signal(SIGPIPE, SIG_IGN);

    out("Content-type: text/html\n\n");

    const char* method = getenv("REQUEST_METHOD");
    if (method != nullptr) {
        if (strcmp(method, "GET") == 0) {
            printPageOrSignedOut();
        } else if (strcmp(method, "POST") == 0) {
            handlePost();
        }
    }
    fflush(stdout);
    return 0;
}
