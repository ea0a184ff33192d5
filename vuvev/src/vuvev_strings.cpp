// String helpers.

#define VPL_THIS_UNIT "vuvev/src/vuvev_strings"
#include "vpl_assert.h"
#include "vpl_string.h"
#include "vuvev_internal.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" int VPLString_FindLastInstance(int c, const char* str)
{
    int last = -1;
    for (int i = 0; str[i] != '\0'; i++) {
        if (static_cast<unsigned char>(str[i]) == static_cast<unsigned char>(c)) {
            last = i;
        }
    }
    return last;
}

extern "C" int VPLString_GetIndexOfLastSlash(const char* str)
{
    int last = -1;
    for (int i = 0; str[i] != '\0'; i++) {
        if (str[i] == '/' || str[i] == '\\') {
            last = i;
        }
    }
    return last;
}

extern "C" char* VPLString_strnstr(const char* haystack, const char* needle, size_t n)
{
    size_t len = strlen(needle);
    if (len > n) {
        return NULL;
    }
    for (size_t off = 0; off <= n - len; off++) {
        if (strncmp(haystack + off, needle, len) == 0) {
            return const_cast<char*>(haystack + off);
        }
    }
    return NULL;
}

extern "C" char* VPLString_MallocAndSprintf(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    char* text = VPL_MallocVsprintf(format, ap);
    va_end(ap);
    return text;
}

extern "C" char* VPLString_SafeStrncpy(char* dest, size_t destSize, const char* src)
{
    if (destSize == 0) {
        return dest;
    }
    {
        // The source must not start inside the destination buffer, at its
        // first byte included (strncpy onto itself is undefined). p2 is one
        // past the source's first byte, so the check fails exactly for a
        // source from p1 to p1+destBufferSize-1; a source that starts right
        // after the buffer (an adjacent buffer) or before it is fine.
        uintptr_t p1 = reinterpret_cast<uintptr_t>(dest);
        uintptr_t p2 = reinterpret_cast<uintptr_t>(src) + 1;
        uintptr_t destBufferSize = destSize;
        VPL_ASSERT((p1 < p2) == (p1+destBufferSize < p2));
    }
    VPL_ASSERT_OP(dest, !=, VPL_VOID_PTR_NULL, "%p");
    VPL_ASSERT_OP(src, !=, VPL_VOID_PTR_NULL, "%p");
    strncpy(dest, src, destSize - 1);
    dest[destSize - 1] = '\0';
    return dest;
}
