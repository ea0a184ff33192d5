// Form decoding of the web front end zuFiles (see zuFiles_form.h).

#include "zuFiles_form.h"

#include <string.h>

char* replace(char* str, char from, char to)
{
    for (char* p = str; *p != '\0'; ++p) {
        if (*p == from) {
            *p = to;
        }
    }
    return str;
}

static int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

void unescape_url(char* url)
{
    // "+" first, so that an encoded plus ("%2B") stays a plus.
    replace(url, '+', ' ');
    char* out = url;
    for (const char* in = url; *in != '\0'; ++in) {
        if (*in == '%') {
            // in[1] is the terminator at worst, so in[2] is only read when
            // in[1] is a digit and therefore not the end.
            const int hi = hexValue(in[1]);
            const int lo = hi < 0 ? -1 : hexValue(in[2]);
            if (lo >= 0) {
                *out++ = static_cast<char>(hi * 16 + lo);
                in += 2;
                continue;
            }
        }
        *out++ = *in;
    }
    *out = '\0';
}

size_t split(char** slots, size_t count, char* str, const char* delims)
{
    size_t filled = 0;
    char* p = str;
    while (filled < count) {
        p += strspn(p, delims);
        if (*p == '\0') {
            break;
        }
        slots[filled++] = p;
        p += strcspn(p, delims);
        if (*p == '\0') {
            break;
        }
        *p++ = '\0';
    }
    for (size_t i = filled; i < count; ++i) {
        slots[i] = nullptr;
    }
    return filled;
}

FormFields decodeForm(char* body)
{
    FormFields form;
    char* pieces[2];
    split(pieces, 2, body, "&");
    for (int i = 0; i < 2; ++i) {
        FormField& f = form.field[i];
        f.name = pieces[i];
        f.value = nullptr;
        if (f.name == nullptr) {
            continue;
        }
        char* eq = strchr(f.name, '=');
        if (eq != nullptr) {
            *eq = '\0';
            f.value = eq + 1;
        }
        unescape_url(f.name);
        if (f.value != nullptr) {
            unescape_url(f.value);
            if (f.value[0] == '\0') {
                f.value = nullptr;
            }
        }
    }
    return form;
}
