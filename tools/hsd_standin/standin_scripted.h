// The scripted stand-in: the daemon state of standin_service.h answering
// requests as the rules file (standin_rules.h) adjusts them, with every
// call, bad input and rules error noted in the journal. Its respond() is
// the responder of a standin::Server (standin_server.h).

#ifndef HSD_STANDIN_SCRIPTED_H
#define HSD_STANDIN_SCRIPTED_H

#include <mutex>
#include <string>

#include "standin_rules.h"
#include "standin_server.h"
#include "standin_service.h"

namespace standin {

// One line per event, "<UTC time> <text>", appended to a file or standard
// error.
class Journal {
public:
    // Opens the file (appending); an empty path means standard error.
    bool open(const std::string& path);
    // One line, written with a single write so that lines of concurrent
    // connections never mix.
    void line(const std::string& text);

private:
    int fd_ = -1;
    std::mutex mutex_;
};

class Scripted {
public:
    Scripted(const Account& account, const std::string& rulesPath, Journal& journal,
             bool journalPasswords)
        : service_(account),
          rules_(rulesPath),
          journal_(journal),
          journalPasswords_(journalPasswords)
    {
    }

    // Answers one request: the served method on the state, or what the
    // first rule that applies to it asks for.
    Answer respond(const Received& request);

    // The start-up delay that the rules file asks for.
    int listenDelayMs() { return rules_.listenDelayMs(); }

private:
    Service service_;
    RuleBook rules_;
    Journal& journal_;
    bool journalPasswords_;
};

}  // namespace standin

#endif
