// Rules file of the hsd stand-in: scripted answers and wire misbehaviours,
// one rule per line, re-read on every connection so that a test can change
// the next answer between two calls.
//
//   # comment
//   <Method|*> key=value [key=value]...
//   Listen delay=<ms>          (read once, at start-up)
//
// Keys:
//   appStatus=<int>     answer status OK with this appStatus; a negative value
//                       sends no response and leaves the state untouched
//   status=<name|int>   the RpcStatus status (OK, IO_ERROR, ..., UNKNOWN_METHOD
//                       or any number, also one the enumeration lacks)
//   detail=<text>       errorDetail of the status ("%20" for a space)
//   players=empty|absent         GetSystemState: an empty list / no list
//   tandrel=none|on|off[,on|off]...  GetSyncState: these sync-folder entries
//   tandrelErr=<int>    UpdateSyncSettings: report this configure_tandrel_sync_err
//                       and leave the sync folder unchanged
//   action=close              read the request, then close without a reply
//   action=close-after-status send the status, then close (no response)
//   action=truncate           send the status and half of the response frame
//   action=missing-field      send a response lacking a required field
//   action=hang               read the request, then neither answer nor close:
//                             the connection stays open until the peer closes it
//   delay=<ms>          wait this long before answering
//   trickle=<ms>        send the reply one byte at a time, waiting this long
//                       before each byte (after any delay); the method takes
//                       effect as for a reply sent at once
//   times=<n>           apply to the next n matching requests only
//
// The first rule whose method matches and that is not used up applies. The
// use counts are kept while the file is left alone; a file written anew
// starts them afresh, also with the same lines: another file renamed into
// place (another inode), or the file rewritten (another size, modification
// time or change time) or with other lines. The change time moves with
// every writing and cannot be set back, so a copy that keeps the saved
// file's modification time (cp -p) is a writing of its own too.

#ifndef HSD_STANDIN_RULES_H
#define HSD_STANDIN_RULES_H

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace standin {

enum class Action { None, Close, CloseAfterStatus, Truncate, MissingField, Hang };

struct Rule {
    std::string method;  // "*" matches every method
    std::string text;    // the line as written (its identity for counting)
    std::optional<int32_t> appStatus;
    std::optional<int64_t> status;
    std::optional<std::string> detail;
    std::optional<std::string> players;        // "empty" or "absent"
    std::optional<std::vector<bool>> tandrel;  // sync-folder entries
    std::optional<int32_t> tandrelErr;
    Action action = Action::None;
    int delayMs = 0;
    int trickleMs = 0;
    int times = -1;  // -1: unlimited
};

struct ParsedRules {
    std::vector<Rule> rules;
    int listenDelayMs = 0;
    std::vector<std::string> errors;  // "line N: why", for the journal
};

// Parses the whole content of a rules file.
ParsedRules parseRules(const std::string& content);

// The rules file and the use counts of its rules.
class RuleBook {
public:
    explicit RuleBook(std::string path) : path_(std::move(path)) {}

    // Re-reads the file and takes the rule for `method`, counting its use.
    // `errors` receives the file's malformed lines (only when the file was
    // written anew, so each is reported once per writing).
    std::optional<Rule> take(const std::string& method, std::vector<std::string>* errors);

    // The start-up delay that the file asks for (0 without a file).
    int listenDelayMs();

private:
    // One writing of the file: its inode, size, modification and change
    // times.
    struct Stamp {
        bool exists = false;
        uint64_t dev = 0;
        uint64_t ino = 0;
        int64_t size = 0;
        int64_t mtimeSec = 0;
        int64_t mtimeNsec = 0;
        int64_t ctimeSec = 0;
        int64_t ctimeNsec = 0;
        bool operator==(const Stamp& o) const
        {
            return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
                   mtimeSec == o.mtimeSec && mtimeNsec == o.mtimeNsec &&
                   ctimeSec == o.ctimeSec && ctimeNsec == o.ctimeNsec;
        }
    };

    Stamp read(std::string* content) const;
    bool reload(std::vector<std::string>* errors);

    std::string path_;
    std::mutex mutex_;
    Stamp stamp_;
    std::string content_;
    bool loaded_ = false;
    ParsedRules parsed_;
    std::map<size_t, int> used_;  // rule index -> uses
};

}  // namespace standin

#endif
