// Platform options from the environment variable PADL_OPTIONS, written as [name:value] anywhere in it.
#pragma once

#include <cstdint>

int padl_option_bool(const char* name, int default_value);
int32_t padl_option_int(const char* name, int32_t default_value);
// Tests: read PADL_OPTIONS again at the next query.
void padl_options_reset_for_tests();
