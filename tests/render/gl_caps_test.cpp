// Capabilities from the driver's strings: a name counts only as a whole blank-separated word, the
// version decides compression, shaders need four texture units; the projection's two factors.
#include <gtest/gtest.h>

#include "render/gl_caps.h"
#include "render/projection.h"

namespace {

// A name matches only as a whole blank-separated word: a trailing "_extra" or a leading "X" does
// not match, though a later whole copy in the same list still does; empty and null lists have
// nothing.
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

TEST(GlCaps, SwitchesFromVersionExtensionsAndUnits)
{
    // Every extension the switches read, so the version and unit count decide the first four
    // cases.
    const char* all = "GL_ARB_multitexture GL_EXT_framebuffer_object GL_ARB_vertex_shader GL_ARB_fragment_shader "
                      "GL_SGIS_generate_mipmap";
    struct Case {
        const char* version;
        const char* extensions;
        int units;
        bool compression, multitexture, shaders_possible, fbo, mipmap;
    } cases[] = {
        {"1.5 Mesa", all, 8, false, true, true, true, true},
        {"2.1 Mesa", all, 8, true, true, true, true, true},
        {"4.5 (Compatibility Profile) Mesa 22", all, 3, true, true, false, true, true},
        {"2.1", all, 4, true, true, true, true, true},
        {"2.1", "GL_ARB_multitexture_x GL_ARB_fragment_shader", 8, true, false, false, false, false},
        {"garbage", "", 8, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        GlCaps caps;
        gl_caps_from_strings(&caps, c.version, c.extensions, c.units);
        // Built with std::string concatenation, so no case here may have a null version or
        // extension list.
        SCOPED_TRACE(std::string(c.version) + " / " + c.extensions + " / " + std::to_string(c.units));
        EXPECT_EQ(caps.compression, c.compression);
        EXPECT_EQ(caps.multitexture, c.multitexture);
        EXPECT_EQ(caps.shaders_possible, c.shaders_possible);
        EXPECT_EQ(caps.framebuffer_objects, c.fbo);
        EXPECT_EQ(caps.generate_mipmap, c.mipmap);
    }
}

TEST(GlCaps, WithoutContextNothingIsPresent)
{
    gl_caps_reset();
    EXPECT_FALSE(gl_caps.context);
    EXPECT_FALSE(gl_caps.compression);
    EXPECT_EQ(gl_procs.ActiveTexture, nullptr);
}

// Worked cases: at fov 90, tan 45° = 1; 1920x1080 is wider than 4:3, so the height is 0.75 and the
// width 0.75 × 16/9 = 4/3; 480x640 is narrower, so the width is 1 and the height 640/480.
TEST(Projection, FactorsAreThoseOfAFourThreePicture)
{
    struct Case {
        int w, h;
        double fov, half_width, half_height;
    } cases[] = {
        {1920, 1080, 90, 4.0 / 3.0, 0.75},   // wider than 4:3: the height of a 4:3 picture
        {640, 480, 90, 1.0, 0.75},
        {480, 640, 90, 1.0, 4.0 / 3.0},      // narrower: the full width
        {800, 600, 60, 0.57735027, 0.4330127},
    };
    for (const Case& c : cases) {
        double hw, hh;
        projection_factors(c.w, c.h, c.fov, &hw, &hh);
        EXPECT_NEAR(hw, c.half_width, 1e-6) << c.w << "x" << c.h;
        EXPECT_NEAR(hh, c.half_height, 1e-6) << c.w << "x" << c.h;
    }
}

} // namespace
