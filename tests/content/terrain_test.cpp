/*
 * Tests for the terrain library and the lmtrack command-line tool, all driven by small tracks that
 * the fixture writer puts into a temporary game or user folder. A TerrainTest writes a
 * FixtureTrack through load(), calls terrain_load, and then checks the Terrain's grid, heights,
 * shading, shadows, surfaces, tile map and decals against values worked out from the fixture's own
 * samples. The sampling, editing and brush tests need a loaded terrain first and then call the
 * query or edit functions on that same Terrain. TearDown frees it after each test. The LmtrackTest
 * cases run the built tool as a child process, with both data folders pointing at the test root,
 * and compare its stdout, stderr and exit status.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/digest.h"
#include "content/data_fixture.h"
#include "content/terrain.h"
#include "content/texture.h"
#include "support/messages.h"
#include "support/temp_dir.h"
#include "support/track_fixture.h"

namespace {


// Each test shares one Terrain. It may be reloaded several times within a test, and each reload
// replaces the track files under "tracks/t".
class TerrainTest : public DataFolderTest {
protected:
    Terrain t;

    // Frees the terrain before sweeping every texture, so one test leaves no loaded ground or
    // textures for the next.
    void TearDown() override
    {
        terrain_free(&t);
        texture_sweep(TEXTURE_SWEEP_ALL);
        DataFolderTest::TearDown();
    }

    // Writes the fixture as the game folder's "tracks/t" and loads it.
    int load(const FixtureTrack& f, int method = TERRAIN_METHOD_DIRECT, bool shader_lighting = false)
    {
        write_fixture_track(game + "tracks/t", f);
        return terrain_load(&t, "tracks/t", method, shader_lighting);
    }

    // Heights are stored row by row, points_per_side to a row. Size_t arithmetic keeps the index
    // from overflowing int on large grids.
    float h(int column, int row) const { return t.heights[size_t(row) * size_t(t.points_per_side) + size_t(column)]; }
};

// Maps a 16-bit sample linearly onto [low, high] in double precision, so 0 gives low and 65535
// gives high. With low 0 and high 10, a sample of 32768 gives about 5.0001.
float height_of(const FixtureTrack& f, uint16_t v) { return float(double(f.low) + double(v) * (double(f.high) - double(f.low)) / 65535.0); }

// Packs the samples as little-endian byte pairs, the layout whose digest terrain_height_hash is
// expected to return.
Digest digest_of_samples(const std::vector<uint16_t>& samples)
{
    std::string bytes;
    for (uint16_t v : samples) {
        bytes += char(v & 0xFF);
        bytes += char(v >> 8);
    }
    return digest_of(bytes.data(), bytes.size());
}

// ---- Loading ----

TEST_F(TerrainTest, RawHeightsFromTheSpecimenHeader)
{
    FixtureTrack f;
    f.tile_bits = 7;
    f.spacing = 1;
    f.low = 0;
    f.high = 10;
    // Tile bits 7 give 128 tiles per side and 2 * 128 + 1 = 257 points per side. Index 5 is point
    // (5, 0) and the last index is point (256, 256).
    f.samples.assign(257 * 257, 0);
    f.samples[5] = 65535;
    f.samples[257 * 256 + 256] = 32768;
    // The header line "7 1 0 10", a line feed, then ':' and the raw samples.
    std::string hf = "7 1 0 10\n:";
    for (uint16_t v : f.samples) {
        hf += char(v & 0xFF);
        hf += char(v >> 8);
    }
    f.overrides = {{"terrain.hf", hf}};
    f.tile_map.assign(128 * 128, 0);
    ASSERT_EQ(load(f), 1);
    EXPECT_EQ(t.tile_bits, 7);
    EXPECT_EQ(t.tiles_per_side, 128);
    EXPECT_EQ(t.points_per_side, 257);
    EXPECT_EQ(t.spacing, 1);
    // With spacing 1 a tile spans two grid steps, so the extent is 128 tiles * 2 = 256.
    EXPECT_EQ(t.tile_size, 2);
    EXPECT_EQ(t.extent, 256);
    EXPECT_EQ(t.min_height, 0);
    EXPECT_EQ(t.max_height, 10);
    EXPECT_EQ(h(5, 0), 10.0f);
    EXPECT_EQ(h(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(h(256, 256), 32768 * 10.0f / 65535);
    // Right after a load the editable heights equal the loaded base heights, and nothing is
    // flagged as changed or dirty.
    EXPECT_EQ(t.base_heights, t.heights);
    EXPECT_EQ(t.change_flags, 0);
    EXPECT_FALSE(t.deformation_lock);
    // One dirty bit per grid point, packed 64 to a word: 66049 points need 1033 words.
    EXPECT_EQ(t.shading_dirty.words.size(), (257u * 257u + 63) / 64);
    EXPECT_EQ(bits_count(t.shading_dirty), 0);
    EXPECT_TRUE(t.normal_map.empty());
}

TEST_F(TerrainTest, RawPngAndEightBitPngGiveTheSameHeightsAndHash)
{
    FixtureTrack f;
    ASSERT_EQ(load(f), 1);
    // The default fixture uses its default samples, which form a 9 x 9 grid. Every point has to
    // match exactly, not just roughly.
    const std::vector<uint16_t> samples = fixture_samples(f);
    const int g = fixture_points(f);
    for (int row = 0; row < g; row++)
        for (int col = 0; col < g; col++)
            ASSERT_EQ(h(col, row), height_of(f, samples[size_t(row * g + col)])) << col << "," << row;
    Digest expected = digest_of_samples(samples);
    EXPECT_EQ(memcmp(terrain_height_hash(&t).bytes, expected.bytes, DIGEST_SIZE), 0);
    // These heights are kept so that the PNG16 load can be compared with them bit for bit.
    std::vector<float> raw_heights = t.heights;

    f.heights = FixtureHeights::PNG16;
    ASSERT_EQ(load(f), 1);
    EXPECT_EQ(t.heights, raw_heights);
    EXPECT_EQ(memcmp(terrain_height_hash(&t).bytes, expected.bytes, DIGEST_SIZE), 0);

    // 8-bit samples widen by repeating the byte.
    f.heights = FixtureHeights::PNG8;
    // The old terrain.hf is removed so that this load really takes its heights from the 8-bit
    // picture.
    std::filesystem::remove(game + "tracks/t/terrain.hf");
    ASSERT_EQ(load(f), 1);
    std::vector<uint16_t> widened = samples;
    // Only the high byte survives in 8 bits, and repeating it fills the low byte: a sample of
    // 0x12AB becomes 0x1212 = 0x12 * 257.
    for (uint16_t& v : widened) v = uint16_t((v >> 8) * 257);
    for (int i = 0; i < g * g; i++) ASSERT_EQ(t.heights[size_t(i)], height_of(f, widened[size_t(i)])) << i;
    Digest widened_digest = digest_of_samples(widened);
    EXPECT_EQ(memcmp(terrain_height_hash(&t).bytes, widened_digest.bytes, DIGEST_SIZE), 0);

    // One changed sample changes the digest.
    f.heights = FixtureHeights::RAW;
    f.samples = samples;
    // Flipping the low bit of one sample is enough to change the digest.
    f.samples[17] ^= 1;
    ASSERT_EQ(load(f), 1);
    EXPECT_NE(memcmp(terrain_height_hash(&t).bytes, expected.bytes, DIGEST_SIZE), 0);
}

TEST_F(TerrainTest, SmallerHeightImageRepeatsItsLastRowAndColumn)
{
    FixtureTrack f;
    f.tile_bits = 7;
    f.heights = FixtureHeights::PNG16;
    f.image_width = 100;
    f.image_height = 100;
    // Tile bits 7 need a 257 x 257 grid, but the picture has only 100 x 100 pixels. Points beyond
    // column or row 99 take the value of the last pixel column or row.
    f.tile_map.assign(128 * 128, 1);
    ASSERT_EQ(load(f), 1);
    const std::vector<uint16_t> s = fixture_samples(f);
    auto sample = [&](int col, int row) { return height_of(f, s[size_t(row) * 257 + size_t(col)]); };
    EXPECT_EQ(h(50, 60), sample(50, 60));
    EXPECT_EQ(h(99, 99), sample(99, 99));
    // Column 150 lies past the picture's width, so it takes column 99 of the same row.
    EXPECT_EQ(h(150, 20), sample(99, 20));
    EXPECT_EQ(h(20, 256), sample(20, 99));
    EXPECT_EQ(h(256, 256), sample(99, 99));
}

TEST_F(TerrainTest, LargerHeightImageIsCutToTheGrid)
{
    FixtureTrack f;
    f.heights = FixtureHeights::PNG16;
    // The picture is wider than the 9-point grid, and taller too. Only the grid's 9 x 9 corner is
    // read, with the fixture's 9-wide row stride.
    f.image_width = 30;
    f.image_height = 12;
    ASSERT_EQ(load(f), 1);
    const std::vector<uint16_t> s = fixture_samples(f);
    EXPECT_EQ(h(8, 8), height_of(f, s[8 * 9 + 8]));
    EXPECT_EQ(h(3, 7), height_of(f, s[7 * 9 + 3]));
}

TEST_F(TerrainTest, HeaderAloneGivesFlatGroundAtTheLowHeight)
{
    FixtureTrack f;
    f.heights = FixtureHeights::HEADER_ONLY;
    // The capture checks that a header with no samples loads quietly, without a warning.
    MessageCapture messages;
    ASSERT_EQ(load(f), 1);
    for (float v : t.heights) ASSERT_EQ(v, f.low);
    // All-zero samples put every point at the low height. The digest is then the digest of 81 zero
    // samples.
    Digest zeros = digest_of_samples(std::vector<uint16_t>(81, 0));
    EXPECT_EQ(memcmp(terrain_height_hash(&t).bytes, zeros.bytes, DIGEST_SIZE), 0);
    EXPECT_TRUE(messages.lines().empty());

    // An unreadable image is the same.
    f.overrides = {{"terrain.png", "not a picture"}};
    ASSERT_EQ(load(f), 1);
    for (float v : t.heights) ASSERT_EQ(v, f.low);
}

TEST_F(TerrainTest, ShadingAndShadows)
{
    FixtureTrack f;
    f.shading_value = 255;
    ASSERT_EQ(load(f), 1);
    // The shading holds three bytes per grid point, one for each colour channel. Index 242 is the
    // last byte of point 80.
    ASSERT_EQ(t.shading.size(), 81u * 3);
    EXPECT_EQ(t.shading[0], 127);   // shading.ppm is halved into the doubled encoding
    EXPECT_EQ(t.shading[242], 127);
    for (uint8_t v : t.shadow) ASSERT_EQ(v, 0);   // no shadows.pgm: all lit

    f.shading_x2 = true;
    f.shadows = true;
    f.shadow_grey.assign(81, 255);
    f.shadow_grey[10] = 0;
    // The stored shadow is 255 minus the grey value. Grey 0 gives 255, grey 200 gives 55, and the
    // grey 255 at index 12 gives 0.
    f.shadow_grey[11] = 200;
    ASSERT_EQ(load(f), 1);
    EXPECT_EQ(t.shading[0], 255);   // shadingx2.ppm is stored as read, and wins over shading.ppm
    EXPECT_EQ(t.shadow[10], 255);
    EXPECT_EQ(t.shadow[11], 55);
    EXPECT_EQ(t.shadow[12], 0);
}

TEST_F(TerrainTest, SurfacesAndTileMap)
{
    FixtureTrack f;
    std::string info;
    // Ten surfaces with frictions 0.0 through 0.9, each added by its own addtile line.
    for (int i = 0; i < 10; i++) info += "friction 0." + std::to_string(i) + " 1\naddtile\n";
    f.tileinfo = info;
    // Sixteen bytes make the 4 x 4 map. The values 10, 200 and 255 name surfaces that don't exist.
    f.tile_map = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 200, 255, 9, 3, 0};
    ASSERT_EQ(load(f), 1);
    EXPECT_EQ(t.surfaces.count(), 10);   // tileinfo wins over the texturelist
    // Indices past the last surface are clamped to 9, the highest surface index. Valid indices
    // stay as they are.
    const uint8_t expected[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 9, 3, 0};
    for (int i = 0; i < 16; i++) EXPECT_EQ(t.tile_map[size_t(i)], expected[i]) << i;

    // The texturelist when there is no tileinfo.
    write_fixture_texture(game + "tex/grass.ppm");
    f.tileinfo.reset();
    std::filesystem::remove(game + "tracks/t/tileinfo");
    f.tile_map.clear();
    ASSERT_EQ(load(f), 1);
    ASSERT_EQ(t.surfaces.count(), 2);
    EXPECT_NE(t.surfaces.items[0].texture, 0u);
    EXPECT_EQ(t.surfaces.items[1].texture, 0u);   // tex/dirt.ppm does not exist
    EXPECT_FLOAT_EQ(t.surfaces.items[1].friction[0].value, 0.5f);
}

TEST_F(TerrainTest, ShaderLightingBuildsTheNormalMap)
{
    FixtureTrack f;
    // Equal samples make flat ground, so every normal points straight up.
    f.samples.assign(81, 1000);   // flat
    f.shadows = true;
    f.shadow_grey.assign(81, 255);
    f.shadow_grey[40] = 55;
    ASSERT_EQ(load(f, TERRAIN_METHOD_DIRECT, true), 1);
    ASSERT_EQ(t.normal_map.size(), 81u * 3);
    // The flat normal (0, 1, 0) encodes x and z at the middle value 128.
    EXPECT_EQ(t.normal_map[0], 128);
    EXPECT_EQ(t.normal_map[1], 255);
    EXPECT_EQ(t.normal_map[2], 128);
    EXPECT_EQ(t.normal_map[40 * 3 + 1], 55);   // the middle byte is the lit amount
}

TEST_F(TerrainTest, FailuresGiveTheirMessagesAndLeaveNothingBehind)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> overrides;
        std::vector<std::string> messages;
        FixtureTrack base;
    };
    // Builds a default FixtureTrack and applies one change to it, so that a case can vary a field
    // other than the file overrides.
    auto with = [](auto change) {
        FixtureTrack f;
        change(f);
        return f;
    };
    std::vector<Case> cases = {
        {"header without numbers", {{"terrain.hf", "seven 1 0 10\n:"}}, {"Bad height field parameters", "Error reading heights"}, {}},
        {"header cut short", {{"terrain.hf", "2 1 0"}}, {"Bad height field parameters", "Error reading heights"}, {}},
        {"zero spacing", {{"terrain.hf", "2 0 0 10\n"}}, {"Bad height field parameters", "Error reading heights"}, {}},
        {"negative tile bits", {{"terrain.hf", "-1 1 0 10\n"}}, {"Bad height field parameters", "Error reading heights"}, {}},
        {"huge tile bits", {{"terrain.hf", "40 1 0 10\n:"}}, {"Height field too large (tile bits 40, at most 11)", "Error reading heights"}, {}},
        {"raw heights cut short", {{"terrain.hf", "2 1 0 10\n:" + std::string(100, '\x01')}},
         {"Height data in '@tracks/t/terrain.hf' ends at row 5 of 9", "Error reading heights"}, {}},
        {"shading too small", {}, {"Bad shading dimensions (8x8)"}, with([](FixtureTrack& f) { f.shading_size = 8; })},
        {"shading too large", {}, {"Bad shading dimensions (10x10)"}, with([](FixtureTrack& f) { f.shading_size = 10; })},
        {"broken shading", {{"shading.ppm", "P6\n9 nine\n255\n"}}, {"Error reading shading"}, {}},
        {"broken shadingx2 does not fall back", {{"shadingx2.ppm", "P9"}}, {"Error reading shading"}, {}},
        {"shadows of the wrong size", {}, {"Bad shadow dimensions (5x5)"},
         with([](FixtureTrack& f) { f.shadows = true; f.shadows_size = 5; })},
        {"broken shadows", {{"shadows.pgm", "P5 9 9 255\n"}}, {"Error reading shadows"}, {}},
        {"empty tileinfo", {{"tileinfo", "# nothing\n"}}, {"tileinfo warning: Unknown identifier '#'", "No surfaces defined in '@tracks/t/tileinfo'"}, {}},
        {"empty texturelist", {{"texturelist", "\n\n"}}, {"No surfaces defined in '@tracks/t/texturelist'"}, {}},
        {"no texturelist", {}, {"Can't open '@tracks/t/texturelist'"}, with([](FixtureTrack& f) { f.texturelist.clear(); })},
        {"tile map too short", {{"tilemap", std::string(15, '\0')}}, {"Tile map '@tracks/t/tilemap' too short (15 of 16 bytes)"}, {}},
    };
    for (Case& c : cases) {
        // Every case starts from an empty track folder, so no file is left over from the case
        // before.
        std::filesystem::remove_all(game + "tracks/t");
        FixtureTrack f = c.base;
        f.overrides = c.overrides;
        MessageCapture messages;
        EXPECT_EQ(load(f), 0) << c.what;
        EXPECT_EQ(messages.lines(), c.messages) << c.what;
        // A failed load must leave the terrain emptied: no heights, no surfaces and a zero grid
        // size.
        EXPECT_TRUE(t.heights.empty()) << c.what;
        EXPECT_TRUE(t.surfaces.items.empty()) << c.what;
        EXPECT_EQ(t.points_per_side, 0) << c.what;
    }

    // Missing required files.
    std::filesystem::remove_all(game + "tracks/t");
    MessageCapture missing;
    // The two-argument call uses the default loading method, and terrain.hf is the first file it
    // reports missing.
    EXPECT_EQ(terrain_load(&t, "tracks/t"), 0);
    EXPECT_EQ(missing.lines(), std::vector<std::string>{"Can't open '@tracks/t/terrain.hf'"});
    FixtureTrack f;
    write_fixture_track(game + "tracks/t", f);
    std::filesystem::remove(game + "tracks/t/tilemap");
    MessageCapture no_map;
    // With terrain.hf present, the missing tilemap is what is reported.
    EXPECT_EQ(terrain_load(&t, "tracks/t"), 0);
    EXPECT_TRUE(no_map.saw("Can't open '@tracks/t/tilemap'"));
    std::filesystem::remove(game + "tracks/t/shading.ppm");
    MessageCapture no_shading;
    // The tilemap is still missing here. The check uses saw(), so only the shading message is
    // required and other lines may come with it.
    EXPECT_EQ(terrain_load(&t, "tracks/t"), 0);
    EXPECT_TRUE(no_shading.saw("Error reading shading"));
}

// ---- Sampling ----

TEST_F(TerrainTest, HeightAtFollowsTheCheckerboardTriangles)
{
    FixtureTrack f;
    ASSERT_EQ(load(f), 1);
    // Grid point (col, row) lies at world (col * spacing, row * spacing), and there the height is
    // exactly the stored value.
    const float s = t.spacing;
    for (int row = 0; row < 9; row++)
        for (int col = 0; col < 9; col++) ASSERT_EQ(terrain_height_at(&t, col * s, row * s), h(col, row));

    // Cell (0, 0) is even: its diagonal runs from (0, 0) to (1, 1); cell (1, 0) is odd.
    for (float a : {0.1f, 0.25f, 0.5f, 0.9f}) {
        // On the diagonal of an even cell the height is linear from corner (0, 0) to (1, 1). At a
        // = 0.25 it is a quarter of the way from h(0,0) to h(1,1).
        EXPECT_NEAR(terrain_height_at(&t, a * s, a * s), h(0, 0) + a * (h(1, 1) - h(0, 0)), 1e-5);
        // In the odd cell (1, 0) the diagonal runs from corner (1, 1) up to (2, 0), and these
        // points lie on it.
        EXPECT_NEAR(terrain_height_at(&t, (1 + a) * s, (1 - a) * s), h(1, 1) + a * (h(2, 0) - h(1, 1)), 1e-5);
    }
    // Inside each triangle the height is the plane through its corners.
    auto plane = [](float x0, float z0, float h0, float x1, float z1, float h1, float x2, float z2, float h2, float x, float z) {
        float det = (x1 - x0) * (z2 - z0) - (x2 - x0) * (z1 - z0);
        float a = ((x - x0) * (z2 - z0) - (x2 - x0) * (z - z0)) / det;
        float b = ((x1 - x0) * (z - z0) - (x - x0) * (z1 - z0)) / det;
        return h0 + a * (h1 - h0) + b * (h2 - h0);
    };
    // Even cell (2, 2), below the diagonal (fu > fv): triangle (3,2), (2,2), (3,3).
    EXPECT_NEAR(terrain_height_at(&t, 2.7f * s, 2.2f * s), plane(3, 2, h(3, 2), 2, 2, h(2, 2), 3, 3, h(3, 3), 2.7f, 2.2f), 1e-4);
    // Even cell (2, 2), above it: triangle (2,3), (3,3), (2,2).
    EXPECT_NEAR(terrain_height_at(&t, 2.2f * s, 2.7f * s), plane(2, 3, h(2, 3), 3, 3, h(3, 3), 2, 2, h(2, 2), 2.2f, 2.7f), 1e-4);
    // Odd cell (3, 2): triangles split by the diagonal from (4, 2) to (3, 3).
    EXPECT_NEAR(terrain_height_at(&t, 3.2f * s, 2.3f * s), plane(3, 2, h(3, 2), 4, 2, h(4, 2), 3, 3, h(3, 3), 3.2f, 2.3f), 1e-4);
    EXPECT_NEAR(terrain_height_at(&t, 3.8f * s, 2.7f * s), plane(4, 3, h(4, 3), 3, 3, h(3, 3), 4, 2, h(4, 2), 3.8f, 2.7f), 1e-4);

    // Outside the field the border continues flat.
    EXPECT_FLOAT_EQ(terrain_height_at(&t, -5, 0), h(0, 0));
    // Huge negative x and huge positive z clamp to column 0 and the last row, 8.
    EXPECT_FLOAT_EQ(terrain_height_at(&t, -1e30f, 1e30f), h(0, 8));
    EXPECT_FLOAT_EQ(terrain_height_at(&t, 1000, 3 * s), h(8, 3));
    // Past the right edge, halfway between rows 3 and 4, the height is the average of the two edge
    // points.
    EXPECT_FLOAT_EQ(terrain_height_at(&t, 8 * s + 0.5f, 3.5f * s), (h(8, 3) + h(8, 4)) / 2);
    EXPECT_FLOAT_EQ(terrain_height_at(&t, -3, 3.5f * s), (h(0, 3) + h(0, 4)) / 2);
    float nan = std::nanf("");
    // NaN and infinite coordinates still produce a finite height.
    EXPECT_TRUE(std::isfinite(terrain_height_at(&t, nan, nan)));
    EXPECT_TRUE(std::isfinite(terrain_height_at(&t, INFINITY, -INFINITY)));
    // Nothing has been edited yet, so the base height equals the current height at any point.
    EXPECT_FLOAT_EQ(terrain_base_height_at(&t, 2.5f, 3.5f), terrain_height_at(&t, 2.5f, 3.5f));
}

TEST_F(TerrainTest, TileAtClampsToTheMap)
{
    FixtureTrack f;
    f.tileinfo = "addtile\naddtile\naddtile\naddtile\n";
    // The map is stored row by row, four tiles to a row, and tile (col, row) is at index row * 4 +
    // col.
    f.tile_map = {0, 1, 2, 3, 1, 2, 3, 0, 2, 3, 0, 1, 3, 0, 1, 2};
    ASSERT_EQ(load(f), 1);
    const float ts = t.tile_size;   // 4
    EXPECT_EQ(terrain_tile_at(&t, 0, 0), 0);
    EXPECT_EQ(terrain_tile_at(&t, ts * 1.5f, 0.1f), 1);
    // Tile column 0 and row 2 give index 8, which holds 2.
    EXPECT_EQ(terrain_tile_at(&t, ts * 0.5f, ts * 2.99f), 2);
    EXPECT_EQ(terrain_tile_at(&t, ts * 3.5f, ts * 3.5f), 2);
    // A coordinate of exactly 4 tiles would be column 4, and it is clamped to 3. Index 15 holds 2.
    EXPECT_EQ(terrain_tile_at(&t, ts * 4, ts * 4), 2);        // the far edge belongs to the last tile
    EXPECT_EQ(terrain_tile_at(&t, -100, ts * 1.5f), 1);
    // Huge x clamps to column 3 and huge negative z clamps to row 0, which gives index 3.
    EXPECT_EQ(terrain_tile_at(&t, 1e30f, -1e30f), 3);
    EXPECT_EQ(terrain_tile_at(&t, -0.5f, -0.5f), 0);
    // NaN x is treated as column 0, so row 3 gives index 12, which holds 3.
    EXPECT_EQ(terrain_tile_at(&t, std::nanf(""), ts * 3.5f), 3);
}

TEST_F(TerrainTest, NormalsAndShading)
{
    FixtureTrack f;
    f.samples.assign(81, 0);
    // A slope rising along x by 0.5 per foot (spacing 2, so 1 per grid step): height = col.
    f.low = 0;
    // With high 65535 and low 0, each sample unit is one height unit, so the height at a point
    // equals its column.
    f.high = 65535;
    for (int row = 0; row < 9; row++)
        for (int col = 0; col < 9; col++) f.samples[size_t(row * 9 + col)] = uint16_t(col);
    f.shadows = true;
    f.shadow_grey.assign(81, 255);
    f.shadow_grey[4 * 9 + 4] = 0;   // point (4, 4) fully shadowed
    ASSERT_EQ(load(f), 1);

    for (float x : {1.1f, 3.3f, 5.9f}) {
        // This triangle normal is the cross product of two edges of length spacing 2. That makes y
        // = 2 * 2 = 4 and x = -2, a ratio of -0.5.
        TerrainVec n = terrain_face_normal(&t, x, 7.7f);
        EXPECT_GT(n.y, 0);
        EXPECT_FLOAT_EQ(n.x / n.y, -0.5f);   // perpendicular to the slope
        EXPECT_FLOAT_EQ(n.z, 0);
        EXPECT_FLOAT_EQ(n.y, 4);             // two edges of length spacing: not normalised
    }
    TerrainVec p = terrain_point_normal(&t, 3, 5);
    // The slope of 0.5 gives the direction (-0.5, 1, 0), which normalised is (-1, 2, 0) / sqrt(5).
    EXPECT_NEAR(p.x, -1 / std::sqrt(5.0f), 1e-6);
    EXPECT_NEAR(p.y, 2 / std::sqrt(5.0f), 1e-6);
    EXPECT_NEAR(p.z, 0, 1e-6);
    // At the border the clamped heights flatten the ring; the normal stays a unit vector.
    TerrainVec corner = terrain_point_normal(&t, 0, 0);
    EXPECT_NEAR(corner.x * corner.x + corner.y * corner.y + corner.z * corner.z, 1, 1e-5);

    // Sun straight up, white sun, ambient 0.2.
    const float up[3] = {0, 2, 0}, white[3] = {1, 1, 1}, ambient[3] = {0.2f, 0.2f, 0.2f};
    terrain_set_light(&t, up, white, ambient);
    // The sun direction is normalised: (0, 2, 0) becomes (0, 1, 0).
    EXPECT_EQ(t.light.sun.y, 1);
    uint8_t rgb[3];
    terrain_shade_point(&t, 3, 5, rgb);
    // A lit point gives the normal's y plus the ambient, halved into the doubled encoding and
    // scaled by 255: (0.894 + 0.2) * 0.5 * 255, truncated.
    EXPECT_EQ(rgb[0], int(255 * (2 / std::sqrt(5.0f) + 0.2f) * 0.5f));
    terrain_shade_point(&t, 4, 4, rgb);
    // Point (4, 4) has grey 0, which is full shadow, so the sun adds nothing.
    EXPECT_EQ(rgb[1], int(255 * 0.2f * 0.5f));   // shadowed: ambient only
    const float bright[3] = {3, 3, 3};
    terrain_set_light(&t, up, bright, bright);
    terrain_shade_point(&t, 3, 5, rgb);
    // A sum of 3 + 3 halved would pass 255, so the channel is clamped at 255.
    EXPECT_EQ(rgb[2], 255);
}

// ---- Editing ----

TEST_F(TerrainTest, SetHeightMarksDirtyPointsAndHonoursTheLock)
{
    FixtureTrack f;
    ASSERT_EQ(load(f, TERRAIN_METHOD_DIRECT, true), 1);
    const float low = t.min_height, high = t.max_height;

    // While the lock is set, terrain_set_height changes nothing at all, not even the flags, the
    // limits or the dirty bits.
    t.deformation_lock = true;
    terrain_set_height(&t, 4, 4, high + 100);
    EXPECT_EQ(t.change_flags, 0);
    EXPECT_EQ(t.max_height, high);
    EXPECT_EQ(h(4, 4), t.base_heights[4 * 9 + 4]);
    EXPECT_EQ(bits_count(t.shading_dirty), 0);

    t.deformation_lock = false;
    // Column 9 is one past the last column of the 9-point grid. These calls, along with the NaN
    // height, are ignored.
    terrain_set_height(&t, 9, 0, 1);    // outside the grid
    terrain_set_height(&t, 0, -1, 1);
    terrain_set_height(&t, 3, 3, std::nanf(""));
    EXPECT_EQ(t.change_flags, 0);

    terrain_set_height(&t, 0, 0, high + 100);
    EXPECT_EQ(t.change_flags, TERRAIN_CHANGED);
    // Raising the top point widens max_height. Lowering a point later widens min_height.
    EXPECT_EQ(t.max_height, high + 100);
    EXPECT_EQ(t.min_height, low);
    EXPECT_EQ(h(0, 0), high + 100);
    EXPECT_EQ(t.base_heights[0], height_of(f, fixture_default_sample(0, 0)));   // the loaded heights stay
    // The corner's 3 x 3 neighbourhood is cut down to 2 x 2 points by the grid edge.
    EXPECT_EQ(bits_count(t.shading_dirty), 4);   // 3 x 3 cut by the corner
    EXPECT_TRUE(bits_test(t.shading_dirty, 1 * 9 + 1));
    EXPECT_EQ(bits_count(t.normal_dirty), 4);
    terrain_set_height(&t, 4, 4, low - 5);
    EXPECT_EQ(t.min_height, low - 5);
    // Point (4, 4) marks all 9 points around it, and none of them overlap the earlier 4, which
    // gives 13.
    EXPECT_EQ(bits_count(t.shading_dirty), 13);

    // Refreshing recomputes the entries and clears the bits.
    const float up[3] = {0, 1, 0}, white[3] = {1, 1, 1}, none[3] = {0, 0, 0};
    terrain_set_light(&t, up, white, none);
    uint8_t fresh[3];
    terrain_shade_point(&t, 4, 4, fresh);
    // Refreshing one point writes its shading from the current light and clears only its own dirty
    // bits, so 12 stay set.
    terrain_refresh_point(&t, 4, 4);
    EXPECT_FALSE(bits_test(t.shading_dirty, 40));
    EXPECT_FALSE(bits_test(t.normal_dirty, 40));
    EXPECT_EQ(t.shading[40 * 3], fresh[0]);
    EXPECT_EQ(bits_count(t.shading_dirty), 12);
    // Updates every dirty point at once and clears both bit sets.
    terrain_update_dirty(&t);
    EXPECT_EQ(bits_count(t.shading_dirty), 0);
    EXPECT_EQ(bits_count(t.normal_dirty), 0);
    uint8_t entry[3];
    terrain_normal_entry(&t, 0, 0, entry);
    EXPECT_EQ(memcmp(&t.normal_map[0], entry, 3), 0);
    terrain_shade_point(&t, 1, 0, fresh);
    EXPECT_EQ(memcmp(&t.shading[3], fresh, 3), 0);
    // Points that were not dirty keep their loaded shading.
    EXPECT_EQ(t.shading[(8 * 9 + 8) * 3], f.shading_value >> 1);
}

TEST_F(TerrainTest, RaiseAddsASmoothBump)
{
    FixtureTrack f;
    f.tile_bits = 4;   // 33 points, spacing 2
    f.samples.assign(33 * 33, 0);
    f.tile_map.assign(16 * 16, 0);
    ASSERT_EQ(load(f), 1);
    const std::vector<float> before = t.heights;

    // A zero amount returns 0 and does not count as an edit or change any flag.
    EXPECT_EQ(terrain_raise(&t, 32, 32, 4, 0), 0);   // no amount: nothing at all
    EXPECT_EQ(t.edit_count, 0);
    EXPECT_EQ(t.change_flags, 0);

    // x = 32 with spacing 2 is point 16. A radius of 4 is two grid steps.
    float total = terrain_raise(&t, 32, 32, 4, 1);   // centre on point (16, 16), radius two steps
    EXPECT_EQ(t.edit_count, 1);
    EXPECT_FLOAT_EQ(h(16, 16) - before[16 * 33 + 16], 1);
    // t = 0.5 for a neighbour: 2/8 - 3/4 + 1 = 0.5.
    EXPECT_FLOAT_EQ(h(17, 16) - before[16 * 33 + 17], 0.5f);
    EXPECT_FLOAT_EQ(h(15, 16) - before[16 * 33 + 15], 0.5f);
    // Point 18 is two steps away. That is the full radius, where the weight reaches zero.
    EXPECT_EQ(h(18, 16), before[16 * 33 + 18]);   // at the radius the weight is 0
    float added = 0;
    for (size_t i = 0; i < before.size(); i++) added += t.heights[i] - before[i];
    // The return value is the total height added over all points.
    EXPECT_FLOAT_EQ(total, added);
    // The window starts at floor(x / spacing) - R + 1 and spans 2R points.
    EXPECT_EQ(t.edited.col0, 15);
    EXPECT_EQ(t.edited.col1, 18);
    EXPECT_EQ(t.edited.row0, 15);
    EXPECT_EQ(t.edited.row1, 18);

    t.deformation_lock = true;
    std::vector<float> locked = t.heights;
    terrain_raise(&t, 10, 10, 6, 3);
    // A locked raise leaves every height as it was.
    EXPECT_EQ(t.heights, locked);
}

TEST_F(TerrainTest, DepositSpreadsExactlyTheVolume)
{
    FixtureTrack f;
    f.tile_bits = 4;
    f.samples.assign(33 * 33, 0);
    f.tile_map.assign(16 * 16, 0);
    ASSERT_EQ(load(f), 1);
    auto added = [&](const std::vector<float>& before) {
        double sum = 0;
        for (size_t i = 0; i < before.size(); i++) sum += t.heights[i] - before[i];
        return sum;
    };
    std::vector<float> before = t.heights;
    terrain_deposit(&t, 21.3f, 30.7f, 7, 2.5f);
    // However the centre falls between points, the sum of the added heights equals the requested
    // volume.
    EXPECT_NEAR(added(before), 2.5, 1e-5);
    EXPECT_EQ(t.edit_count, 1);

    // A radius below the spacing, centred on a grid point, still adds the whole volume there.
    before = t.heights;
    terrain_deposit(&t, 20, 20, 0.5f, 0.75f);
    EXPECT_NEAR(added(before), 0.75, 1e-6);
    // x = 20 is point 10. With a radius below one step, the whole 0.75 lands on that single point.
    EXPECT_FLOAT_EQ(h(10, 10) - before[10 * 33 + 10], 0.75f);

    // Removing and depositing what was removed leaves the total volume unchanged.
    before = t.heights;
    // A negative amount lowers the ground. The returned total is negative, so depositing its
    // negation puts the same volume back.
    float removed = terrain_raise(&t, 40, 40, 4, -0.3f);
    terrain_deposit(&t, 44, 40, 4, -removed);
    EXPECT_NEAR(added(before), 0, 1e-5);
}

TEST_F(TerrainTest, BrushesAtTheBorderAndWithAbsurdSizesStayInTheGrid)
{
    FixtureTrack f;
    ASSERT_EQ(load(f), 1);
    std::vector<float> before = t.heights;
    // The centre is at corner (0, 0), so the points on three sides of the bump fall outside the
    // grid. The returned total counts only the part inside the field.
    float total = terrain_raise(&t, 0, 0, 3, 1);   // a quarter of the bump lies in the field
    double in_field = 0;
    for (size_t i = 0; i < before.size(); i++) in_field += t.heights[i] - before[i];
    EXPECT_NEAR(total, in_field, 1e-5);
    EXPECT_FLOAT_EQ(h(0, 0) - before[0], 1);

    // Huge, tiny, negative and unusable radii or centres neither hang nor write outside the grid.
    terrain_raise(&t, 8, 8, 1e30f, 0.001f);
    terrain_deposit(&t, 8, 8, 1e30f, 1);
    terrain_raise(&t, 1e30f, -1e30f, 5, 1);
    terrain_raise(&t, 8, 8, 0, 1);
    terrain_raise(&t, 8, 8, -3, 1);
    terrain_deposit(&t, std::nanf(""), 8, 3, 1);
    terrain_deposit(&t, 8, 8, 3, INFINITY);
    for (float v : t.heights) ASSERT_TRUE(std::isfinite(v));
}

// ---- Decals ----

TEST_F(TerrainTest, DecalsAreReadUntilTheFirstBrokenRecord)
{
    write_fixture_texture(game + "tex/arrow.ppm");
    write_fixture_texture(game + "tex/arrow_tnorm.ppm");
    write_fixture_texture(game + "tex/arrow_tspec.ppm");
    FixtureTrack f;
    f.decals =
        "[ 4 6 ] 0 2 3 @tex/arrow.ppm\n"
        "[10 12] 1.5707964 2 3 @tex/missing.ppm\n"     // dropped: no picture
        "[8.5 1.5] 1.5707964 2 3 @tex/arrow.ppm\n"
        "[ 1 2 ] 0 0 @tex/arrow.ppm\n"                 // only five fields: reading stops
        "[ 4 6 ] 0 2 3 @tex/arrow.ppm\n";
    ASSERT_EQ(load(f, TERRAIN_METHOD_DIRECT, true), 1);
    // Only the first and third records load. The five-field record ends reading, so the fifth is
    // never read.
    ASSERT_EQ(t.decals.size(), 2u);
    const TerrainDecal& a = t.decals[0];
    EXPECT_EQ(a.texture, texture_load("@tex/arrow.ppm"));
    // With shader lighting, the _tnorm and _tspec pictures that share the decal's base name are
    // loaded with it.
    EXPECT_EQ(a.normal_texture, texture_load("@tex/arrow_tnorm.ppm"));
    EXPECT_EQ(a.specular_texture, texture_load("@tex/arrow_tspec.ppm"));
    EXPECT_EQ(a.x, 4);
    EXPECT_EQ(a.z, 6);
    EXPECT_FLOAT_EQ(decal_half_x(a), 3);
    EXPECT_FLOAT_EQ(decal_half_z(a), 1);
    const TerrainDecal& b = t.decals[1];
    EXPECT_FLOAT_EQ(b.x, 8.5f);
    EXPECT_NEAR(b.sin_angle, 1, 1e-6);
    // A rotation of pi / 2 swaps the half sizes of the unrotated decal: 3 along x and 1 along z
    // become 1 and 3.
    EXPECT_NEAR(decal_half_x(b), 1, 1e-5);   // turned a quarter: the long side runs along z
    EXPECT_NEAR(decal_half_z(b), 3, 1e-5);

    // Without shader lighting no companions; with software compositing the picture stays in memory.
    ASSERT_EQ(load(f, TERRAIN_METHOD_SOFTWARE, false), 1);
    ASSERT_EQ(t.decals.size(), 2u);
    EXPECT_EQ(t.decals[0].normal_texture, 0u);
    EXPECT_EQ(t.decals[0].texture, 0u);
    ASSERT_NE(t.decals[0].image, nullptr);
    EXPECT_EQ(t.decals[0].image_width, 4);
}

// ---- The lmtrack tool ----

class LmtrackTest : public DataFolderTest {
protected:
    CommandResult lmtrack(const std::string& args)
    {
        // Points the tool's user data folder at root/xdg and its game folder at root/game, the
        // same folders the fixtures write to.
        return run_command(std::string(LM_TOOLS_DIR) + "/lmtrack " + args,
                           "XDG_DATA_HOME='" + root + "/xdg' LM_HOME='" + root + "/game'");
    }
};

TEST_F(LmtrackTest, InfoAndSampleOnRawAndPngTracks)
{
    FixtureTrack raw;
    raw.tileinfo = "texture @tex/grass.ppm\nfriction 1 1\naddtile\ntexture @tex/dirt.ppm\naddtile\n"
                   "roost bogus\naddtile\n";
    raw.shadows = true;
    write_fixture_track(game + "tracks/raw", raw);
    write_fixture_texture(game + "tex/grass.ppm");
    FixtureTrack png = raw;
    png.heights = FixtureHeights::PNG16;
    png.shading_x2 = true;
    png.tileinfo.reset();
    // This track is written under the user folder, not the game folder, so loading it shows that
    // the tool looks there too.
    write_fixture_track(user + "tracks/png", png);   // in the user folder

    CommandResult r = lmtrack("info tracks/raw");
    ASSERT_EQ(r.status, 0) << r.err;
    char hash[2 * DIGEST_SIZE + 1];
    digest_hex(digest_of_samples(fixture_samples(raw)), hash);
    std::string expected = "tile_bits=2\ntiles_per_side=4\npoints_per_side=9\nspacing=2.000000\nextent=16.000000\n"
                           "min_height=-10.000000\nmax_height=55.535000\nheight_hash=" +
                           std::string(hash) + "\nsurfaces=3\ndecals=0\n";
    // Only the first lines are compared. The ground's keys come first, and the object counts that
    // follow are not checked.
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);   // the ground's keys, then the objects'
    EXPECT_NE(r.err.find("tileinfo warning: unknown roost parameter 'bogus'"), std::string::npos) << r.err;

    CommandResult p = lmtrack("info tracks/png");
    ASSERT_EQ(p.status, 0) << p.err;
    // The PNG track has the same samples, so its height hash matches the raw track's hash.
    EXPECT_NE(p.out.find("height_hash=" + std::string(hash) + "\n"), std::string::npos) << p.out;
    // Without a tileinfo file, the two texturelist entries are what define the surfaces.
    EXPECT_NE(p.out.find("surfaces=2\n"), std::string::npos) << p.out;

    // Grid points against the written samples; tiles alternate by (column + row) % 2.
    const std::vector<uint16_t> s = fixture_samples(raw);
    auto hgt = [&](int col, int row) { return height_of(raw, s[size_t(row * 9 + col)]); };
    char line[128];
    snprintf(line, sizeof line, "height=%f tile=%d\n", double(hgt(3, 2)), 0);
    // World (6, 4) with spacing 2 is point (3, 2). With tile size 4 it is tile (1, 1), and (1 + 1)
    // % 2 gives tile 0.
    EXPECT_EQ(lmtrack("sample tracks/raw 6 4").out, line);
    snprintf(line, sizeof line, "height=%f tile=%d\n", double(hgt(5, 6)), 1);
    EXPECT_EQ(lmtrack("sample tracks/png 10 12").out, line);
    snprintf(line, sizeof line, "height=%f tile=%d\n", double(hgt(8, 0)), 1);
    // The "@" prefix is accepted in the directory name. X = 100 clamps to point column 8, and z =
    // -3 clamps to row 0, in tile (3, 0), which is tile 1.
    EXPECT_EQ(lmtrack("sample @tracks/raw 100 -3").out, line);
    // Between grid points the tool answers what the library answers.
    Terrain t;
    // The library loads the same track directly, giving the height and tile the tool must print
    // for a point between grid points.
    ASSERT_EQ(terrain_load(&t, "tracks/png"), 1);
    snprintf(line, sizeof line, "height=%f tile=%d\n", double(terrain_height_at(&t, 7.3f, 5.1f)), terrain_tile_at(&t, 7.3f, 5.1f));
    EXPECT_EQ(lmtrack("sample tracks/png 7.3 5.1").out, line);
    terrain_free(&t);
    texture_sweep(TEXTURE_SWEEP_ALL);
}

// The load's notes (a generated texture reduced, say) stay out of the way unless asked for.
TEST(Lmtrack, NotesOnlyWithVerbose)
{
    TempDir user;
    std::string run = std::string(LM_TOOLS_DIR) + "/lmtrack ";
    // Uses the shipped game data, with an empty temporary folder as the user data folder.
    std::string env = "LM_HOME='" LM_GAME_DIR "' XDG_DATA_HOME='" + user.path + "'";
    CommandResult quiet = run_command(run + "info valley", env), verbose = run_command(run + "--verbose info @valley", env);
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    ASSERT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_NE(verbose.err.find(" reduced to "), std::string::npos) << verbose.err;
    // Verbose mode only adds lines to stderr. Its stdout is the same as in quiet mode.
    EXPECT_EQ(quiet.out, verbose.out);
}

TEST_F(LmtrackTest, FailuresAndUsage)
{
    FixtureTrack broken;
    broken.overrides = {{"terrain.hf", "2 1 zero\n"}};
    write_fixture_track(game + "tracks/broken", broken);
    CommandResult r = lmtrack("info tracks/broken");
    // A track that fails to load exits with status 1. Nothing goes to stdout, and the load's
    // messages go to stderr in order.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Bad height field parameters\nError reading heights\n");
    // A track that loads but names a missing shape: the load's warning is shown.
    FixtureTrack shapeless;
    shapeless.overrides = {{"statues", "[ 2 1 2 ] 0 null null @missing.shp\n"}};
    write_fixture_track(game + "tracks/shapeless", shapeless);
    r = lmtrack("info tracks/shapeless");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Warning: missing shape file @missing.shp"), std::string::npos) << r.err;
    r = lmtrack("sample tracks/nowhere 1 2");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Can't open '@tracks/nowhere/terrain.hf'\n");

    // Each of these is a usage error and must exit with status 2, print nothing to stdout and
    // explain itself on stderr. That covers missing, extra or non-numeric arguments, an
    // out-of-range coordinate and an unknown command.
    for (const char* bad : {"", "info", "info a b", "sample tracks/broken 1", "sample tracks/broken 1 z",
                            "sample tracks/broken 1 1e99", "frobnicate x"}) {
        CommandResult u = lmtrack(bad);
        EXPECT_EQ(u.status, 2) << bad;
        EXPECT_EQ(u.out, "") << bad;
        EXPECT_FALSE(u.err.empty()) << bad;
    }
    // Help exits with status 0 and prints to stdout, naming both commands and their arguments.
    CommandResult help = lmtrack("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("\"valley\""), std::string::npos) << "the example names a track that exists";
    EXPECT_NE(help.out.find("info DIR"), std::string::npos);
    EXPECT_NE(help.out.find("sample DIR X Z"), std::string::npos);
}

}  // namespace
