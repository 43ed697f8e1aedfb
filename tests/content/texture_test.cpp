// The texture manager without a GL context: shrinking, caching, generations, aliases, animations,
// skin choices and companion names. Sizes show in the memory counter, which counts every level as
// width x height x channels when nothing is uploaded.
#include <gtest/gtest.h>

#include "common/log.h"
#include "app/cmdline.h"
#include "content/detail.h"
#include "content/image_fixture.h"
#include "content/image_mip.h"
#include "content/texture.h"
#include "content/texture_internal.h"
#include "render/gl_caps.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The fixture runs without a GL context: caps are reset, so loads only move the memory counter; it
// saves and restores the detail settings and the debug log level.
class TextureTest : public ImageFolderTest {
protected:
    DetailSettings saved_detail;
    int saved_debug = 0;

    void SetUp() override
    {
        ImageFolderTest::SetUp();
        saved_detail = detail_settings;
        saved_debug = log_debug_level;
        detail_settings.model_levels_dropped = 0;
        detail_settings.ground_levels_dropped = 0;
        detail_settings.texture_compression = 1;
        // Clearing the caps makes every load follow the no-upload path, where each level counts
        // width x height x channels.
        gl_caps_reset();
        texture_sweep(TEXTURE_SWEEP_ALL);
        texture_state.generation = 0;
        texture_state.memory = 0;
    }

    void TearDown() override
    {
        texture_sweep(TEXTURE_SWEEP_ALL);
        texture_state.generation = 0;
        texture_state.memory = 0;
        detail_settings = saved_detail;
        log_debug_level = saved_debug;
        ImageFolderTest::TearDown();
    }

    // Memory the counter gains from loading name.
    static int64_t load_cost(const char* name, unsigned* id = nullptr)
    {
        // The difference of the counter around one load; a cache hit in a generation that has
        // already counted the texture gives 0.
        int64_t before = texture_memory_used();
        unsigned got = texture_load(name);
        if (id) *id = got;
        return texture_memory_used() - before;
    }

    // image_chain_bytes widened to int64_t so it compares with texture_memory_used.
    static int64_t chain(int w, int h, int c) { return int64_t(image_chain_bytes(w, h, c)); }
};

TEST_F(TextureTest, SizesAfterPowerOfTwoDetailAndContent)
{
    // Each case: picture size, levels dropped, whether all pixels share one value, and the
    // expected top level. Odd sizes round down to powers of two (300 x 200 to 256 x 128). By these
    // expectations the drop stops at 128: 1024 loses two levels, 256 only one, and 128 x 1024
    // none. A picture of one value shrinks to 16 x 16 whatever the detail setting.
    struct Case {
        const char* name;
        int width, height, detail;
        bool uniform;
        int expect_w, expect_h;
    } cases[] = {
        {"@t/odd.ppm", 300, 200, 0, false, 256, 128},
        {"@t/big.ppm", 1024, 1024, 2, false, 256, 256},
        {"@t/mid.ppm", 256, 256, 2, false, 128, 128},
        {"@t/tall.ppm", 128, 1024, 2, false, 128, 1024},
        {"@t/flat.ppm", 512, 512, 0, true, 16, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        detail_settings.model_levels_dropped = c.detail;
        // A picture of one value (90) against noise, which triggers the 16 x 16 reduction.
        Bytes px = c.uniform ? Bytes(size_t(c.width) * size_t(c.height) * 3, 90) : noise_pixels(c.width, c.height, 3);
        put(c.name, ppm_bytes(c.width, c.height, px));
        unsigned id = 0;
        // texture_name returns the name exactly as passed to texture_load.
        EXPECT_EQ(load_cost(c.name, &id), chain(c.expect_w, c.expect_h, 3));
        EXPECT_GT(id, 0u);
        EXPECT_STREQ(texture_name(id), c.name);
    }
    EXPECT_TRUE(logged("Warning: Non power of 2 texture '@t/odd.ppm'"));
    EXPECT_TRUE(logged("@t/flat.ppm reduced to 16x16 (originally 512x512)"));
    // The detail drop itself is not logged; only the non-power-of-two warning and the one-value
    // reduction are.
    EXPECT_FALSE(log_text().find("big.ppm reduced") != std::string::npos);

    // '!' turns the detail reduction off for one texture.
    detail_settings.model_levels_dropped = 2;
    put("@t/hud.ppm", ppm_bytes(512, 512, noise_pixels(512, 512, 3)));
    // With two levels to drop, the '!' load still costs the full 512 x 512 chain.
    EXPECT_EQ(load_cost("!@t/hud.ppm"), chain(512, 512, 3));
}

TEST_F(TextureTest, CacheReuseCaseMismatchAndGenerations)
{
    put("@t/Stone.ppm", ppm_bytes(32, 32, noise_pixels(32, 32, 3)));
    put("@t/hud.ppm", ppm_bytes(32, 32, noise_pixels(32, 32, 3, 5)));
    put("@t/grass.ppm", ppm_bytes(64, 64, noise_pixels(64, 64, 3, 6)));
    int64_t m32 = chain(32, 32, 3);

    unsigned hud = texture_load("@t/hud.ppm");   // generation 0: permanent
    texture_generation_advance();
    // Advancing restarts the counter, and the generation-0 texture is not counted in the new
    // generation.
    EXPECT_EQ(texture_memory_used(), 0);
    unsigned stone = texture_load("@t/Stone.ppm");
    EXPECT_EQ(texture_memory_used(), m32);
    // The lowercase name finds the cached "Stone" entry without a second load, logging a warning
    // about the case.
    EXPECT_EQ(load_cost("@t/stone.ppm"), 0);     // same generation: nothing more counted
    EXPECT_EQ(texture_load("@t/stone.ppm"), stone);
    EXPECT_TRUE(logged("Warning: case mismatch on '@t/stone.ppm'"));
    EXPECT_EQ(texture_load("@t/hud.ppm"), hud);
    EXPECT_EQ(texture_memory_used(), m32);       // generation 0 is never recounted

    // Next track reuses the stone: its memory counts again, and the sweep keeps it.
    texture_generation_advance();
    // A texture from an earlier generation that is loaded again counts its full chain once more in
    // the new generation and is marked used, so the stale sweep keeps it.
    EXPECT_EQ(load_cost("@t/Stone.ppm"), m32);
    texture_sweep(TEXTURE_SWEEP_STALE);
    EXPECT_EQ(texture_count(), 2);

    // A track without the stone: swept, with the debug line; the permanent texture stays.
    log_debug_level = 1;
    texture_generation_advance();
    unsigned grass = texture_load("@t/grass.ppm");
    texture_sweep(TEXTURE_SWEEP_STALE);
    // The two left are hud, from generation 0, and grass, loaded in this generation; the stone was
    // not touched and is gone.
    EXPECT_EQ(texture_count(), 2);
    EXPECT_EQ(texture_name(stone), nullptr);
    EXPECT_STREQ(texture_name(hud), "@t/hud.ppm");
    EXPECT_STREQ(texture_name(grass), "@t/grass.ppm");
    // The debug line gives the freed id and the stored name with its original case.
    EXPECT_TRUE(logged("deleting tid " + std::to_string(stone) + " (@t/Stone.ppm)"));

    // Missing files give 0, and with --debug say so.
    EXPECT_EQ(texture_load("@t/none.png"), 0u);
    EXPECT_TRUE(logged("Can't open texture \"@t/none.png\""));
    // Unreadable pictures give 0 after the reader's message.
    put("@t/broken.ppm", "P6 4 4 255\n\x01");
    EXPECT_EQ(texture_load("@t/broken.ppm"), 0u);
    EXPECT_TRUE(logged("Truncated PPM data"));

    // The full sweep removes generation-0 textures too, leaving hud unnamed.
    texture_sweep(TEXTURE_SWEEP_ALL);
    EXPECT_EQ(texture_count(), 0);
    EXPECT_EQ(texture_name(hud), nullptr);
}

TEST_F(TextureTest, LinksAliasAndLoopsEndAtWhite)
{
    // A "LINK" file names another picture; the target may follow on the same line or the next,
    // after spaces or a tab. Loops (self, or a and b naming each other) end at @colors/white.png.
    put("@colors/white.png", png_of(2, 2, 3, Bytes(12, 255)));
    put("@t/rock.ppm", ppm_bytes(4, 4, noise_pixels(4, 4, 3)));
    put("@t/self.png", "LINK @t/self.png\n");
    put("@t/a.png", "LINK\n  @t/b.png  \n");
    put("@t/b.png", "LINK @t/a.png");
    put("@t/to-rock.png", "LINK\t@t/rock.ppm\n");
    put("@t/to-nothing.png", "LINK @t/nothing.png");

    unsigned white = texture_load("@colors/white.png");
    ASSERT_NE(white, 0u);
    EXPECT_EQ(texture_load("@t/self.png"), white);
    EXPECT_EQ(texture_load("@t/a.png"), white);
    EXPECT_EQ(texture_load("@t/b.png"), white);

    unsigned rock = texture_load("@t/to-rock.png");
    EXPECT_STREQ(texture_name(rock), "@t/rock.ppm");
    EXPECT_EQ(texture_load("@t/rock.ppm"), rock);
    // The second load of the alias goes through the alias table to the same id, and the id reports
    // the target's name.
    EXPECT_EQ(texture_load("@t/to-rock.png"), rock);   // now through the alias table
    EXPECT_EQ(texture_load("@t/to-nothing.png"), 0u);
    // A link to a missing file gives 0 each time; a dead end is not turned into white.
    EXPECT_EQ(texture_load("@t/to-nothing.png"), 0u);   // still broken, not white

    // A long chain ends with a message instead of deep recursion.
    for (int i = 0; i < 40; i++) put("@t/c" + std::to_string(i) + ".png", "LINK @t/c" + std::to_string(i + 1) + ".png");
    put("@t/c40.png", "LINK @t/rock.ppm");
    EXPECT_EQ(texture_load("@t/c0.png"), 0u);
    EXPECT_TRUE(logged("Too many links reading '@t/c32.png'"));
    EXPECT_EQ(texture_load("@t/c20.png"), rock);

    // image_load follows links the same way.
    const uint8_t* px = nullptr;
    int w = 0, h = 0, c = 0;
    // image_load hands out pixels, width, height and channels, and resolves the same link files.
    ASSERT_TRUE(image_load("@t/self.png", &px, &w, &h, &c));
    EXPECT_EQ(w, 2);
    ASSERT_TRUE(image_load("@t/to-rock.png", &px, &w, &h, &c));
    EXPECT_EQ(w, 4);
}

TEST_F(TextureTest, InfoTagsReachTheTexture)
{
    // [mip_custom] 8 x 12 gives an 8 x 8 texture; the info text is kept for texture_info.
    put("@t/custom.png", png_of(8, 12, 4, noise_pixels(8, 12, 4), {"[mip_custom]"}));
    put("@t/custom.png.info", "[compress]\n");
    unsigned id = 0;
    EXPECT_EQ(load_cost("@t/custom.png", &id), chain(8, 8, 4));
    EXPECT_STREQ(texture_info(id), "[mip_custom]\n[compress]\n");
    put("@t/plain.ppm", ppm_bytes(4, 4, noise_pixels(4, 4, 3)));
    // A picture with neither tags nor an .info file has no info text.
    EXPECT_EQ(texture_info(texture_load("@t/plain.ppm")), nullptr);
}

// Puts the header numbers on the line after "ANIM1" and appends each frame's bytes as they are.
std::string seq_bytes(const char* header, const std::vector<std::string>& frames)
{
    std::string s = std::string("ANIM1\n") + header + "\n";
    for (const std::string& f : frames) s += f;
    return s;
}

// One four-channel frame in which every byte equals value.
std::string j7_frame(int w, int h, uint8_t value)
{
    Bytes px(size_t(w) * size_t(h) * 4, value);
    return jimage_bytes(w, h, 4, px);
}

TEST_F(TextureTest, AnimationsStepLoopAndStop)
{
    // Four entries over two frames, 10 ticks a step, not looping.
    put("@t/once.seq", seq_bytes("4 2 10 0\n0 1 0 1\n", {j7_frame(4, 4, 10), j7_frame(4, 4, 20)}));
    // Three entries over three frames, 5 ticks a step, looping, entries 2 1 0.
    put("@t/loop.seq", seq_bytes("3 3 5 1 2 1 0\n", {j7_frame(2, 2, 1), j7_frame(2, 2, 2), j7_frame(2, 2, 3)}));
    unsigned once = 0;
    // All frames share one texture, so the load costs a single 4 x 4 RGBA chain.
    EXPECT_EQ(load_cost("@t/once.seq", &once), chain(4, 4, 4));
    unsigned loop = texture_load("@t/loop.seq");
    ASSERT_NE(once, 0u);
    ASSERT_NE(loop, 0u);
    ASSERT_EQ(anim_count(), 2);
    // References into the anim table, in load order; current holds a frame number, which is why
    // loop starts at 2, its first entry.
    const AnimRecord& a = texture_state.anims[0];
    const AnimRecord& b = texture_state.anims[1];
    EXPECT_EQ(a.current, 0);
    EXPECT_EQ(b.current, 2);

    // once: entries 0 1 0 1, 10 ticks a step; loop: entries 2 1 0, 5 ticks a step.
    struct Step {
        int tick, once_frame, loop_frame;
    } steps[] = {{9, 0, 1}, {10, 1, 0}, {25, 0, 0}, {30, 1, 2}, {39, 1, 1}, {1000, 1, 0}};
    for (const Step& s : steps) {
        anim_update(s.tick);
        EXPECT_EQ(a.current, s.once_frame) << s.tick;
        EXPECT_EQ(b.current, s.loop_frame) << s.tick;
    }
    // A stopped animation keeps its frame; a restart runs from the given tick (earlier ticks are step 0).
    anim_start(once, 0);
    // Restarted at tick 0, tick 25 is step 2, entry 2, frame 0.
    anim_update(25);
    EXPECT_EQ(a.current, 0);
    anim_stop(once);
    anim_update(1000);
    EXPECT_EQ(a.current, 0);
    anim_start(loop, 2000);
    // Started at 2000, tick 2020 is step 4, entry 1, frame 1; tick 1990 is before the start and
    // counts as step 0, entry 0, frame 2.
    anim_update(2020);
    EXPECT_EQ(b.current, 1);
    anim_update(1990);
    EXPECT_EQ(b.current, 2);
}

TEST_F(TextureTest, BrokenAnimationsReportAndGiveNoTexture)
{
    put("@t/rgb.png", png_of(4, 4, 3, noise_pixels(4, 4, 3)));
    put("@t/rgba.png", png_of(4, 4, 4, noise_pixels(4, 4, 4)));
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"size mismatch", seq_bytes("2 2 1 1 0 1", {j7_frame(4, 4, 1), j7_frame(8, 4, 1)}),
         "Width/height mismatch reading .seq"},
        {"depth mismatch", seq_bytes("2 2 1 1 0 1", {j7_frame(4, 4, 1), "PNG @t/rgb.png\n"}),
         "Depth mismatch reading .seq"},
        {"unknown frame word", seq_bytes("2 2 1 1 0 1", {j7_frame(4, 4, 1), "J6 4 4\n"}),
         "Error reading .seq frame 1"},
        {"missing PNG", seq_bytes("1 1 1 1 0", {"PNG   @t/gone.png  \n"}), "Can't read @t/gone.png"},
        {"frames missing", seq_bytes("2 2 1 1 0 1", {j7_frame(4, 4, 1)}), "EOF while reading .seq"},
        {"header cut", "ANIM1 4 2", "EOF while reading .seq"},
        {"index cut", "ANIM1 4 2 1 0 0 1", "EOF while reading .seq"},
        {"index out of range", seq_bytes("1 1 1 1 5", {j7_frame(4, 4, 1)}), "Bad frame index 5 in .seq"},
        {"no frames", seq_bytes("1 0 1 1 0", {}), "Bad .seq header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("@t/bad.seq", c.bytes);
        EXPECT_EQ(texture_load("@t/bad.seq"), 0u);
        EXPECT_TRUE(logged(c.message)) << log_text();
    }
    // No failed load leaves an anim record or a texture behind.
    EXPECT_EQ(anim_count(), 0);
    EXPECT_EQ(texture_count(), 0);

    // PNG frames on their own line, shrunk to at most 65536 pixels.
    Bytes big = noise_pixels(512, 512, 4);
    put("@t/big.png", png_of(512, 512, 4, big));
    // The first frame's name sits on the line after "PNG"; the 512 x 512 frames shrink to 256 x
    // 256, exactly 65536 pixels.
    put("@t/ok.seq", seq_bytes("2 2 1 1 0 1", {"PNG\n @t/big.png\n", "PNG @t/big.png\n"}));
    unsigned id = 0;
    EXPECT_EQ(load_cost("@t/ok.seq", &id), chain(256, 256, 4));
    EXPECT_NE(id, 0u);
}

TEST_F(TextureTest, SweepDropsAnimationsWithTheirTexture)
{
    log_debug_level = 1;
    // One entry, one 2 x 2 frame, loaded in generation 1 so the next advance makes it stale.
    put("@t/a.seq", seq_bytes("1 1 1 1 0", {j7_frame(2, 2, 1)}));
    texture_generation_advance();
    unsigned id = texture_load("@t/a.seq");
    ASSERT_NE(id, 0u);
    texture_generation_advance();
    texture_sweep(TEXTURE_SWEEP_STALE);
    EXPECT_EQ(anim_count(), 0);
    // The debug line names the anim's table index and the texture id it belonged to.
    EXPECT_TRUE(logged("deleting anim 0 for tid " + std::to_string(id)));
}

TEST_F(TextureTest, ImageLoadCachesShrunkPictures)
{
    // Ground pictures follow ground_levels_dropped: 512 x 512 drops to 256 x 256, while 100 x 100
    // rounds down to 64 x 64 and, by the expectation, drops no further.
    detail_settings.ground_levels_dropped = 1;
    put("@g/dirt.ppm", ppm_bytes(512, 512, noise_pixels(512, 512, 3)));
    put("@g/small.ppm", ppm_bytes(100, 100, noise_pixels(100, 100, 3)));
    const uint8_t* px = nullptr;
    int w = 0, h = 0, c = 0;
    ASSERT_TRUE(image_load("@g/dirt.ppm", &px, &w, &h, &c));
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 256);
    EXPECT_EQ(c, 3);
    const uint8_t* again = nullptr;
    ASSERT_TRUE(image_load("@g/DIRT.ppm", &again, &w, &h, &c));
    // The case-mismatched name returns the same cached pixel pointer and logs a warning.
    EXPECT_EQ(again, px);
    EXPECT_TRUE(logged("Warning: case mismatch on '@g/DIRT.ppm'"));
    ASSERT_TRUE(image_load("@g/small.ppm", &px, &w, &h, &c));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);
    EXPECT_FALSE(image_load("@g/none.ppm", &px, &w, &h, &c));
    // Pictures loaded through image_load are cached apart from textures: two images, no textures.
    EXPECT_EQ(image_count(), 2);
    EXPECT_EQ(texture_count(), 0);

    log_debug_level = 1;
    texture_generation_advance();
    texture_sweep(TEXTURE_SWEEP_STALE);
    // Both images were loaded in generation 0, so the stale sweep keeps them.
    EXPECT_EQ(image_count(), 2);   // loaded in generation 0
    ASSERT_TRUE(image_load("@g/small.ppm", &px, &w, &h, &c));
    // Record 1 is small.ppm, the second loaded; marking it generation 1 by hand lets the next
    // advance make it stale, so the sweep deletes it with a debug line.
    texture_state.images[1].generation = 1;
    texture_generation_advance();
    texture_sweep(TEXTURE_SWEEP_STALE);
    EXPECT_EQ(image_count(), 1);
    EXPECT_TRUE(logged("deleting image @g/small.ppm"));
}

TEST_F(TextureTest, StandInIdsAreUniqueAndRepeatFlagsComeFromTheName)
{
    Image img;
    img.width = img.height = 4;
    img.channels = 3;
    img.pixels = noise_pixels(4, 4, 3);
    Image copy = img;
    // Without GL, texture_create still hands out distinct nonzero ids.
    unsigned a = texture_create(&img, 0, 0, "a");
    unsigned b = texture_create(&copy, 0, 0, "b");
    EXPECT_GT(a, 0u);
    EXPECT_GT(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(texture_upload(img.pixels.data(), 4, 4, 2, 0), 0u);   // two channels are refused
    // Without mipmaps only the top level counts.
    int64_t before = texture_memory_used();
    texture_upload(img.pixels.data(), 4, 4, 3, TEXTURE_NO_MIPMAPS);
    // A single 4 x 4 RGB level counts 4 x 4 x 3 = 48 bytes.
    EXPECT_EQ(texture_memory_used() - before, 48);
}

TEST_F(TextureTest, BorderColourOfThreeChannelPictures)
{
    // 4 x 4: edges mostly pure red, one edge pixel blue, the middle green (not counted).
    Bytes px(4 * 4 * 3, 0);
    // Every pixel's red byte is set to 255.
    for (int i = 0; i < 16; i++) px[size_t(i) * 3] = 255;
    // The four middle pixels turn green; none of them is on an edge.
    px[(1 * 4 + 1) * 3] = 0, px[(1 * 4 + 1) * 3 + 1] = 255;
    px[(1 * 4 + 2) * 3] = 0, px[(1 * 4 + 2) * 3 + 1] = 255;
    px[(2 * 4 + 1) * 3] = 0, px[(2 * 4 + 1) * 3 + 1] = 255;
    px[(2 * 4 + 2) * 3] = 0, px[(2 * 4 + 2) * 3 + 1] = 255;
    // Pixel (0, 0) turns pure blue, the one edge pixel of twelve that is not red; the expected
    // pure red shows it is outvoted, not averaged in.
    px[0] = 0, px[2] = 255;
    float border[4];
    texture_border_colour(px.data(), 4, 4, 3, border);
    EXPECT_FLOAT_EQ(border[0], 1);
    EXPECT_FLOAT_EQ(border[1], 0);
    EXPECT_FLOAT_EQ(border[2], 0);
    EXPECT_FLOAT_EQ(border[3], 0);
    // Levels are trunc(7 v / 255): 100 falls in level 2 of 7.
    Bytes grey(2 * 2 * 3, 100);
    // Traced: 7 x 100 / 255 is about 2.75, truncated to 2, giving 2/7.
    texture_border_colour(grey.data(), 2, 2, 3, border);
    EXPECT_FLOAT_EQ(border[0], 2.0f / 7);
    Bytes rgba(2 * 2 * 4, 200);
    // A four-channel picture gets a border whose components sum to zero, whatever its pixel
    // values.
    texture_border_colour(rgba.data(), 2, 2, 4, border);
    EXPECT_EQ(border[0] + border[1] + border[2] + border[3], 0);
}

TEST_F(TextureTest, SkinChoicesAndCompanionNames)
{
    put("@riders/rider_body-red.png", "x");
    put("@riders/rider_body-red_norm.png", "x");
    put("@riders/rider_body-blue.png.scram", "x");
    put("@riders/rider_body-blue_spec.png.scram", "x");
    put("@riders/rider_head-red.png", "x");
    put("@riders/rider_body-green.ppm", "x");
    put("@rider_body-top.png", "x");
    data_shutdown();
    // Entry 0 is always the default with an empty name. The rest, by the expectation, drop the
    // ".scram" suffix from their names, come from both @riders and the top folder, and leave out
    // companion files (_norm, _spec), other prefixes and the .ppm file.
    std::vector<TextureChoice> choices = texture_choices("rider_body-");
    ASSERT_GE(choices.size(), 1u);
    EXPECT_EQ(choices[0].name, "");
    EXPECT_EQ(choices[0].label, "default");
    std::vector<std::pair<std::string, std::string>> got;
    for (size_t i = 1; i < choices.size(); i++) got.emplace_back(choices[i].name, choices[i].label);
    // Sorted so the check does not depend on listing order.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"@rider_body-top.png", "top"},
                                                                       {"@riders/rider_body-blue.png", "blue"},
                                                                       {"@riders/rider_body-red.png", "red"}}));

    struct Case {
        const char *name, *kind;
        int choice;
        const char* expect;
    } cases[] = {
        {"@bikes/frame.png", "_norm", 0, "@bikes/frame_norm.seq"},
        {"@bikes/frame.png", "_spec", 2, "@bikes/frame_spec.ppm"},
        {"@t/mud-repeat.png", "_norm", 1, "@t/mud_norm-repeat.png"},
        {"@t/mud-repeat.seq", "_spec", 0, "@t/mud_spec-repeat.seq"},
        {"@t/mud-hrepeat.png", "_norm", 1, "@t/mud-hrepeat_norm.png"},
        {"@dir.v2/statue", "_norm", 1, "@dir.v2/statue_norm.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(texture_companion_name(c.name, c.kind, c.choice), c.expect) << c.name;

    put("@t/stone.png", png_of(2, 2, 3, noise_pixels(2, 2, 3)));
    put("@t/stone_norm.ppm", ppm_bytes(2, 2, noise_pixels(2, 2, 3)));
    // texture_load_companion loads the first companion file that exists, here the .ppm; with no
    // _spec file it returns 0.
    unsigned norm = texture_load_companion("@t/stone.png", "_norm");
    EXPECT_STREQ(texture_name(norm), "@t/stone_norm.ppm");
    EXPECT_EQ(texture_load_companion("@t/stone.png", "_spec"), 0u);
}

} // namespace
