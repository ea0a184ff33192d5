// Text of an errno value.
#include "vpl_error.h"

#include <string.h>

extern "C" const char* VPL_strerror_errno(int errnum, char* buf, size_t bufSize)
{
    // The GNU strerror_r returns the text: either in buf or a static string.
    return strerror_r(errnum, buf, bufSize);
}
