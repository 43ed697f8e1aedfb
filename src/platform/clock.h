// The platform clock: milliseconds from a steady source, and sleeping.
#pragma once

#include <cstdint>

uint32_t padl_time_ms();
double padl_time_seconds();
void padl_sleep_ms(int ms);
