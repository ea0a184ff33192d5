// Formatting into a buffer of exactly the right size: one pass measures the
// text, the second writes it.
#include "vpl_internal.h"

#include <stdio.h>
#include <stdlib.h>

extern "C" char* VPL_MallocVsprintf(const char* format, va_list ap)
{
    va_list measure;
    va_list write;
    va_copy(measure, ap);
    va_copy(write, ap);
    char* text = NULL;
    int len = vsnprintf(NULL, 0, format, measure);
    if (len >= 0) {
        text = static_cast<char*>(malloc(static_cast<size_t>(len) + 1));
        if (text != NULL) {
            vsnprintf(text, static_cast<size_t>(len) + 1, format, write);
        }
    }
    va_end(write);
    va_end(measure);
    return text;
}
