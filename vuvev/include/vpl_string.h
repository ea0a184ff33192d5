/*
 * String helpers of the platform layer and the host-name call.
 */
#ifndef VPL_STRING_H
#define VPL_STRING_H

#include <stddef.h>

#include "vpl_error.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Index of the last occurrence of the character c (compared as an unsigned
 * byte) in str; -1 when it does not occur. */
int VPLString_FindLastInstance(int c, const char* str);

/* Index of the last '/' or '\\' in str; -1 when there is none. */
int VPLString_GetIndexOfLastSlash(const char* str);

/* The first position within the first n bytes of haystack where needle
 * starts and ends within those n bytes; null when there is none.  An empty
 * needle matches at offset 0. */
char* VPLString_strnstr(const char* haystack, const char* needle, size_t n);

/* A freshly allocated string holding exactly the formatted text (free it with
 * free); null when the allocation fails. */
char* VPLString_MallocAndSprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

/* Copies at most destSize-1 characters of src and always terminates dest;
 * returns dest.  A destSize of 0 leaves dest untouched.  A source that starts
 * inside the destination buffer, or a null pointer, is an assertion
 * failure. */
char* VPLString_SafeStrncpy(char* dest, size_t destSize, const char* src);

/* The host name (gethostname) in buf; VPL_ERR_INVALID for a null buffer. */
int VPL_GetLocalHostname(char* buf, size_t bufSize);

#ifdef __cplusplus
}
#endif

#endif /* VPL_STRING_H */
