/*
 * Captures logger output for tests by pointing descriptor 1 at an unlinked temporary file, then
 * stop() restores standard output, reads the file back and splits each line into tag, file,
 * function and message. The filters below work on those parsed fields.
 */
#include "client_test_helpers.h"

#include "hsdi_client.h"
#include "log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace hsditest {

LogCapture::LogCapture()
{
    char name[] = "/tmp/hsdi_client_log_XXXXXX";
    fileFd_ = mkstemp(name);
    // Unlinking at once leaves the file reachable only through fileFd_, so it vanishes when that
    // descriptor closes.
    unlink(name);
    // Flushing first keeps output buffered before the switch from landing in the capture file.
    fflush(stdout);
    savedStdout_ = dup(1);
    dup2(fileFd_, 1);
    LOGSetWriteToStdout(1);
}

LogCapture::~LogCapture()
{
    // stop() runs at most once, so a test that already called it only restores nothing here.
    stop();
}

std::vector<LogLine> LogCapture::stop()
{
    std::vector<LogLine> lines;
    if (stopped_) {
        return lines;
    }
    stopped_ = true;
    LOGSetWriteToStdout(0);
    // Flush before restoring descriptor 1, or buffered log lines would go to the real standard
    // output.
    fflush(stdout);
    dup2(savedStdout_, 1);
    close(savedStdout_);

    std::string text;
    char buf[4096];
    // The logger's writes left the offset at the end; reading starts over from the beginning.
    lseek(fileFd_, 0, SEEK_SET);
    ssize_t n;
    while ((n = read(fileFd_, buf, sizeof(buf))) > 0) {
        text.append(buf, static_cast<size_t>(n));
    }
    close(fileFd_);

    // "hh:mm:ss.uuuuuu<tag>|tid|file:line:function| message"
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        LogLine line;
        line.text = text.substr(start, end - start);
        // A final newline sets start to size, so no empty trailing line is produced.
        start = end + 1;
        size_t bar1 = line.text.find('|');
        size_t bar2 = bar1 == std::string::npos ? bar1 : line.text.find('|', bar1 + 1);
        size_t bar3 = bar2 == std::string::npos ? bar2 : line.text.find("| ", bar2 + 1);
        // Fifteen is the width of "hh:mm:ss.uuuuuu"; lines that do not fit the format keep only
        // text.
        if (bar3 == std::string::npos || bar1 < 15) {
            lines.push_back(line);
            continue;
        }
        // E.g. "12:00:00.000000 INFO  |7|a.cpp:3:f| hi" gives tag " INFO  ", file "a.cpp",
        // function "f" and message "hi".
        line.tag = line.text.substr(15, bar1 - 15);
        std::string where = line.text.substr(bar2 + 1, bar3 - bar2 - 1);
        size_t colon1 = where.find(':');
        size_t colon2 = colon1 == std::string::npos ? colon1 : where.find(':', colon1 + 1);
        if (colon2 != std::string::npos) {
            line.file = where.substr(0, colon1);
            line.function = where.substr(colon2 + 1);
        }
        line.message = line.text.substr(bar3 + 2);
        lines.push_back(line);
    }
    return lines;
}

std::vector<LogLine> clientLines(const std::vector<LogLine>& lines)
{
    std::vector<LogLine> out;
    for (const LogLine& l : lines) {
        if (l.file == "hsdi_client_protorpc.cpp") {
            out.push_back(l);
        }
    }
    return out;
}

bool isInfo(const LogLine& line)
{
    return line.tag == " INFO  ";
}

bool isError(const LogLine& line)
{
    return line.tag == "##ERR##";
}

bool isDebug(const LogLine& line)
{
    return line.tag == " DBG   ";
}

std::string usePrivateSocketPath()
{
    // The process id makes the socket path unique to this test process.
    hsdi::client::HSDIClient_SetTestInstanceNum(static_cast<int>(getpid()));
    return hsdi::client::hsdiSocketName;
}

}  // namespace hsditest
