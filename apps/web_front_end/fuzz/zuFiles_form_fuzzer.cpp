// Arbitrary bytes as a form body: decoding stays inside the body buffer,
// every field it hands out is a terminated piece of that buffer, and
// decoding never makes a piece longer.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "zuFiles_form.h"

static void checkInside(const char* p, const char* buf, size_t size)
{
    if (p == nullptr) {
        return;
    }
    if (p < buf || p >= buf + size || memchr(p, '\0', buf + size - p) == nullptr) {
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= ZUFILES_BODY_BUFFER_SIZE) {
        return 0;
    }
    // Exactly the body plus its terminator, so that a read past it is caught.
    char* body = static_cast<char*>(malloc(size + 1));
    memcpy(body, data, size);
    body[size] = '\0';
    const size_t length = strlen(body);

    const FormFields form = decodeForm(body);
    for (const FormField& f : form.field) {
        checkInside(f.name, body, size + 1);
        checkInside(f.value, body, size + 1);
        if (f.value != nullptr && f.value[0] == '\0') {
            abort();  // an empty value is reported as missing
        }
        if (f.name == nullptr && f.value != nullptr) {
            abort();
        }
    }
    if (form.field[0].name == nullptr && form.field[1].name != nullptr) {
        abort();
    }

    // One piece alone: never longer after decoding.
    memcpy(body, data, size);
    body[size] = '\0';
    unescape_url(body);
    if (strlen(body) > length) {
        abort();
    }
    free(body);
    return 0;
}
