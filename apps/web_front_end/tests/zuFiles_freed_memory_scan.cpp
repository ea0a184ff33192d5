// Linked into a test build of zuFiles (zuFiles_scan): replaces the global
// allocation functions so that every block carries its size and is searched,
// as it is freed, for the text in ZUFILES_TEST_SECRET. Each block that still
// holds it is reported on standard error, where the tests expect nothing.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>

namespace {

// Enough to keep every block as aligned as malloc's own.
const size_t kHeader = 16;

const char* secret()
{
    static const char* const text = getenv("ZUFILES_TEST_SECRET");
    return text != nullptr && text[0] != '\0' ? text : nullptr;
}

void* allocate(size_t size)
{
    unsigned char* p = static_cast<unsigned char*>(malloc(size + kHeader));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    memcpy(p, &size, sizeof(size));
    return p + kHeader;
}

void release(void* block)
{
    if (block == nullptr) {
        return;
    }
    unsigned char* p = static_cast<unsigned char*>(block) - kHeader;
    size_t size;
    memcpy(&size, p, sizeof(size));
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
    free(p);
}

}  // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
