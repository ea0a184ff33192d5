// The signed-in page of the web front end zuFiles, printed from one
// template.

#include "zuFiles_page.h"

#include <stdio.h>
#include <string.h>

#include "zuFiles_settings.h"

namespace {

// The page, one line without a line break. Each "@NAME@" is an insertion
// point: ACCOUNT the account name as HTML text, SITE the service site,
// NOTICE the footer notice; the rest of the page holds no "@".
const char kPage[] =
    // Document head.
    "<!DOCTYPE html>"
    "<html>"
    "<head>"
    "<title>Tovin KLEM Apps</title>"
    "<meta charset=\"UTF-8\"/>"
    "<link href=/zuFiles/images/zuFavicon.ico title=\"favicon\" rel=\"shortcut icon\" type=\"image/x-icon\"/>"
    "<link href=\"/zuFiles/style.css\" rel=\"stylesheet\" type=\"text/css\">"
    "<link href=\"/zuFiles/reset.css\" rel=\"stylesheet\" type=\"text/css\">"
    "<script type=\"text/javascript\" src=\"/zuFiles/js/jquery.js\"></script>"
    "<script type=\"text/javascript\" src=\"/zuFiles/js/jquery.localisation.js\"></script>"
    "</head>"

    // Header with the account menu.
    "<body>"
    "<div id=\"header\">"
    "<div class=\"box\">"
    "<div class=\"zulogo\"><img src=\"/zuFiles/images/zuLogo.png\"></div>"
    "<div class=\"nav\">"
    "<ul>"
    "<li>"
    "<a href=\"#\" id=\"account\">@ACCOUNT@</a>"
    "<a href=\"#\" id=\"mobilemenubutton\"></a>"
    "<ul>"
    "<li><a href=\"javascript:void(0);\" id=\"signout\" onclick=\"document.getElementById('signoutForm').submit();\">Sign out</a></li>"
    "<form id=\"signoutForm\" method=\"POST\" action=\"/cgi-bin/zuFiles.cgi\">"
    "<input type='hidden' name='signout' value='true'/>"
    "<input type='hidden' type='submit' value='Sign out'/>"
    "</form>"
    "</ul>"
    "</li>"
    "<li>"
    "<span class=\"triangle-down\"></span>"
    "</li>"
    "</ul>"
    "</div>"
    "</div>"
    "</div>"

    // Picture, caption and description.
    "<div class=\"signoutbox\">"
    "<div class=\"flowchart\">"
    "<img src=\"/zuFiles/images/flowchart.png\">"
    "<div class=\"title\">"
    "<div class=\"test\">"
    "<span class=\"flowchart_text\">All your files, always available</span>"
    "</div>"
    "</div>"
    "</div>"
    "<div class=\"flowchart_letter\">"
    "zuFiles makes it easy to access files from any of your devices over a wireless or mobile network, whenever you like. You can browse files on your PC or network-attached storage (NAS) drives. You can also upload files to your PC or NAS."
    "</div>"

    // Download box.
    "<div class=\"downloadbox\">"
    "<div class=\"download_icon\">"
    "<h1><a id=\"download\" href=\"@SITE@/ops/downloads\" target=\"_blank\">Download</a></h1>"
    "</div>"
    "<div class=\"download_arrow\"><img src=\"/zuFiles/images/dl_arrow.png\"></div>"
    "</div>"
    "</div>"

    // Footer and the end of the document.
    "<div id=\"footer\">"
    "<div>"
    "<div id=\"languagePref\"></div>"
    "<img id=\"miniTovin\" src=\"/zuFiles/images/logo-small.png\">"
    "<img id=\"miniWorld\" src=\"/zuFiles/images/world.png\">"
    "<div id=\"copyright\">@NOTICE@</div>"
    "<div id=\"legal\">"
    "|&nbsp;&nbsp; <a id=\"privacy\" href=\"@SITE@/ops/showPrivacy\" target=\"_blank\">Privacy Policy</a>"
    "|&nbsp;&nbsp; <a id=\"terms\" href=\"@SITE@/ops/showEula\" target=\"_blank\">Terms of service</a> |"
    "</div>"
    "</div>"
    "</div>"
    "</body>"
    "</html>"

    // Language choice: the "zuFilesLang" cookie, else the browser's language,
    // which is then stored in the cookie.
    "<script>"
    "var currentLanguage = \"\";"
    "var cookiePairs = document.cookie.split(\";\");"
    "for( var i = 0; i < cookiePairs.length; i += 1 ){"
    "if(cookiePairs[i].split(\"=\")[0].indexOf(\"zuFilesLang\") >= 0){"
    "currentLanguage = cookiePairs[i].split(\"=\")[1];"
    "break;}}"
    "if(currentLanguage == \"\"){"
    "currentLanguage = navigator.language || navigator.userLanguage;"
    "document.cookie = 'zuFilesLang=' + currentLanguage + '; path=/';}"
    "var Images = {'selectArrow.png': '/zuFiles/images/selectArrow.png', 'selectArrowUp.png': '/zuFiles/images/selectArrowUp.png'};"
    "</script>"

    // Localisation: load the language files and replace the page's texts.
    "<script>"
    "$(function(){"
    "$.localise('zuFiles', {loadBase: true, path: '/zuFiles/js/lang/'});"
    "changeLangs();"
    "});"
    "function changeLangs(){"
    "document.cookie = 'zuFilesLang=' + currentLanguage + '; path=/';"
    "$.localise('/zuFiles/js/lang/zuFiles', {loadBase: true, language: currentLanguage});"
    "document.title = TovinKLEMApps;"
    "$(\"#signout\").text(SignOut);"
    "$(\".flowchart_text\").text(FilesAvailable);"
    "$(\".flowchart_letter\").text(zuFilesDescription);"
    "$(\"#download\").text(Download);"
    "$(\"#copyright\").text(Copyright);"
    "$(\"#privacy\").text(PrivacyPolicy);"
    "$(\"#terms\").text(TermsOfServices);}"
    "</script>"

    // The app's page script.
    "<script src=/zuFiles/js/scripts.js></script>";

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

// Prints what goes in at the insertion point `name` (`length` bytes long).
void printInsertion(const char* name, size_t length, const std::string& accountName)
{
    const auto is = [name, length](const char* point) {
        return length == strlen(point) && memcmp(name, point, length) == 0;
    };
    if (is("ACCOUNT")) {
        printEscaped(accountName);
    } else if (is("SITE")) {
        fputs(ZUFILES_SERVICE_SITE, stdout);
    } else if (is("NOTICE")) {
        fputs(ZUFILES_FOOTER_NOTICE, stdout);
    }
}

}  // namespace

void PrintSignOutPage(const std::string& accountName)
{
    const char* text = kPage;
    for (;;) {
        const char* point = strchr(text, '@');
        if (point == nullptr) {
            fputs(text, stdout);
            return;
        }
        fwrite(text, 1, static_cast<size_t>(point - text), stdout);
        const char* name = point + 1;
        const char* end = strchr(name, '@');
        printInsertion(name, static_cast<size_t>(end - name), accountName);
        text = end + 1;
    }
}
