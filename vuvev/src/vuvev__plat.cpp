// Host name, assertion failures and stack traces.
#define VPL_THIS_UNIT "vuvev/src/vuvev__plat"
#include "vpl_assert.h"
#include "vpl_error.h"
#include "vpl_string.h"
#include "vpl_trace.h"
#include "vuvev_internal.h"

#include <errno.h>
#include <execinfo.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// Deepest stack that a trace prints.
const int kMaxFrames = 100;
// This unit as trace lines cite it.
// Trace level that is always emitted.
const int kLevelAlways = -1;

}  // namespace

// Writes the host name into buf of bufSize bytes; returns VPL_OK, VPL_ERR_INVALID for a null
// buffer, or gethostname's errno translated.
extern "C" int VPL_GetLocalHostname(char* buf, size_t bufSize)
{
    if (buf == NULL) {
        return VPL_ERR_INVALID;
    }
    if (gethostname(buf, bufSize) != 0) {
        return VPLError_priv_Xlat(errno);
    }
    return VPL_OK;
}

// Prints up to kMaxFrames return addresses twice: raw symbol lines to stdout's descriptor, then
// the same lines as always-emitted trace lines.
extern "C" void VPLStack_Trace(void)
{
    void* frames[kMaxFrames];
    int n = backtrace(frames, kMaxFrames);

    // Flushing first keeps earlier printf output ahead of the frame lines written straight to the
    // descriptor.
    fflush(stdout);
    backtrace_symbols_fd(frames, n, fileno(stdout));

    // This call allocates one block, freed below; when it fails only errno is traced.
    char** symbols = backtrace_symbols(frames, n);
    if (symbols == NULL) {
        VPLTrace_TraceEx(kLevelAlways, VPL_THIS_UNIT, __LINE__, __func__, 1, 0, 0,
                         "backtrace_symbols failed: %d", errno);
        return;
    }
    for (int i = 0; i < n; i++) {
        VPLTrace_TraceEx(kLevelAlways, VPL_THIS_UNIT, __LINE__, __func__, 1, 0, 0, "%s",
                         symbols[i]);
    }
    free(symbols);
}

extern "C" void VPLAssert_Failed(const char* file, const char* func, int line, const char* format,
                                 ...)
{
    if (func != NULL) {
        printf("ASSERTION FAILED: %s:%s:%d:\n", file, func, line);
    } else {
        printf("ASSERTION FAILED: %s:%d:\n", file, line);
    }

    va_list ap;
    va_list ap2;
    va_start(ap, format);
    // vprintf consumes ap, so the copy carries the same arguments into the trace.
    va_copy(ap2, ap);
    vprintf(format, ap);
    printf("\n");

    VPLTrace_TraceEx(kLevelAlways, file, line, func, 1, 0, 0, "ASSERTION FAILED!");
    VPLTrace_VTraceEx(kLevelAlways, file, line, func, 1, 0, 0, format, ap2);
    va_end(ap2);
    va_end(ap);

    VPLStack_Trace();

    // abort does not flush stdio buffers, so pending output is written first.
    fflush(stdout);
    abort();
}
