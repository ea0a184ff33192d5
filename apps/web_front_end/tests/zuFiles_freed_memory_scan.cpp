// Linked into a test build of zuFiles (zuFiles_scan), with the global
// allocation functions replaced (testsupport/freed_memory.h): every block is
// searched, as it is freed, for the text in ZUFILES_TEST_SECRET. Each block
// that still holds it is reported on standard error, where the tests expect
// nothing.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "testsupport/freed_memory.h"

namespace {

const char* secret()
{
    static const char* const text = getenv("ZUFILES_TEST_SECRET");
    return text != nullptr && text[0] != '\0' ? text : nullptr;
}

}  // namespace

void testsupport::onFreedBlock(const void* block, size_t size) noexcept
{
    const char* text = secret();
    if (text != nullptr && memmem(block, size, text, strlen(text)) != nullptr) {
        // No allocation here: written straight to the descriptor.
        char line[96];
        const int n = snprintf(line, sizeof(line),
                               "freed memory: a block of %zu bytes held the secret\n", size);
        if (n > 0) {
            ssize_t ignored = write(STDERR_FILENO, line, static_cast<size_t>(n));
            (void)ignored;
        }
    }
}
