/*
 * Internal to the platform layers (vpl and vuvev): formatting into a buffer
 * of exactly the right size.  Not part of the public interface.
 */
#ifndef VPL__MALLOC_PRINTF_H
#define VPL__MALLOC_PRINTF_H

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The formatted text in a new buffer from malloc (the caller frees it), or
 * NULL when the format fails or memory runs out.  `ap` is left untouched:
 * the function works on copies of it.
 */
char* VPL_MallocVsprintf(const char* format, va_list ap);

#ifdef __cplusplus
}
#endif

#endif /* VPL__MALLOC_PRINTF_H */
