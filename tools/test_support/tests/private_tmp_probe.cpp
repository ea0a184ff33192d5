// Enters a private /tmp (testsupport::enterPrivateTmp), then says for each
// path in PRIVATE_TMP_PROBE_PATHS (colon-separated) whether it can be seen
// there: one line "<path> seen" or "<path> hidden". Exit status 77 when no
// private /tmp can be made here. Run by private_tmp_test.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "testsupport/private_tmp.h"

int main()
{
    const std::string why = testsupport::enterPrivateTmp();
    if (!why.empty()) {
        fprintf(stderr, "private_tmp_probe: %s\n", why.c_str());
        return 77;
    }
    const char* paths = getenv("PRIVATE_TMP_PROBE_PATHS");
    std::istringstream list(paths != nullptr ? paths : "");
    std::string path;
    while (std::getline(list, path, ':')) {
        printf("%s %s\n", path.c_str(), access(path.c_str(), F_OK) == 0 ? "seen" : "hidden");
    }
    return 0;
}
