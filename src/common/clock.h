// The program's one steady clock (CLOCK_MONOTONIC): log time stamps, loading pauses, the platform
// layer's padl_time_ms and padl_time_seconds, and profiling all read it.
#pragma once

#include <cstdint>

double steady_seconds();
// Milliseconds, wrapping at 2^32 (about 49 days).
uint32_t steady_ms();
