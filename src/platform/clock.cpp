/*
 * Platform time and sleep: the steady clock in milliseconds and seconds, and a sleep that resumes
 * after signal interruptions.
 */
#include "platform/clock.h"

#include <ctime>

#include "common/clock.h"

uint32_t padl_time_ms() { return steady_ms(); }

double padl_time_seconds() { return steady_seconds(); }

void padl_sleep_ms(int ms)
{
    if (ms <= 0) return;
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {}
}
