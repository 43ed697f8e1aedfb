/*
 * Tests how options in the PADL_OPTIONS variable, written as "[name:value]", are read as booleans
 * and integers. Each helper sets the variable, resets the cached options, reads one value, then
 * clears and resets again so the next case starts clean.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/options.h"

namespace {

int bool_option(const char* env, const char* name, int def)
{
    setenv("PADL_OPTIONS", env, 1);
    padl_options_reset_for_tests();
    int v = padl_option_bool(name, def);
    unsetenv("PADL_OPTIONS");
    padl_options_reset_for_tests();
    return v;
}

int int_option(const char* env, const char* name, int def)
{
    setenv("PADL_OPTIONS", env, 1);
    padl_options_reset_for_tests();
    int v = padl_option_int(name, def);
    unsetenv("PADL_OPTIONS");
    padl_options_reset_for_tests();
    return v;
}

TEST(PlatformOptions, Booleans)
{
    EXPECT_EQ(bool_option("[threaded:yes]", "threaded", 0), 1);
    EXPECT_EQ(bool_option("xx[threaded:on] ", "threaded", 0), 1);
    EXPECT_EQ(bool_option("[threaded:Yes]", "threaded", 0), 0);   // case matters
    // A longer name holding the asked one as a prefix does not match, so the default stays.
    EXPECT_EQ(bool_option("[dinputsticksonly:no]", "dinput", 1), 1);
    // The first entry for a name wins.
    EXPECT_EQ(bool_option("[waveout:off][waveout:on]", "waveout", 1), 0);
    EXPECT_EQ(bool_option("", "dsnd", 1), 1);
}

TEST(PlatformOptions, Integers)
{
    EXPECT_EQ(int_option("[sound-rate:44100Hz]", "sound-rate", 22050), 44100);
    EXPECT_EQ(int_option("[sound-rate:fast]", "sound-rate", 22050), 22050);
    EXPECT_EQ(int_option("[sound-mixahead: -5]", "sound-mixahead", 125), -5);
    // Too large a number is clamped to INT32_MAX.
    EXPECT_EQ(int_option("[sound-rate:99999999999]", "sound-rate", 1), INT32_MAX);
    // An unclosed bracket still yields its value.
    EXPECT_EQ(int_option("[sound-channels:8", "sound-channels", 16), 8);
}

}  // namespace
