/*
 * Checks surfaces_load_tileinfo, where keyword lines fill a pending surface and each addtile
 * appends it to the SurfaceTable. Also checks surfaces_load_texturelist, where each line is a
 * texture name, optionally led by friction and rolling-resistance numbers. Covered are
 * speed-sorted point tables and their defaults, roost entries, erosion limits, transition codes
 * taken from texture names, and the exact warning for each bad line, gathered by MessageCapture.
 * Texture loading is off except in SurfaceTextureTest, which writes small PPM pictures into a data
 * folder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/log.h"
#include "content/data_fixture.h"
#include "content/datafile_internal.h"
#include "content/surface.h"
#include "content/texture.h"
#include "support/messages.h"

namespace {


// The capture exists before parsing, so every warning of this call lands in it. Every input here,
// bad lines included, must make the load return 1.
SurfaceTable parse_tileinfo(const std::string& text, std::vector<std::string>* messages = nullptr)
{
    MessageCapture capture;
    SurfaceTable table;
    DataFile* f = data_open_memory(text.data(), text.size(), false, false);
    SurfaceLoadOptions options;
    options.load_textures = false;
    EXPECT_EQ(surfaces_load_tileinfo(&table, f, options), 1);
    data_close(f);
    if (messages) *messages = capture.lines();
    return table;
}

// The load result is not checked; the table's count shows what was read.
SurfaceTable parse_texturelist(const std::string& text)
{
    SurfaceTable table;
    DataFile* f = data_open_memory(text.data(), text.size(), false, false);
    SurfaceLoadOptions options;
    options.load_textures = false;
    surfaces_load_texturelist(&table, f, options);
    data_close(f);
    return table;
}

TEST(SurfaceTileinfo, FrictionAndRollResistancePointsAreSortedAndClamped)
{
    // Friction lines are 'value speed' and roll_resist lines 'a b speed'. The whitespace-only line
    // is skipped.
    SurfaceTable t = parse_tileinfo(
        "texture @grass.png\n"
        "friction 0.9 20\n"
        "friction 0.7 5\n"
        "friction -0.3 10\n"
        "roll_resist 1 2 8\n"
        "roll_resist -1 -2 0\n"
        "addtile\n"
        "\n   \t\r\n"
        "friction 0.8 0\n"
        "addtile\n"
        "addtile\n");
    ASSERT_EQ(t.count(), 3);
    const Surface& s = t.items[0];
    // Points are sorted by speed, 5, 10, 20, and the friction -0.3 is clamped to 0.
    EXPECT_FLOAT_EQ(s.friction[0].speed, 5);
    EXPECT_FLOAT_EQ(s.friction[0].value, 0.7f);
    EXPECT_FLOAT_EQ(s.friction[1].speed, 10);
    EXPECT_FLOAT_EQ(s.friction[1].value, 0);
    EXPECT_FLOAT_EQ(s.friction[2].speed, 20);
    for (int i = 3; i < SURFACE_POINTS; i++) EXPECT_EQ(s.friction[i].speed, 0) << i;
    // The speed-0 rolling point becomes SURFACE_MIN_SPEED and sorts first, with its negative a and
    // b clamped to 0. The speed-8 point follows.
    EXPECT_FLOAT_EQ(s.roll_resist[0].speed, SURFACE_MIN_SPEED);
    EXPECT_EQ(s.roll_resist[0].a, 0);
    EXPECT_EQ(s.roll_resist[0].b, 0);
    EXPECT_FLOAT_EQ(s.roll_resist[1].speed, 8);
    EXPECT_EQ(s.roll_resist[2].speed, 0);

    // A speed of 0 is stored as 2^-20, so the point never reads as an empty slot.
    EXPECT_EQ(t.items[1].friction[0].speed, 1.0f / 1048576.0f);
    EXPECT_FLOAT_EQ(t.items[1].friction[0].value, 0.8f);
    EXPECT_EQ(t.items[1].friction[1].speed, 0);

    // No points at all: the defaults (value 1 at speed 1, then empty; rolling resistance 5, 15).
    const Surface& d = t.items[2];
    EXPECT_EQ(d.friction[0].value, 1);
    EXPECT_EQ(d.friction[0].speed, 1);
    EXPECT_EQ(d.friction[1].speed, 0);
    EXPECT_EQ(d.roll_resist[0].a, 5);
    EXPECT_EQ(d.roll_resist[0].b, 15);
    EXPECT_EQ(d.roll_resist[0].speed, 1);
    EXPECT_EQ(d.roll_resist[7].speed, 0);
}

TEST(SurfaceTileinfo, SettingsAfterTheLastAddtileAreDiscarded)
{
    std::vector<std::string> messages;
    // The texture and friction after the last addtile never make a surface, and nothing is
    // reported.
    SurfaceTable t = parse_tileinfo("friction 0.5 1\naddtile\ntexture @mud.png\nfriction 0.2 3\n", &messages);
    ASSERT_EQ(t.count(), 1);
    EXPECT_FLOAT_EQ(t.items[0].friction[0].value, 0.5f);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(parse_tileinfo("texture @mud.png\nfriction 0.2 3\n").count(), 0);
}

TEST(SurfaceTileinfo, ReadingStopsAfterTheLastPossibleSurface)
{
    std::string text;
    for (int i = 0; i < MAX_SURFACES; i++) text += "addtile\n";
    // MAX_SURFACES addtiles fill the table; the bogus line would warn if it were read.
    text += "bogus line after the table is full\naddtile\n";
    std::vector<std::string> messages;
    SurfaceTable t = parse_tileinfo(text, &messages);
    EXPECT_EQ(t.count(), MAX_SURFACES);
    EXPECT_TRUE(messages.empty());   // the line after the 256th surface is never read
}

TEST(SurfaceTileinfo, RoostEntries)
{
    std::vector<std::string> messages;
    // Quotes let one argument hold a space. Each roost line fills the next entry.
    SurfaceTable t = parse_tileinfo(
        "roost count=20 \"texture=@my roost.png\" fade_a=256 r=300 g=-1 slow_angle=0.5 splash=0\n"
        "roost splash=1 size=0.5\n"
        "roost\n"
        "roost count=abc fade_a= wobble=3 plain\n"
        "roost count=1\n"
        "addtile\n",
        &messages);
    ASSERT_EQ(t.count(), 1);
    const RoostEntry* r = t.items[0].roost;
    EXPECT_EQ(r[0].kind, ROOST_DIRT);
    EXPECT_FLOAT_EQ(r[0].count, 20);
    EXPECT_EQ(r[0].fade[3], 2);         // 256 per second is 2 per physics step
    EXPECT_EQ(r[0].colour[0], 44);      // 300 as a byte
    // -1 wraps to 255 the same way.
    EXPECT_EQ(r[0].colour[1], 255);
    EXPECT_EQ(r[0].colour[2], 255);
    EXPECT_FLOAT_EQ(r[0].slow_angle, 0.5f);
    // splash=1 makes a splash entry.
    EXPECT_EQ(r[1].kind, ROOST_SPLASH);
    EXPECT_FLOAT_EQ(r[1].size, 0.5f);
    // Defaults of an entry that sets nothing.
    EXPECT_EQ(r[2].kind, ROOST_DIRT);
    EXPECT_FLOAT_EQ(r[2].count, 10);
    EXPECT_FLOAT_EQ(r[2].dig, 1);
    EXPECT_FLOAT_EQ(r[2].slip_threshold, 4);
    EXPECT_FLOAT_EQ(r[2].slow_angle, float(M_PI / 2));
    EXPECT_FLOAT_EQ(r[2].fast_angle, float(M_PI / 16));
    EXPECT_FLOAT_EQ(r[2].fast_speed, 64);
    EXPECT_FLOAT_EQ(r[2].size, 0.25f);
    EXPECT_FLOAT_EQ(r[2].grow, 4);
    EXPECT_FLOAT_EQ(r[2].drag, 0.5f);
    EXPECT_FLOAT_EQ(r[2].vscale, 1);
    EXPECT_FLOAT_EQ(r[2].randomize, 15);
    EXPECT_EQ(r[2].fade[0], 0);
    EXPECT_EQ(r[2].fade[3], 254);
    // Bad values and unknown parameters warn, but the entry is still added with defaults. The
    // fifth roost line finds all four entries taken.
    EXPECT_EQ(r[3].kind, ROOST_DIRT);
    EXPECT_FLOAT_EQ(r[3].count, 10);    // the bad count leaves the default
    std::vector<std::string> expected = {
        "tileinfo warning: bad count",
        "tileinfo warning: bad fade_a",
        "tileinfo warning: unknown roost parameter 'wobble=3'",
        "tileinfo warning: unknown roost parameter 'plain'",
        "tileinfo warning: too many roost types",
    };
    EXPECT_EQ(messages, expected);
}

TEST(SurfaceTileinfo, ErosionParametersAndLimits)
{
    std::vector<std::string> messages;
    // Each erode_limit is 'depth a b' and depths must rise. The second 0.5 line is refused with a
    // warning, leaving depths 0, 0.5 and 2.
    SurfaceTable t = parse_tileinfo(
        "erode_depth 2.5\nerode_downhill_scale 0.25\nerode_slip_base_scale 3\n"
        "erode_limit 0 1 1\nerode_limit 0.5 0.5 0.25\nerode_limit 0.5 9 9\nerode_limit 2 0 0\n"
        "addtile\n"
        "addtile\n",
        &messages);
    ASSERT_EQ(t.count(), 2);
    const ErosionParams& e = t.items[0].erosion;
    EXPECT_FLOAT_EQ(e.depth, 2.5f);
    EXPECT_FLOAT_EQ(e.downhill_scale, 0.25f);
    EXPECT_FLOAT_EQ(e.slip_base_scale, 3);
    // No line sets lower or min_slope, so these are the values a tileinfo surface gets without
    // them.
    EXPECT_FLOAT_EQ(e.lower, 50);
    EXPECT_FLOAT_EQ(e.min_slope, -0.5f);
    ASSERT_EQ(e.limit_count, 3);
    EXPECT_FLOAT_EQ(e.limits[1].depth, 0.5f);
    EXPECT_FLOAT_EQ(e.limits[1].b, 0.25f);
    EXPECT_FLOAT_EQ(e.limits[2].depth, 2);
    EXPECT_EQ(messages, std::vector<std::string>{"tileinfo warning: erode_limit depth <= prev depth"});

    // Without any erode_limit line: (0, 1, 1) and (1, 0, 0).
    const ErosionParams& d = t.items[1].erosion;
    ASSERT_EQ(d.limit_count, 2);
    EXPECT_EQ(d.limits[0].depth, 0);
    EXPECT_EQ(d.limits[0].a, 1);
    EXPECT_EQ(d.limits[1].depth, 1);
    EXPECT_EQ(d.limits[1].a, 0);
    // Depth 1, radius 4 and slip scale 1.5 are further defaults.
    EXPECT_FLOAT_EQ(d.depth, 1);
    EXPECT_FLOAT_EQ(d.radius, 4);
    EXPECT_FLOAT_EQ(d.slip_scale, 1.5f);
}

TEST(SurfaceTileinfo, EveryBadLineIsReportedAndSkipped)
{
    struct Case {
        std::string lines;
        std::string message;
    };
    // Nine lines each: every table overflows before the ninth.
    std::string nine_friction, nine_roll, nine_limits;
    for (int i = 1; i <= 9; i++) {
        nine_friction += "friction 1 " + std::to_string(i) + "\n";
        nine_roll += "roll_resist 1 1 " + std::to_string(i) + "\n";
        nine_limits += "erode_limit " + std::to_string(i) + " 1 1\n";
    }
    // Keywords match exactly, so a capital letter or an extra letter makes an unknown identifier.
    const Case cases[] = {
        {nine_friction, "tileinfo warning: too many friction points"},
        {"friction 1\n", "tileinfo warning: bad friction parameters"},
        {"friction nan 3\n", "tileinfo warning: bad friction parameters"},
        {nine_roll, "tileinfo warning: too many roll_resist points"},
        {"roll_resist 1 2\n", "tileinfo warning: bad roll_resist parameters"},
        {nine_limits, "tileinfo warning: too many erode limits"},
        {"erode_limit 1 x 2\n", "tileinfo warning: bad erode_limit"},
        {"erode_depth\n", "tileinfo warning: bad erode_depth"},
        {"erode_on_speed fast\n", "tileinfo warning: bad erode_on_speed"},
        {"Texture @a.png\n", "tileinfo warning: Unknown identifier 'Texture'"},
        {"erode_depths 1\n", "tileinfo warning: Unknown identifier 'erode_depths'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> messages;
        // The good line after each bad one must add no message, and the surface is still added.
        SurfaceTable t = parse_tileinfo(c.lines + "erode_radius 3\naddtile\n", &messages);
        ASSERT_EQ(t.count(), 1) << c.lines;
        EXPECT_EQ(messages, std::vector<std::string>{c.message}) << c.lines;
    }
    // The good points before a bad line are kept: nine lines give eight points.
    SurfaceTable t = parse_tileinfo(nine_friction + "addtile\n");
    EXPECT_FLOAT_EQ(t.items[0].friction[7].speed, 8);
}

TEST(SurfaceTileinfo, LongAndBrokenLinesAreHarmless)
{
    // A 3000-character name, a NUL inside a friction line and a quote that never closes must not
    // stop the reading. Both addtiles still add surfaces, and warnings are given.
    std::string text = "texture @" + std::string(3000, 'x') + ".png\naddtile\n";
    text += std::string("friction \0 1\n", 13) + "roost \"unterminated texture=@a b\naddtile\n";
    std::vector<std::string> messages;
    SurfaceTable t = parse_tileinfo(text, &messages);
    EXPECT_GE(t.count(), 2);
    EXPECT_FALSE(messages.empty());
}

TEST(SurfaceTransitions, CodesFromNameKeys)
{
    SurfaceTable t = parse_tileinfo(
        "texture @tex/grass.png\naddtile\n"           // 0
        "texture @tex/dirt.png\naddtile\n"            // 1
        "texture @tex/grass-dirt-0110.png\naddtile\n" // 2
        "texture @tex/grass-alt2.png\naddtile\n"      // 3
        "texture @tex/grass-mud-1111.png\naddtile\n"  // 4: no mud surface
        "texture @tex/dirt-grass-01x1.png\naddtile\n" // 5: not a mask
        "texture @tex/dirt-grass-10110.png\naddtile\n"// 6: five characters
        "texture @tex/sand-dirt-1000.png\naddtile\n"  // 7: no sand surface
        "texture plain/dirt-grass-1000.png\naddtile\n"// 8: a plain path
        "texture @grass-dirt.png\naddtile\n");        // 9: no second '-'
    ASSERT_EQ(t.count(), 10);
    EXPECT_STREQ(surface_name_key(t.items[0]), "/grass.png");
    EXPECT_STREQ(surface_name_key(t.items[8]), "dirt-grass-1000.png");
    EXPECT_STREQ(surface_name_key(t.items[9]), "grass-dirt.png");
    // The mask is four binary digits: '0110' gives 6 and '1000' gives 8. A plain surface's code is
    // its own index twice, as dirt's (1, 1, 0) shows. grass-mud-1111, with no mud surface, gets
    // (255, 255, 0).
    const uint32_t expected[] = {
        transition_code(0, 0, 0), transition_code(1, 1, 0), transition_code(0, 1, 6),    transition_code(0, 0, 0),
        transition_code(255, 255, 0), transition_code(1, 0, 0), transition_code(1, 0, 0), transition_code(7, 7, 0),
        transition_code(1, 0, 8), transition_code(255, 255, 0),
    };
    for (int i = 0; i < 10; i++) EXPECT_EQ(t.items[size_t(i)].transition, expected[i]) << i;
    // The accessors take the code apart again.
    EXPECT_EQ(transition_surface_a(expected[2]), 0);
    EXPECT_EQ(transition_surface_b(expected[2]), 1);
    EXPECT_EQ(transition_mask(expected[2]), 6);
}

TEST(SurfaceTexturelist, LinesWithAndWithoutNumbers)
{
    // Leading spaces and blank lines are skipped. Three leading numbers set the friction value and
    // the rolling-resistance a and b.
    SurfaceTable t = parse_texturelist("  tex/grass.png\n\n0.5 2 3 tex/dirt.png\r\n0.75 1 tex/odd.png");
    ASSERT_EQ(t.count(), 3);
    const Surface& g = t.items[0];
    EXPECT_STREQ(g.texture_name, "tex/grass.png");
    EXPECT_STREQ(surface_name_key(g), "grass.png");
    // A texturelist surface repeats its defaults at every point: friction 1, rolling resistance 5
    // and 15. Only point 0 has a speed.
    for (int i = 0; i < SURFACE_POINTS; i++) {
        EXPECT_EQ(g.friction[i].value, 1);
        EXPECT_EQ(g.roll_resist[i].a, 5);
        EXPECT_EQ(g.roll_resist[i].b, 15);
    }
    EXPECT_EQ(g.friction[0].speed, 1);
    EXPECT_EQ(g.friction[1].speed, 0);
    // Unlike a tileinfo surface, it has no erosion limits, yet one dirt roost entry.
    EXPECT_EQ(g.erosion.limit_count, 0);
    EXPECT_FLOAT_EQ(g.erosion.depth, 1);
    EXPECT_EQ(g.roost[0].kind, ROOST_DIRT);
    EXPECT_EQ(g.roost[1].kind, ROOST_OFF);
    EXPECT_EQ(g.transition, transition_code(0, 0, 0));

    const Surface& d = t.items[1];
    EXPECT_STREQ(d.texture_name, "tex/dirt.png");   // line end (CR LF) removed
    EXPECT_FLOAT_EQ(d.friction[7].value, 0.5f);
    EXPECT_FLOAT_EQ(d.roll_resist[7].a, 2);
    EXPECT_FLOAT_EQ(d.roll_resist[7].b, 3);
    // Two numbers are not three: the whole line is the name, and the last line keeps its last letter.
    EXPECT_STREQ(t.items[2].texture_name, "0.75 1 tex/odd.png");
    EXPECT_EQ(t.items[2].friction[0].value, 1);
}

TEST(SurfaceTexturelist, AtMostTheTableSize)
{
    std::string text;
    for (int i = 0; i < 300; i++) text += "t" + std::to_string(i) + ".png\n";
    // 300 lines give only MAX_SURFACES surfaces.
    EXPECT_EQ(parse_texturelist(text).count(), MAX_SURFACES);
}

class SurfaceTextureTest : public DataFolderTest {
protected:
    void TearDown() override
    {
        // Empties the texture cache so nothing loaded from this folder stays cached into the next
        // test.
        texture_sweep(TEXTURE_SWEEP_ALL);
        DataFolderTest::TearDown();
    }
    // A 2 × 2 binary PPM with maximum 255: 12 bytes, 3 per pixel, all 0x80.
    void picture(const std::string& name) { write(game + name, "P6 2 2 255\n" + std::string(12, '\x80')); }
};

TEST_F(SurfaceTextureTest, GroundAndRoostPicturesAreLoaded)
{
    picture("tex/grass.ppm");
    picture("roost.png");   // a PPM under a PNG name: the reader goes by the first word
    picture("splash.ppm");
    // The first roost has no texture= and gets '@roost.png'; the second names its own.
    std::string text = "texture @tex/grass.ppm\nroost\nroost texture=@splash.ppm\naddtile\ntexture @tex/none.ppm\naddtile\n";
    SurfaceTable table;
    DataFile* f = data_open_memory(text.data(), text.size(), false, false);
    // Default options load textures.
    surfaces_load_tileinfo(&table, f, SurfaceLoadOptions{});
    data_close(f);
    ASSERT_EQ(table.count(), 2);
    EXPECT_NE(table.items[0].texture, 0u);
    // texture_load gives the same id for a name already loaded, so these comparisons find the
    // pictures the tileinfo loaded.
    EXPECT_EQ(table.items[0].texture, texture_load("@tex/grass.ppm"));
    EXPECT_EQ(table.items[0].roost[0].texture, texture_load("@roost.png"));
    EXPECT_EQ(table.items[0].roost[1].texture, texture_load("@splash.ppm"));
    EXPECT_EQ(table.items[1].texture, 0u);   // a missing picture leaves the surface without one

    // Software compositing keeps the picture in memory instead.
    SurfaceTable soft;
    std::string list = "tex/grass.ppm\n";
    f = data_open_memory(list.data(), list.size(), false, false);
    SurfaceLoadOptions options;
    // The picture stays in memory: texture remains 0 while image, its width and its channel count
    // are filled.
    options.software_images = true;
    surfaces_load_texturelist(&soft, f, options);
    data_close(f);
    ASSERT_EQ(soft.count(), 1);
    EXPECT_EQ(soft.items[0].texture, 0u);
    ASSERT_NE(soft.items[0].image, nullptr);
    EXPECT_EQ(soft.items[0].image_width, 2);
    EXPECT_EQ(soft.items[0].image_channels, 3);
    EXPECT_EQ(soft.items[0].image[0], 0x80);
}

}  // namespace
