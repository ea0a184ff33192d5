/*
 * Trace module of the platform layer: levelled diagnostic lines in four
 * groups of 32 subgroups, configured from "VPLTRACE_*" environment variables
 * and emitted through a replaceable sink.
 */
#ifndef VPL_TRACE_H_
#define VPL_TRACE_H_

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Trace levels: lower is more important. A configured level lets through
 * every line whose level is at most the configured one. */
#define TRACE_DEBUG_ALWAYS (-2) /* "***DEBUG***", always emitted */
#define TRACE_ALWAYS       (-1) /* " ALL ", always emitted */
#define TRACE_DEFAULT      0    /* as a configured level: inherit */
#define TRACE_ERROR        1
#define TRACE_WARN         2
#define TRACE_INFO         3
#define TRACE_FN1          4 /* function trace, coarse */
#define TRACE_FN2          5
#define TRACE_FN3          6 /* function trace, fine */
#define TRACE_OFF          7 /* as a configured level: nothing passes */

/* Trace groups. */
#define TRACE_VPL 0
#define TRACE_LIB 1
#define TRACE_APP 2
#define TRACE_BVS 3

#define VPLTRACE_NUM_GROUPS    4
#define VPLTRACE_NUM_SUBGROUPS 32

/* Subgroups of group TRACE_VPL used by the platform layer. */
#define VPL_SG_DEBUG  0  /* reports, assertion failures, stack traces */
#define VPL_SG_SOCKET 6  /* sockets, IPC sockets, named sockets */
#define VPL_SG_TRACE  31 /* the trace module's own lines */

/* A sink: receives every line the trace decision lets through. */
typedef void (*VPLTrace_LogCallback_t)(int level, const char* file, int line, const char* function,
                                       uint8_t appendNewline, int grp, int subgrp, const char* fmt,
                                       va_list ap);

/* Initialises the module once: reads the environment, installs the sink
 * (null keeps the default sink VPLTrace_vprintf) and hooks platform reports. */
void VPLTrace_Init(VPLTrace_LogCallback_t logCallback);

void VPLTrace_TraceEx(int level, const char* file, int line, const char* function,
                      uint8_t appendNewline, int grp, int subgrp, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 8, 9)))
#endif
    ;
void VPLTrace_VTraceEx(int level, const char* file, int line, const char* function,
                       uint8_t appendNewline, int grp, int subgrp, const char* fmt, va_list ap);

/* 1 when a line of this level, group and subgroup would be emitted. A group
 * outside 0..3 or a subgroup outside 0..31 is an assertion failure. */
int VPLTrace_On(int level, int grp, int subgrp);
/* Effective level of a subgroup; 7 when it is switched off. */
int VPLTrace_GetSgLevel(int grp, int subgrp);

VPLTrace_LogCallback_t VPLTrace_SetReplacementLogger(VPLTrace_LogCallback_t logCallback);

int VPLTrace_SetBaseLevel(int level);
int VPLTrace_GetBaseLevel(void);
int VPLTrace_SetGroupLevel(int grp, int level);
int VPLTrace_GetGroupLevel(int grp);
int VPLTrace_SetSgLevel(int grp, int subgrp, int level);
int VPLTrace_SetEnable(int enable);
int VPLTrace_SetGroupEnable(int grp, int enable);
uint32_t VPLTrace_SetGroupEnableMask(int grp, uint32_t mask);
uint32_t VPLTrace_SetGroupDisableMask(int grp, uint32_t mask);
int VPLTrace_SetShowTimeRel(int show);
int VPLTrace_SetShowTimeAbs(int show);
int VPLTrace_SetShowThread(int show);
int VPLTrace_SetShowFunction(int show);
void VPLTrace_SetPrefix(const char* prefix);
/* Keeps the pointer (the caller keeps the string alive); returns the old one. */
const char* VPLTrace_SetTraceFile(const char* filename);

const char* VPLTrace_LevelStr(int level);
const char* VPLTrace_GroupStr(int grp);
void VPLTrace_PrintLevelInfo(int grp, int subgrp);

void VPLTrace_DumpBuf(int level, const char* file, int line, const char* function,
                      uint8_t appendNewline, int grp, int subgrp, const void* buf, size_t len);

/* The default sink. */
void VPLTrace_vprintf(int level, const char* file, int line, const char* function,
                      uint8_t appendNewline, int grp, int subgrp, const char* fmt, va_list ap);

/* Reads the "VPLTRACE_*" environment into the configuration. */
void VPLTrace_LoadConfig(void);

/* Convenience macros: the caller's file, line and function, newline on. */
#define VPLTRACE_LOG(level, grp, subgrp, ...) \
    VPLTrace_TraceEx((level), __FILE__, __LINE__, __func__, 1, (grp), (subgrp), __VA_ARGS__)
#define VPLTRACE_LOG_ALWAYS(grp, subgrp, ...) VPLTRACE_LOG(TRACE_ALWAYS, grp, subgrp, __VA_ARGS__)
#define VPLTRACE_LOG_ERR(grp, subgrp, ...)    VPLTRACE_LOG(TRACE_ERROR, grp, subgrp, __VA_ARGS__)
#define VPLTRACE_LOG_WARN(grp, subgrp, ...)   VPLTRACE_LOG(TRACE_WARN, grp, subgrp, __VA_ARGS__)
#define VPLTRACE_LOG_INFO(grp, subgrp, ...)   VPLTRACE_LOG(TRACE_INFO, grp, subgrp, __VA_ARGS__)
#define VPLTRACE_LOG_FN1(grp, subgrp, ...)    VPLTRACE_LOG(TRACE_FN1, grp, subgrp, __VA_ARGS__)
#define VPLTRACE_LOG_FN2(grp, subgrp, ...)    VPLTRACE_LOG(TRACE_FN2, grp, subgrp, __VA_ARGS__)
#define VPLTRACE_LOG_FN3(grp, subgrp, ...)    VPLTRACE_LOG(TRACE_FN3, grp, subgrp, __VA_ARGS__)
#define VPLTRACE_DUMP_BUF(level, grp, subgrp, buf, len) \
    VPLTrace_DumpBuf((level), __FILE__, __LINE__, __func__, 1, (grp), (subgrp), (buf), (len))

#ifdef __cplusplus
}
#endif

#endif /* VPL_TRACE_H_ */
