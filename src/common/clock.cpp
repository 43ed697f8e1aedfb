/*
 * Reads CLOCK_MONOTONIC for both forms of the steady clock: seconds as a double, and milliseconds
 * cut to 32 bits.
 */
#include "common/clock.h"

#include <ctime>

double steady_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

uint32_t steady_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds times 1000 are worked out in 64 bits, then the whole milliseconds of the nanoseconds
    // are added; the cast keeps only the low 32 bits, so the count wraps.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000);
}
