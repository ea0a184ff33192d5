// The report hook: platform code hands warnings and notes to one callback.
#include "vpl_error.h"
#include "vpl_internal.h"

#include <pthread.h>
#include <stdarg.h>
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
    va_start(ap, format);
    char* text = VPL_MallocVsprintf(format, ap);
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
