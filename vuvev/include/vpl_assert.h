/*
 * Assertion failures and the stack trace of the extended platform layer
 * (unit vuvev__plat).
 */
#ifndef VPL_ASSERT_H
#define VPL_ASSERT_H

#include "vpl_error.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Prints "ASSERTION FAILED: file:function:line:" and the message to standard
 * output, traces them, prints a stack trace and aborts.
 */
void VPLAssert_Failed(const char* file, const char* func, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5), noreturn));

/* Prints the calling thread's stack (at most 100 frames) to standard output
 * and as trace lines. */
void VPLStack_Trace(void);

/*
 * Assertion macros.  The source file they cite is VPL_THIS_UNIT when a unit
 * defines it before its first include (the platform layer's and the logger's
 * own units cite their path from the code base's root), else __FILE__.
 *
 *   VPL_ASSERT(cond)                    prints the condition's text
 *   VPL_ASSERT_OP(a, op, b, fmt)        prints "<a> (fmt) op <b> (fmt)" with the values
 *   VPL_ASSERT_FAILED(fmt, ...)         fails with its own text
 */
#ifndef VPL_THIS_UNIT
#define VPL_THIS_UNIT __FILE__
#endif

#define VPL_ASSERT(cond) \
    do { \
        if (!(cond)) { \
            VPLAssert_Failed(VPL_THIS_UNIT, __func__, __LINE__, "%s", #cond); \
        } \
    } while (0)

#define VPL_ASSERT_OP(a, op, b, fmt) \
    do { \
        if (!((a)op(b))) { \
            VPLAssert_Failed(VPL_THIS_UNIT, __func__, __LINE__, \
                             "<" #a "> (" fmt ") " #op " <" #b "> (" fmt ")", (a), (b)); \
        } \
    } while (0)

#define VPL_ASSERT_FAILED(...) VPLAssert_Failed(VPL_THIS_UNIT, __func__, __LINE__, __VA_ARGS__)

#ifdef __cplusplus
}
#endif

#endif /* VPL_ASSERT_H */
