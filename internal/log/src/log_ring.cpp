/*
 * In-memory log ring in shared memory. Not built yet: the ring is never
 * switched on, so no line is copied.
 */
#include "log_internal.h"

void log_ring_write(const char* line, size_t len)
{
    (void)line;
    (void)len;
}
