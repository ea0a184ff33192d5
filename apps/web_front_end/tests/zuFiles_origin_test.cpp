// Where a posted form comes from: RequestFromOtherSite() on the CGI
// environment the web server hands over, in-process, one row per request.
// The whole program's answer to a refused or an own post is tested in
// zuFiles_test.cpp.

#include "zuFiles_origin.h"

#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Every variable RequestFromOtherSite() reads.
const char* const kVariables[] = {"HTTP_SEC_FETCH_SITE", "HTTP_ORIGIN", "HTTP_HOST", "HTTPS",
                                  "REQUEST_SCHEME"};

// The environment is the process's: the rows change it, and this puts back
// what was there before the table, however the test ends.
class SavedVariables {
public:
    SavedVariables()
    {
        for (const char* name : kVariables) {
            const char* value = getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~SavedVariables()
    {
        for (size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i]) {
                setenv(kVariables[i], saved_[i]->c_str(), 1);
            } else {
                unsetenv(kVariables[i]);
            }
        }
    }

private:
    std::vector<std::optional<std::string>> saved_;
};

enum class Verdict { kOwnSite, kOtherSite };

struct Row {
    const char* name;
    std::vector<std::string> env;  // "NAME=value"
    Verdict verdict;
};

// The NAS as the browser addressed it.
const char kNas[] = "HTTP_HOST=test-nas:8080";

TEST(ZuFilesOriginTest, TellsOwnPostsFromOtherSites)
{
    const Verdict own = Verdict::kOwnSite;
    const Verdict other = Verdict::kOtherSite;
    const Row rows[] = {
        // Current browsers say where the form comes from.
        {"cross-site",
         {"HTTP_SEC_FETCH_SITE=cross-site", "HTTP_ORIGIN=http://evil.example", kNas},
         other},
        // Another port of the NAS's own name (same-site), even with an
        // origin that looks like the NAS's.
        {"same-site other port",
         {"HTTP_SEC_FETCH_SITE=same-site", "HTTP_ORIGIN=http://test-nas:9090", kNas},
         other},
        {"same-site same origin text",
         {"HTTP_SEC_FETCH_SITE=same-site", "HTTP_ORIGIN=http://test-nas:8080", kNas},
         other},
        {"unknown fetch site", {"HTTP_SEC_FETCH_SITE=bogus", kNas}, other},
        {"same-origin",
         {"HTTP_SEC_FETCH_SITE=same-origin", "HTTP_ORIGIN=http://test-nas:8080", kNas},
         own},
        // Typed into the address bar, or opened from a bookmark.
        {"fetch site none", {"HTTP_SEC_FETCH_SITE=none", kNas}, own},
        // Nothing tells: a script, a command-line client, a very old browser.
        {"no browser headers", {}, own},

        // Older browsers, and current ones over plain HTTP: only the origin,
        // which must be the host the request went to, its name in any case,
        // the port written or the scheme's default.
        {"other origin", {"HTTP_ORIGIN=http://evil.example", kNas}, other},
        {"other port", {"HTTP_ORIGIN=http://test-nas:9090", kNas}, other},
        {"origin null", {"HTTP_ORIGIN=null", kNas}, other},
        {"origin without host", {"HTTP_ORIGIN=http://test-nas:8080"}, other},
        {"origin with a path", {"HTTP_ORIGIN=http://test-nas:8080/x", kNas}, other},
        {"http origin, https request",
         {"HTTP_ORIGIN=http://test-nas", "HTTP_HOST=test-nas", "HTTPS=on"},
         other},
        {"origin is host", {"HTTP_ORIGIN=http://test-nas:8080", kNas}, own},
        {"origin default port", {"HTTP_ORIGIN=http://Test-NAS", "HTTP_HOST=test-nas:80"}, own},
        {"https default port",
         {"HTTP_ORIGIN=https://test-nas", "HTTP_HOST=test-nas", "HTTPS=on"},
         own},
        {"ipv6", {"HTTP_ORIGIN=http://[::1]:8080", "HTTP_HOST=[::1]:8080"}, own},

        // The NAS's name written in full, with the root's trailing dot: the
        // browser keeps it in Origin, a web server may drop it from Host, or
        // keep it. Where only one side has it, only the dot rule accepts.
        {"origin name in full",
         {"HTTP_ORIGIN=http://nas.example.:8080", "HTTP_HOST=nas.example:8080"},
         own},
        {"host name in full",
         {"HTTP_ORIGIN=http://nas.example:8080", "HTTP_HOST=nas.example.:8080"},
         own},
        {"both names in full",
         {"HTTP_ORIGIN=http://NAS.example.", "HTTP_HOST=nas.example.", "HTTPS=off"},
         own},
        {"origin name in full, default ports",
         {"HTTP_ORIGIN=http://nas.example.", "HTTP_HOST=nas.example"},
         own},
        {"origin name in full, host's port written",
         {"HTTP_ORIGIN=http://NAS.example.", "HTTP_HOST=nas.example:80"},
         own},
        {"host name in full, https default ports",
         {"HTTP_ORIGIN=https://nas.example", "HTTP_HOST=nas.example.", "REQUEST_SCHEME=https"},
         own},
        // Only one trailing dot is dropped, and only from a name: another
        // port is still another site, "test-nas.." is not the NAS's name,
        // and an IPv6 address takes no dot.
        {"other port, name in full", {"HTTP_ORIGIN=http://test-nas.:9090", kNas}, other},
        {"origin name with two dots", {"HTTP_ORIGIN=http://test-nas..:8080", kNas}, other},
        {"host name with two dots",
         {"HTTP_ORIGIN=http://test-nas:8080", "HTTP_HOST=test-nas..:8080"},
         other},
        {"ipv6 origin with a dot",
         {"HTTP_ORIGIN=http://[::1].:8080", "HTTP_HOST=[::1]:8080"},
         other},
        {"ipv6 host with a dot", {"HTTP_ORIGIN=http://[::1]:8080", "HTTP_HOST=[::1].:8080"}, other},
    };
    SavedVariables saved;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const char* name : kVariables) {
            unsetenv(name);
        }
        for (const std::string& setting : row.env) {
            const size_t eq = setting.find('=');
            ASSERT_NE(eq, std::string::npos) << setting;
            setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
        }
        EXPECT_EQ(RequestFromOtherSite(), row.verdict == Verdict::kOtherSite);
    }
}

}  // namespace
