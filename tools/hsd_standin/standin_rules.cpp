// Rules file of the hsd stand-in: parsing and the per-rule use counts.

#include "standin_rules.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace standin {
namespace {

// clang-format off
const char* const kStatusNames[] = {
    "OK", "IO_ERROR", "BAD_REQUEST", "BAD_RESPONSE", "BAD_RESPONSE_SERVER",
    "INTERNAL_ERROR", "HEADER_ERROR", "UNKNOWN_METHOD", nullptr, nullptr,
    "BAD_REQUEST_SERVER",
};
// clang-format on

bool parseInt(const std::string& text, int64_t lo, int64_t hi, int64_t* out)
{
    // Accepts only a whole base-10 number within [lo, hi]. An empty text, trailing characters such
    // as "12ms", an overflow reported through errno or a value out of range all fail and leave
    // *out untouched.
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    long long v = strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) {
        return false;
    }
    *out = v;
    return true;
}

bool parseStatus(const std::string& text, int64_t* out)
{
    // A name's index in kStatusNames is the number it stands for, so "BAD_REQUEST" gives 2. The
    // two null slots have no name and can only be given as numbers, and any text that is not a
    // name falls back to a decimal within 32 bits.
    for (size_t i = 0; i < sizeof(kStatusNames) / sizeof(kStatusNames[0]); ++i) {
        if (kStatusNames[i] != nullptr && text == kStatusNames[i]) {
            *out = static_cast<int64_t>(i);
            return true;
        }
    }
    return parseInt(text, INT32_MIN, INT32_MAX, out);
}

// "%20" and friends: two hex digits give one byte; anything else stays.
std::string unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both hex digits must lie inside the text, so "%4" at the end or "%zz" are copied as they
        // are. "%41" becomes the single byte 0x41, and i then skips the two digits.
        if (text[i] == '%' && i + 2 < text.size() &&
            isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// One "key=value" of a rule; an error text when it is not understood.
std::string applyKey(Rule& rule, const std::string& key, const std::string& value)
{
    // A repeated key overwrites the earlier one, so "delay=5 delay=9" leaves 9. The empty string
    // returned at the end means success, and any other text is the error the caller reports.
    int64_t n = 0;
    if (key == "appStatus") {
        if (!parseInt(value, INT32_MIN, INT32_MAX, &n)) return "appStatus needs a 32-bit number";
        rule.appStatus = static_cast<int32_t>(n);
    } else if (key == "status") {
        if (!parseStatus(value, &n)) return "status needs a status name or a number";
        rule.status = n;
    } else if (key == "detail") {
        rule.detail = unescape(value);
    } else if (key == "players") {
        if (value != "empty" && value != "absent") return "players is empty or absent";
        rule.players = value;
    } else if (key == "tandrel") {
        // "none" stores an empty list, which still counts as set. An empty value reads no part and
        // is caught by the emptiness check, and "on,,off" or "," fail because an empty part is
        // neither word.
        std::vector<bool> entries;
        if (value != "none") {
            std::stringstream parts(value);
            std::string part;
            while (std::getline(parts, part, ',')) {
                if (part == "on") {
                    entries.push_back(true);
                } else if (part == "off") {
                    entries.push_back(false);
                } else {
                    return "tandrel is none or a comma list of on and off";
                }
            }
            if (entries.empty()) return "tandrel is none or a comma list of on and off";
        }
        rule.tandrel = entries;
    } else if (key == "tandrelErr") {
        if (!parseInt(value, INT32_MIN, INT32_MAX, &n)) return "tandrelErr needs a 32-bit number";
        rule.tandrelErr = static_cast<int32_t>(n);
    } else if (key == "action") {
        if (value == "close") {
            rule.action = Action::Close;
        } else if (value == "close-after-status") {
            rule.action = Action::CloseAfterStatus;
        } else if (value == "truncate") {
            rule.action = Action::Truncate;
        } else if (value == "missing-field") {
            rule.action = Action::MissingField;
        } else if (value == "hang") {
            rule.action = Action::Hang;
        } else {
            return "action is close, close-after-status, truncate, missing-field or hang";
        }
    } else if (key == "delay") {
        if (!parseInt(value, 0, 600000, &n)) return "delay needs milliseconds (0 to 600000)";
        rule.delayMs = static_cast<int>(n);
    } else if (key == "trickle") {
        if (!parseInt(value, 0, 600000, &n)) return "trickle needs milliseconds (0 to 600000)";
        rule.trickleMs = static_cast<int>(n);
    } else if (key == "times") {
        // times=0 is accepted and means the rule never applies, because take() skips a rule once
        // its uses reach times.
        if (!parseInt(value, 0, INT32_MAX, &n)) return "times needs a count";
        rule.times = static_cast<int>(n);
    } else {
        return "unknown key \"" + key + "\"";
    }
    return "";
}

}  // namespace

ParsedRules parseRules(const std::string& content)
{
    ParsedRules parsed;
    std::stringstream lines(content);
    std::string line;
    // Lines are counted from 1 including blank and comment lines, so the numbers in errors match
    // the file. The '\r' is dropped so that CRLF files parse the same.
    int lineNo = 0;
    while (std::getline(lines, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::stringstream words(line);
        std::string method;
        // The first whitespace-separated word is the method. Blank lines and lines whose first
        // word starts with '#' are skipped, so "  # note" is a comment too.
        if (!(words >> method) || method[0] == '#') {
            continue;
        }
        Rule rule;
        rule.method = method;
        rule.text = line;
        std::string word;
        std::string error;
        // Reading stops at the first bad word, and the whole line is then dropped rather than kept
        // with the keys read so far.
        while (error.empty() && words >> word) {
            size_t eq = word.find('=');
            if (eq == std::string::npos || eq == 0) {
                error = "\"" + word + "\" is not key=value";
            } else {
                error = applyKey(rule, word.substr(0, eq), word.substr(eq + 1));
            }
        }
        // A valid Listen line is not a rule: only its delay is kept, its other keys are checked
        // but unused, and a later Listen line overrides an earlier one.
        if (error.empty() && method == "Listen") {
            parsed.listenDelayMs = rule.delayMs;
            continue;
        }
        if (!error.empty()) {
            parsed.errors.push_back("line " + std::to_string(lineNo) + ": " + error + " (ignored)");
            continue;
        }
        parsed.rules.push_back(rule);
    }
    return parsed;
}

// The file's whole content and what tells this writing of it from another,
// both from one open file, so that a rename between the two cannot mix two
// files. No file reads as empty.
RuleBook::Stamp RuleBook::read(std::string* content) const
{
    // A missing path or a failed open gives exists false and empty content, equal to the default
    // stamp, so an absent file compares equal from call to call. If fstat fails, the content is
    // still read but the stamp keeps its defaults.
    Stamp stamp;
    content->clear();
    if (path_.empty()) {
        return stamp;
    }
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return stamp;
    }
    struct stat st;
    if (fstat(fd, &st) == 0) {
        stamp.exists = true;
        stamp.dev = static_cast<uint64_t>(st.st_dev);
        stamp.ino = static_cast<uint64_t>(st.st_ino);
        stamp.size = static_cast<int64_t>(st.st_size);
        stamp.mtimeSec = static_cast<int64_t>(st.st_mtim.tv_sec);
        stamp.mtimeNsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
        stamp.ctimeSec = static_cast<int64_t>(st.st_ctim.tv_sec);
        stamp.ctimeNsec = static_cast<int64_t>(st.st_ctim.tv_nsec);
    }
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // EINTR retries the read. Any other error ends the loop with what was read so far, the
        // same as end of file.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        content->append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return stamp;
}

bool RuleBook::reload(std::vector<std::string>* errors)
{
    std::string content;
    const Stamp stamp = read(&content);
    // A reparse happens when either the stamp or the bytes differ. The first call always parses
    // because loaded_ starts false, even when there is no file.
    if (loaded_ && stamp == stamp_ && content == content_) {
        return false;
    }
    loaded_ = true;
    stamp_ = stamp;
    content_ = content;
    parsed_ = parseRules(content);
    // Use counts are keyed by rule index and would point at other rules after a reparse, so every
    // times= count restarts.
    used_.clear();
    if (errors != nullptr) {
        *errors = parsed_.errors;
    }
    return true;
}

std::optional<Rule> RuleBook::take(const std::string& method, std::vector<std::string>* errors)
{
    // The lock covers both reload and the count update, so two concurrent connections cannot both
    // take the last use of a times= rule.
    std::lock_guard<std::mutex> lock(mutex_);
    reload(errors);
    for (size_t i = 0; i < parsed_.rules.size(); ++i) {
        const Rule& rule = parsed_.rules[i];
        // Rules are tried in file order, so a "*" rule above a method's own rule hides it until
        // the "*" rule is used up.
        if (rule.method != "*" && rule.method != method) {
            continue;
        }
        int& uses = used_[i];
        // With times=2, the first two matching calls take the rule and the third moves on to the
        // next matching rule. times -1 never runs out.
        if (rule.times >= 0 && uses >= rule.times) {
            continue;
        }
        ++uses;
        return rule;
    }
    return std::nullopt;
}

int RuleBook::listenDelayMs()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> ignored;
    // The errors found here are discarded, and because reload then counts this writing as seen, a
    // later take() does not report them.
    reload(&ignored);
    return parsed_.listenDelayMs;
}

}  // namespace standin
