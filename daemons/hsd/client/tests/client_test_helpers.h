// Helpers of the client library's tests: log capture and a private socket
// path.

#ifndef HSDI_CLIENT_TEST_HELPERS_H
#define HSDI_CLIENT_TEST_HELPERS_H

#include "standin_server.h"
#include <string>
#include <vector>

namespace hsditest {

// The daemon stand-in's serving loop, run in-process by the tests.
using standin::FakeDaemon;
using standin::Handler;
using standin::Received;
using standin::Reply;

// One line of the logger, split into its parts.
struct LogLine {
    std::string tag;   // " INFO  ", "##ERR##", ...
    std::string file;  // source file base name
    std::string function;
    std::string message;
    std::string text;  // the whole line
};

// Sends the logger's lines to a temporary file from construction until
// stop() (standard output is restored afterwards).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<LogLine> stop();

private:
    int savedStdout_ = -1;
    int fileFd_ = -1;
    bool stopped_ = false;
};

// The lines written by the client library itself (not by the platform
// layer below it).
std::vector<LogLine> clientLines(const std::vector<LogLine>& lines);

bool isInfo(const LogLine& line);
bool isError(const LogLine& line);
bool isDebug(const LogLine& line);

// Switches the library to the test instance number getpid() (a path no
// other test process and no real daemon uses) and returns the socket path.
std::string usePrivateSocketPath();

}  // namespace hsditest

#endif
