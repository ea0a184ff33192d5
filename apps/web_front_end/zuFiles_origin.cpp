// Where a posted form of the web front end zuFiles comes from.

#include "zuFiles_origin.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

namespace {

// A host and port, as an origin or a Host header names them.
struct Authority {
    std::string host;  // lower case; an IPv6 address keeps its brackets
    long port = -1;
};

// Parses "host", "host:port", "[v6]" or "[v6]:port"; a missing port is
// `defaultPort`. False when it cannot be read.
bool parseAuthority(const std::string& text, long defaultPort, Authority& out)
{
    std::string host;
    std::string port;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos) {
            return false;
        }
        host = text.substr(0, close + 1);
        const std::string rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') {
                return false;
            }
            port = rest.substr(1);
        }
    } else {
        const size_t colon = text.find(':');
        host = text.substr(0, colon);
        if (colon != std::string::npos) {
            port = text.substr(colon + 1);
        }
    }
    // A name with a trailing dot is the same name written in full (the
    // root of the DNS): browsers keep the dot in Origin, web servers may
    // drop it from Host.
    if (host.size() > 1 && host.back() == '.' && host[0] != '[') {
        host.pop_back();
    }
    if (host.empty() || host.find_first_of("/?#@ \t") != std::string::npos) {
        return false;
    }
    for (char& c : host) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    long number = defaultPort;
    if (!port.empty()) {
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        number = strtol(port.c_str(), nullptr, 10);
    }
    if (number < 1 || number > 65535) {
        return false;
    }
    out.host = host;
    out.port = number;
    return true;
}

long schemeDefaultPort(const std::string& scheme)
{
    if (strcasecmp(scheme.c_str(), "http") == 0) {
        return 80;
    }
    if (strcasecmp(scheme.c_str(), "https") == 0) {
        return 443;
    }
    return -1;
}

// The port a request without one in its Host header was sent to.
long requestDefaultPort()
{
    const char* https = getenv("HTTPS");
    const char* scheme = getenv("REQUEST_SCHEME");
    if ((https != nullptr && strcasecmp(https, "on") == 0) ||
        (scheme != nullptr && strcasecmp(scheme, "https") == 0)) {
        return 443;
    }
    return 80;
}

// Whether an Origin header names the host and port of the request.
bool originIsRequestHost(const char* originText, const char* hostText)
{
    const std::string origin(originText);
    const size_t sep = origin.find("://");
    if (sep == std::string::npos || hostText == nullptr) {
        // "null" (a sandboxed frame, a file, a redirect from elsewhere),
        // anything else that is no origin, or nothing to compare it with.
        return false;
    }
    Authority from;
    Authority to;
    return parseAuthority(origin.substr(sep + 3), schemeDefaultPort(origin.substr(0, sep)), from) &&
           parseAuthority(hostText, requestDefaultPort(), to) && from.host == to.host &&
           from.port == to.port;
}

}  // namespace

bool RequestFromOtherSite()
{
    if (const char* site = getenv("HTTP_SEC_FETCH_SITE")) {
        return strcmp(site, "same-origin") != 0 && strcmp(site, "none") != 0;
    }
    if (const char* origin = getenv("HTTP_ORIGIN")) {
        return !originIsRequestHost(origin, getenv("HTTP_HOST"));
    }
    return false;
}
