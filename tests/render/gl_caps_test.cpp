// Extension detection: a name counts only as a whole blank-separated word.
#include <gtest/gtest.h>

#include "render/gl_caps.h"

namespace {

TEST(GlCaps, ExtensionsMatchWholeWordsOnly)
{
    struct Case {
        const char* list;
        bool present;
    } cases[] = {
        {"GL_ARB_multitexture", true},
        {"GL_EXT_a GL_ARB_multitexture GL_EXT_b", true},
        {"GL_EXT_a GL_ARB_multitexture", true},
        {"GL_ARB_multitexture_extra GL_EXT_b", false},
        {"XGL_ARB_multitexture", false},
        {"GL_ARB_multitexture_extra GL_ARB_multitexture", true},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gl_extension_present(c.list, "GL_ARB_multitexture"), c.present) << (c.list ? c.list : "null");
}

TEST(GlCaps, WithoutContextNothingIsPresent)
{
    gl_caps_reset();
    EXPECT_FALSE(gl_caps.context);
    EXPECT_FALSE(gl_caps.compression);
}

} // namespace
