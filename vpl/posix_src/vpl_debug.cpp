// The report hook: platform code hands warnings and notes to one callback.
#include "vpl_error.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

// Registered once at start-up (by the trace module) and read without a lock.
static VPLDebugCallback_t _callback = NULL;

extern "C" void VPL_RegisterDebugCallback(VPLDebugCallback_t callback)
{
    _callback = callback;
}

extern "C" void VPL_ReportMsg(int level, const char* file, int line, const char* format, ...)
{
    VPLDebugCallback_t callback = _callback;
    if (callback == NULL) {
        return;
    }

    va_list ap;
    va_list ap2;
    va_start(ap, format);
    va_copy(ap2, ap);
    char* text = NULL;
    int len = vsnprintf(NULL, 0, format, ap);
    if (len >= 0) {
        text = static_cast<char*>(malloc(static_cast<size_t>(len) + 1));
        if (text != NULL) {
            vsnprintf(text, static_cast<size_t>(len) + 1, format, ap2);
        }
    }
    va_end(ap2);
    va_end(ap);

    VPLDebugMsg_t msg;
    msg.msg = (text != NULL) ? text : "Alloc failed while reporting!";
    msg.thread = (unsigned long)pthread_self();
    msg.file = file;
    msg.line = line;
    msg.level = level;
    callback(&msg);

    free(text);
}
