/*
 * Trace module: levelled diagnostic lines in four groups of 32 subgroups.
 *
 * The configuration is read once from the "VPLTRACE_*" environment variables
 * when the module initialises; afterwards only the setters change it. Lines
 * go through a replaceable sink: the default one below formats the line and
 * writes it to the system log, a trace file or standard output; the logger
 * installs its own. Platform reports arrive through the report hook.
 *
 * The module takes no lock: its settings are plain variables that are meant
 * to be set once, before other threads trace.
 */

#define VPL_THIS_UNIT "vuvev/src/vuvev_trace"
#include "vpl_trace.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vpl_assert.h"
#include "vpl_error.h"
#include "vpl_string.h"
#include "vpl_syslog.h"
#include "vpl_th.h"
#include "vpl_time.h"
#include "vpl_types.h"
#include "vuvev_internal.h"

namespace {

// Each setting sits next to the name of the environment variable that VPLTrace_LoadConfig reads
// into it. In the level lookup a level of 0 means "not set here". A subgroup traces only while its
// bit is set in enableMask and clear in disableMask, and only while the group's enable flag and
// the global switch are on.
struct VPLTrace_Group {
    uint8_t enable;
    const char* enableEnv;
    uint32_t enableMask;
    const char* enableMaskEnv;
    uint32_t disableMask;
    const char* disableMaskEnv;
    int32_t level;
    const char* levelEnv;
    // Indexed by subgroup number; a 0 entry falls back to the group's level, and then to the base
    // level.
    int32_t sgLevel[VPLTRACE_NUM_SUBGROUPS];
};

// Defaults: the group is on, every subgroup is in the enable mask, none is in the disable mask,
// and every level is 0, so the base level applies. The stem must be a string literal so it can be
// joined into names; for example "APP" gives VPLTRACE_APP_ENABLE and VPLTRACE_APP_LEVEL.
#define TRACE_GROUP_DEFAULTS(stem) \
    { \
        1, "VPLTRACE_" stem "_ENABLE", 0xFFFFFFFFu, "VPLTRACE_" stem "_ENABLE_MASK", 0, \
            "VPLTRACE_" stem "_DISABLE_MASK", 0, "VPLTRACE_" stem "_LEVEL", \
        { \
            0 \
        } \
    }

// The order here is the group number callers pass, and it matches trace_grp_str.
VPLTrace_Group grps[VPLTRACE_NUM_GROUPS] = {
    TRACE_GROUP_DEFAULTS("VPL"),
    TRACE_GROUP_DEFAULTS("LIB"),
    TRACE_GROUP_DEFAULTS("APP"),
    TRACE_GROUP_DEFAULTS("BVS"),
};

// VPLTrace_LevelStr indexes this by level from 0 to TRACE_FN3. Entry 0 names level 0, the "use the
// fallback" value of the level lookup.
const char* const trace_lev_str[] = {
    "^^DEFAULT^^", "##ERR##", "!!WRN!!", " INF ", " FN1 ", " FN2 ", " FN3 ",
};
// Printed in each line header before the subgroup number. "App" differs in case from its
// environment stem "APP".
const char* const trace_grp_str[VPLTRACE_NUM_GROUPS] = {"VPL", "LIB", "App", "BVS"};
const char* const kUnknown = "???UNKNOWN???";

// Global switch; while 0, VPLTrace_GetSgLevel returns TRACE_OFF for every group and subgroup.
uint8_t trace_enable = 1;
// Base level, the last fallback when both the subgroup level and the group level are 0.
int32_t vpl_trace_lv = TRACE_INFO;
// These four flags pick the optional header fields of VPLTrace_vprintf.
uint8_t trace_show_time_absolute = 0;
uint8_t trace_show_time_relative = 1;
uint8_t trace_show_thread = 1;
uint8_t trace_show_function = 1;
// Only the pointer is kept, either into the environment or the caller's string, so that string
// must stay valid while tracing. NULL, "" or "stdout" select standard output.
const char* trace_filename = NULL;
// Empty until VPLTrace_SetPrefix, since a namespace-scope array starts zeroed; it holds at most 31
// characters.
char prefix[32];
// Set by VPLTrace_Init once the configuration is loaded; ensureInit tests it.
uint8_t trace_initialized = 0;
// Never null: VPLTrace_Init installs only a non-null sink, and VPLTrace_SetReplacementLogger turns
// null back into VPLTrace_vprintf.
VPLTrace_LogCallback_t s_logging_callback = VPLTrace_vprintf;

// One formatted line of the default sink, terminating zero included.
const size_t MSG_BUF_LEN = 768;

// The unsigned cast turns a negative group into a huge value, so one compare rejects both -1 and
// numbers at or above the count.
inline bool groupInRange(int grp)
{
    return (unsigned)grp < VPLTRACE_NUM_GROUPS;
}
inline bool subgroupInRange(int sg)
{
    return (unsigned)sg < VPLTRACE_NUM_SUBGROUPS;
}

// Setters store clamped levels: -3 becomes 0 (fall back) and anything above TRACE_OFF becomes
// TRACE_OFF. Levels from the environment skip this clamp.
int clampLevel(int level)
{
    if (level < 0) return 0;
    if (level > TRACE_OFF) return TRACE_OFF;
    return level;
}

// Initialises with the default sink when nothing initialised the module yet.
void ensureInit()
{
    // VPLTrace_Init(NULL) keeps whatever sink is installed, which is the default one at this
    // point.
    if (!trace_initialized) {
        fputs(
            "NOTE: it is recommended that you call VPLTrace_Init() before using other VPLTrace functions!\n",
            stderr);
        VPLTrace_Init(NULL);
    }
}

// Flags: strtol with base 0, any non-zero value is 1.
void envFlag(const char* name, uint8_t* out)
{
    // An unset variable keeps the current value. "0x10" gives 1, and text that does not parse
    // gives 0.
    const char* v = getenv(name);
    if (v != NULL) {
        *out = strtol(v, NULL, 0) != 0 ? 1 : 0;
    }
}

// Masks and levels: strtoul with base 0, stored as they are (32 bits).
void envU32(const char* name, uint32_t* out)
{
    const char* v = getenv(name);
    if (v != NULL) {
        *out = (uint32_t)strtoul(v, NULL, 0);
    }
}

// The value goes through strtoul and 32-bit unsigned before becoming signed. It is stored without
// clamping.
void envLevel(const char* name, int32_t* out)
{
    const char* v = getenv(name);
    if (v != NULL) {
        *out = (int32_t)(uint32_t)strtoul(v, NULL, 0);
    }
}

// Only used so the assert can print the length with %zu.
#define INT_TO_SIZE_T(x) ((size_t)(x))

// VPLString_GetIndexOfLastSlash returns -1 when there is no slash, so the whole path comes back.
// "a/b\\c.cpp" gives "c.cpp", because both slash kinds count.
const char* baseName(const char* path)
{
    int idx = VPLString_GetIndexOfLastSlash(path);
    return path + idx + 1;
}

// Writes one formatted line of the default sink to a stream. A line that fit
// is the buffer's text; a long one is its header from the buffer and the
// message formatted again in full.
void writeLine(FILE* f, const char* buf, bool isLong, size_t headerLen, uint8_t appendNewline,
               const char* fmt, va_list ap)
{
    // A short line already holds its newline, which VPLTrace_vprintf added. A long line gets its
    // newline here instead.
    if (!isLong) {
        fputs(buf, f);
        return;
    }
    fprintf(f, "%.*s", (int)headerLen, buf);
    // The same ap may reach this function twice, for the file and then for standard output. Each
    // pass therefore formats from its own copy.
    va_list copy;
    va_copy(copy, ap);
    vfprintf(f, fmt, copy);
    va_end(copy);
    if (appendNewline) {
        fputc('\n', f);
    }
}

// Turns platform reports into trace lines of group 0, subgroup 0.
void vplDebugCallback(VPLDebugMsg_t* msg)
{
    // Only report levels 1, 3 and 6 are mapped. Any other level is first traced as an error, and
    // the report itself goes out at TRACE_ALWAYS so the level filter does not drop it.
    int level;
    switch (msg->level) {
    case 1: level = TRACE_ERROR; break;
    case 3: level = TRACE_WARN; break;
    case 6: level = TRACE_INFO; break;
    default:
        VPLTrace_TraceEx(TRACE_ERROR, __FILE__, __LINE__, __func__, 1, TRACE_VPL, VPL_SG_TRACE,
                         "Unexpected level %d", (int)msg->level);
        level = TRACE_ALWAYS;
        break;
    }
    // The null function becomes "<n/a>" in VPLTrace_VTraceEx. "%s" keeps any % in the report text
    // from being read as a format.
    VPLTrace_TraceEx(level, msg->file, msg->line, NULL, 1, TRACE_VPL, VPL_SG_DEBUG, "%s", msg->msg);
}

}  // namespace

extern "C" {

// Variables that are unset keep the current values, so calling this again does not reset anything
// the setters changed.
void VPLTrace_LoadConfig(void)
{
    for (int g = 0; g < VPLTRACE_NUM_GROUPS; g++) {
        VPLTrace_Group* grp = &grps[g];
        envFlag(grp->enableEnv, &grp->enable);
        envU32(grp->enableMaskEnv, &grp->enableMask);
        envU32(grp->disableMaskEnv, &grp->disableMask);
        envLevel(grp->levelEnv, &grp->level);
        // Per-subgroup levels: VPLTRACE_VPL_LEVEL_0 to VPLTRACE_VPL_LEVEL_31
        // for group 0, likewise for the other stems.
        for (int n = 0; n < VPLTRACE_NUM_SUBGROUPS; n++) {
            char level_env_var[64];
            // For example the group level name VPLTRACE_APP_LEVEL and n = 7 give
            // VPLTRACE_APP_LEVEL_7. The assert rejects a name cut short by the buffer.
            int len = snprintf(level_env_var, sizeof(level_env_var), "%s_%d", grp->levelEnv, n);
            VPL_ASSERT_OP(INT_TO_SIZE_T(len), <, sizeof(level_env_var), "%zu");
            envLevel(level_env_var, &grp->sgLevel[n]);
        }
    }
    envFlag("VPLTRACE_ENABLE", &trace_enable);
    envLevel("VPLTRACE_LEVEL", &vpl_trace_lv);
    envFlag("VPLTRACE_TIME_ABS", &trace_show_time_absolute);
    envFlag("VPLTRACE_TIME_REL", &trace_show_time_relative);
    envFlag("VPLTRACE_THREAD", &trace_show_thread);
    envFlag("VPLTRACE_FUNCTION", &trace_show_function);
    // The pointer into the environment is kept as it is.
    const char* file = getenv("VPLTRACE_FILE");
    if (file != NULL) {
        trace_filename = file;
    }
}

// A second call changes nothing and only traces a warning or an error.
void VPLTrace_Init(VPLTrace_LogCallback_t logCallback)
{
    if (trace_initialized) {
        // The given sink is compared as it is: a null one never equals the
        // installed sink (never null), so it gets the complaint even while
        // the default sink is installed.
        if (logCallback == s_logging_callback) {
            VPLTrace_TraceEx(TRACE_WARN, __FILE__, __LINE__, __func__, 1, TRACE_VPL, VPL_SG_TRACE,
                             "VPLTrace_Init was already called");
        } else {
            VPLTrace_TraceEx(TRACE_ERROR, __FILE__, __LINE__, __func__, 1, TRACE_VPL, VPL_SG_TRACE,
                             "VPLTrace_Init was already called, and the logCallback is different!");
        }
        return;
    }

    // The flag must be set before the first trace below. VPLTrace_TraceEx goes through VPLTrace_On
    // and ensureInit, which would otherwise call this function again.
    VPLTrace_LoadConfig();
    trace_initialized = 1;
    // Starts the relative clock if nothing took a time stamp yet.
    (void)VPLTime_GetTimeStamp();

    VPLTime_CalendarTime ct;
    VPLTime_GetCalendarTimeLocal(&ct);
    // The sink is installed before the start line, so a custom sink receives that line too.
    if (logCallback != NULL) {
        s_logging_callback = logCallback;
    }
    VPLTrace_TraceEx(TRACE_ALWAYS, __FILE__, __LINE__, __func__, 1, TRACE_VPL, VPL_SG_TRACE,
                     "VUVev trace start time: %d/%02d/%02d %02d:%02d:%02d.%03d", (int)ct.year,
                     (int)ct.month, (int)ct.day, (int)ct.hour, (int)ct.min, (int)ct.sec,
                     (int)ct.msec);
    // The file and standard-output note describes only the default sink's outputs.
    if (logCallback == NULL) {
        if (trace_filename != NULL) {
            VPLTrace_TraceEx(TRACE_ALWAYS, __FILE__, __LINE__, __func__, 1, TRACE_VPL, VPL_SG_TRACE,
                             "VUVev log file: \"%s\"", trace_filename);
        } else {
            VPLTrace_TraceEx(TRACE_ALWAYS, __FILE__, __LINE__, __func__, 1, TRACE_VPL, VPL_SG_TRACE,
                             "No VUVev log file (stdout only)");
        }
    }

    // From here on, platform reports are turned into trace lines by vplDebugCallback.
    VPL_RegisterDebugCallback(vplDebugCallback);
}

// Example: sgLevel 0, group level 0 and base TRACE_INFO give TRACE_INFO. An out-of-range pair
// returns TRACE_OFF here, while VPLTrace_On asserts on it.
int VPLTrace_GetSgLevel(int grp, int subgrp)
{
    ensureInit();
    if (!groupInRange(grp) || !subgroupInRange(subgrp)) {
        return TRACE_OFF;
    }
    const VPLTrace_Group* g = &grps[grp];
    if (!trace_enable || !g->enable || ((g->enableMask >> subgrp) & 1u) == 0 ||
        ((g->disableMask >> subgrp) & 1u) != 0) {
        return TRACE_OFF;
    }
    int level = g->sgLevel[subgrp];
    if (level == 0) level = g->level;
    if (level == 0) level = vpl_trace_lv;
    return level;
}

// A line passes when its level number is at most the effective level, so larger numbers are more
// detailed. TRACE_ALWAYS and TRACE_DEBUG_ALWAYS pass every switch and mask. That check runs after
// the clamp to TRACE_OFF.
int VPLTrace_On(int level, int grp, int subgrp)
{
    ensureInit();
    if (!groupInRange(grp) || !subgroupInRange(subgrp)) {
        VPL_ASSERT_FAILED("Bad group/subgroup: %d/%d", grp, subgrp);
    }
    if (level > TRACE_OFF) level = TRACE_OFF;
    if (level == TRACE_ALWAYS || level == TRACE_DEBUG_ALWAYS) {
        return 1;
    }
    int effective = VPLTrace_GetSgLevel(grp, subgrp);
    return (effective != TRACE_OFF && level <= effective) ? 1 : 0;
}

// The filter runs before the sink, so a disabled line never has its arguments formatted.
void VPLTrace_VTraceEx(int level, const char* file, int line, const char* function,
                       uint8_t appendNewline, int grp, int subgrp, const char* fmt, va_list ap)
{
    if (!VPLTrace_On(level, grp, subgrp)) {
        return;
    }
    s_logging_callback(level, file, line, function != NULL ? function : "<n/a>", appendNewline, grp,
                       subgrp, fmt, ap);
}

void VPLTrace_TraceEx(int level, const char* file, int line, const char* function,
                      uint8_t appendNewline, int grp, int subgrp, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    VPLTrace_VTraceEx(level, file, line, function, appendNewline, grp, subgrp, fmt, ap);
    va_end(ap);
}

// The previous sink is returned so the caller can put it back. Passing null restores the default
// sink.
VPLTrace_LogCallback_t VPLTrace_SetReplacementLogger(VPLTrace_LogCallback_t logCallback)
{
    ensureInit();
    VPLTrace_LogCallback_t old = s_logging_callback;
    s_logging_callback = logCallback != NULL ? logCallback : VPLTrace_vprintf;
    return old;
}

int VPLTrace_SetBaseLevel(int level)
{
    ensureInit();
    int old = vpl_trace_lv;
    vpl_trace_lv = clampLevel(level);
    return old;
}

int VPLTrace_GetBaseLevel(void)
{
    ensureInit();
    return vpl_trace_lv;
}

// VPL_ERR_INVALID for a bad group. Stored levels are never negative after clamping, so that code
// cannot be mistaken for an old level.
int VPLTrace_SetGroupLevel(int grp, int level)
{
    ensureInit();
    if (!groupInRange(grp)) {
        return VPL_ERR_INVALID;
    }
    int old = grps[grp].level;
    grps[grp].level = clampLevel(level);
    return old;
}

int VPLTrace_GetGroupLevel(int grp)
{
    ensureInit();
    if (!groupInRange(grp)) {
        return VPL_ERR_INVALID;
    }
    return grps[grp].level;
}

// The range check comes before ensureInit, so a rejected call does not initialise the module.
int VPLTrace_SetSgLevel(int grp, int subgrp, int level)
{
    if (!groupInRange(grp) || !subgroupInRange(subgrp)) {
        return VPL_ERR_INVALID;
    }
    ensureInit();
    int old = grps[grp].sgLevel[subgrp];
    grps[grp].sgLevel[subgrp] = clampLevel(level);
    return old;
}

int VPLTrace_SetEnable(int enable)
{
    ensureInit();
    int old = trace_enable;
    trace_enable = enable != 0 ? 1 : 0;
    return old;
}

int VPLTrace_SetGroupEnable(int grp, int enable)
{
    ensureInit();
    if (!groupInRange(grp)) {
        return VPL_ERR_INVALID;
    }
    int old = grps[grp].enable;
    grps[grp].enable = enable != 0 ? 1 : 0;
    return old;
}

// 0 for a bad group; callers cannot tell it from an old mask of 0.
uint32_t VPLTrace_SetGroupEnableMask(int grp, uint32_t mask)
{
    ensureInit();
    if (!groupInRange(grp)) {
        return 0;
    }
    uint32_t old = grps[grp].enableMask;
    grps[grp].enableMask = mask;
    return old;
}

uint32_t VPLTrace_SetGroupDisableMask(int grp, uint32_t mask)
{
    if (!groupInRange(grp)) {
        return 0;
    }
    ensureInit();
    uint32_t old = grps[grp].disableMask;
    grps[grp].disableMask = mask;
    return old;
}

// Stores 0 or 1 and returns the previous value.
static int setFlag(uint8_t* flag, int value)
{
    ensureInit();
    int old = *flag;
    *flag = value != 0 ? 1 : 0;
    return old;
}

int VPLTrace_SetShowTimeRel(int show)
{
    return setFlag(&trace_show_time_relative, show);
}
int VPLTrace_SetShowTimeAbs(int show)
{
    return setFlag(&trace_show_time_absolute, show);
}
int VPLTrace_SetShowThread(int show)
{
    return setFlag(&trace_show_thread, show);
}
int VPLTrace_SetShowFunction(int show)
{
    return setFlag(&trace_show_function, show);
}

// The text is copied into the 32-byte prefix, so it is cut at 31 characters.
void VPLTrace_SetPrefix(const char* newPrefix)
{
    ensureInit();
    VPLString_SafeStrncpy(prefix, sizeof(prefix), newPrefix);
}

// The new name is stored before the change line is traced, so with the default sink that line goes
// to the new output.
const char* VPLTrace_SetTraceFile(const char* filename)
{
    ensureInit();
    const char* old = trace_filename;
    trace_filename = filename;
    VPLTrace_TraceEx(TRACE_ALWAYS, __FILE__, __LINE__, __func__, 1, TRACE_VPL, VPL_SG_TRACE,
                     "Changing VUVev log file from \"%s\" to \"%s\"", old != NULL ? old : "",
                     filename != NULL ? filename : "");
    return old;
}

const char* VPLTrace_LevelStr(int level)
{
    if (level == TRACE_DEBUG_ALWAYS) return "***DEBUG***";
    if (level == TRACE_ALWAYS) return " ALL ";
    if (level >= 0 && level <= TRACE_FN3) return trace_lev_str[level];
    return kUnknown;
}

const char* VPLTrace_GroupStr(int grp)
{
    return groupInRange(grp) ? trace_grp_str[grp] : kUnknown;
}

// Prints straight to standard output, not through the sink, with no newline. "(!ENABLED)" marks a
// clear enable-mask bit or a clear global switch.
void VPLTrace_PrintLevelInfo(int grp, int subgrp)
{
    ensureInit();
    if (!groupInRange(grp) || !subgroupInRange(subgrp)) {
        return;
    }
    const VPLTrace_Group* g = &grps[grp];
    printf("sg%d=%s%s%s, group%d=%s%s, global=%s%s", subgrp,
           ((g->enableMask >> subgrp) & 1u) ? "" : "(!ENABLED)",
           ((g->disableMask >> subgrp) & 1u) ? "(DISABLED)" : "",
           VPLTrace_LevelStr(g->sgLevel[subgrp]), grp, g->enable ? "" : "(DISABLED)",
           VPLTrace_LevelStr(g->level), VPLTrace_LevelStr(vpl_trace_lv),
           trace_enable ? "" : "(!ENABLED)");
}

// VPLTrace_On is checked once; then each 16 bytes become one trace line. For len 20 there are two
// rows, and the second has 4 hex columns followed by 12 blank ones.
void VPLTrace_DumpBuf(int level, const char* file, int line, const char* function,
                      uint8_t appendNewline, int grp, int subgrp, const void* buf, size_t len)
{
    if (!VPLTrace_On(level, grp, subgrp) || len == 0) {
        return;
    }
    const unsigned char* bytes = (const unsigned char*)buf;
    for (size_t off = 0; off < len; off += 16) {
        size_t rowLen = len - off < 16 ? len - off : 16;
        // Address (at least 10 wide), 16 hex columns of 3, a blank, 16 characters.
        char row[32 + 16 * 3 + 1 + 16 + 1];
        size_t pos = (size_t)snprintf(row, sizeof(row), "%10p ", (const void*)(bytes + off));
        for (size_t i = 0; i < 16; i++) {
            if (i < rowLen) {
                pos += (size_t)snprintf(row + pos, sizeof(row) - pos, " %02x", bytes[off + i]);
            } else {
                pos += (size_t)snprintf(row + pos, sizeof(row) - pos, "   ");
            }
        }
        row[pos++] = ' ';
        for (size_t i = 0; i < rowLen; i++) {
            // The high bit is dropped before the printable test, so 0xC1 shows as 'A'.
            int c = bytes[off + i] & 0x7f;
            row[pos++] = isprint(c) ? (char)c : '.';
        }
        row[pos] = '\0';
        VPLTrace_TraceEx(level, file, line, function, appendNewline, grp, subgrp, "%s", row);
    }
}

// Default sink. It fills the header fields, formats the message into the room left, adds the
// newline, and then sends the buffer to the system log, the trace file and standard output.
void VPLTrace_vprintf(int level, const char* file, int line, const char* function,
                      uint8_t appendNewline, int grp, int subgrp, const char* fmt, va_list ap)
{
    char buf[MSG_BUF_LEN];
    size_t currMsgLen = 0;
    buf[0] = '\0';

// Appends one header field; a field may not start at or beyond the end.
#define TRACE_FIELD(...) \
    do { \
        VPL_ASSERT_OP(MSG_BUF_LEN, >, currMsgLen, "%zu"); \
        currMsgLen += (size_t)snprintf(buf + currMsgLen, MSG_BUF_LEN - currMsgLen, __VA_ARGS__); \
    } while (0)

    // snprintf returns the length it wanted to write. currMsgLen can therefore pass the buffer's
    // end, and the assert in TRACE_FIELD stops the next field from starting there.
    if (prefix[0] != '\0') {
        TRACE_FIELD("%s", prefix);
    }
    if (trace_show_time_absolute) {
        VPLTime_CalendarTime ct;
        VPLTime_GetCalendarTimeLocal(&ct);
        TRACE_FIELD("%d/%02d/%02d %02d:%02d:%02d.%03d", (int)ct.year, (int)ct.month, (int)ct.day,
                    (int)ct.hour, (int)ct.min, (int)ct.sec, (int)ct.msec);
    }
    if (trace_show_time_relative) {
        VPLTime_t ts = VPLTime_GetTimeStamp();
        // Time stamps are in microseconds: 12345678 prints as "0012.345678".
        TRACE_FIELD("%04llu.%06u", (unsigned long long)(ts / 1000000u), (unsigned)(ts % 1000000u));
    }
    TRACE_FIELD("%s", VPLTrace_LevelStr(level));
    TRACE_FIELD("%s%d,", VPLTrace_GroupStr(grp), subgrp);
    if (trace_show_thread) {
        TRACE_FIELD("%lu|", (unsigned long)VPLThread_Self());
    }
    if (file != NULL) {
        TRACE_FIELD("%s:%d:", baseName(file), line);
    }
    if (function != NULL && trace_show_function) {
        TRACE_FIELD("%s|", function);
    }
    TRACE_FIELD(" ");
#undef TRACE_FIELD

    // The header may have been cut at the buffer's end.
    size_t headerLen = currMsgLen < MSG_BUF_LEN ? currMsgLen : MSG_BUF_LEN - 1;
    size_t msgLen;
    {
        va_list copy;
        va_copy(copy, ap);
        int n = vsnprintf(buf + headerLen, MSG_BUF_LEN - headerLen, fmt, copy);
        va_end(copy);
        // A vsnprintf failure counts as an empty message.
        msgLen = n > 0 ? (size_t)n : 0;
    }
    // Example: a 40-byte header plus an 800-byte message is over 767, so the line is long and its
    // full text is written by writeLine. A 40-byte header, a 10-byte message and a newline give
    // 51, so buf[50] becomes '\n'.
    size_t total = currMsgLen + msgLen + (appendNewline ? 1 : 0);
    bool isLong = total > MSG_BUF_LEN - 1;
    if (!isLong && appendNewline) {
        buf[total - 1] = '\n';
        buf[total] = '\0';
    }

    // The system log gets the buffer as it stands, which for a long line is its cut text.
    VPLSyslog(buf, strlen(buf));

    bool toStdout = true;
    const char* tf = trace_filename;
    // The file is opened in append mode for each line. If fopen fails, the line goes to standard
    // output instead.
    if (tf != NULL && tf[0] != '\0' && strcmp(tf, "stdout") != 0) {
        FILE* f = fopen(tf, "a");
        if (f != NULL) {
            writeLine(f, buf, isLong, headerLen, appendNewline, fmt, ap);
            fclose(f);
            // Important lines also reach standard output.
            toStdout = level <= TRACE_WARN;
        }
    } else {
        fflush(stdout);
    }
    if (toStdout) {
        writeLine(stdout, buf, isLong, headerLen, appendNewline, fmt, ap);
        fflush(stdout);
    }
}

}  // extern "C"
