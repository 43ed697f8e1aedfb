// Choosing the full-screen mode for a requested size (no display needed).
#include <gtest/gtest.h>

#include "platform/window.h"

namespace {

TEST(WindowModes, ChoosesTheSmallestModeThatHoldsTheRequest)
{
    const DisplayMode modes[] = {{1920, 1080, 32}, {1280, 720, 32}, {1024, 768, 32}, {1152, 648, 32}};
    struct Case {
        int w, h, want_w, want_h;
    } cases[] = {
        {1000, 700, 1024, 768},    // 1792 beats 1280 x 720's 2000
        {1100, 600, 1152, 648},    // 1800 beats 1280 x 720's 2000
        {2560, 1440, 1920, 1080},  // larger than every mode: the desktop
        {0, 0, 1920, 1080},        // no size: the desktop
        {1920, 1080, 1920, 1080},
    };
    for (const Case& c : cases) {
        int w, h;
        padl_choose_mode(modes, 4, 1920, 1080, c.w, c.h, &w, &h);
        EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
    }
    // Equal sums: the earlier entry wins.
    const DisplayMode tie[] = {{1000, 800, 32}, {800, 1000, 32}};
    int w, h;
    padl_choose_mode(tie, 2, 1920, 1080, 700, 700, &w, &h);
    EXPECT_EQ(w, 1000);
}

}  // namespace
