/*
 * Tests the loaders for a track's timing gates, billboards, statues, flaggers, cameras and
 * lighting. Each test writes text files into track folder "t" under the game folder, calls a
 * loader that fills the global track_objects, and checks the parsed values. Some tests then save
 * and compare the output in the user folder or reload it. The flagger test loads timing gates
 * first, because flagger gate numbers are clamped against the loaded checkpoints.
 */
#include <cmath>

#include "content/data_fixture.h"
#include "content/texture.h"
#include "content/track_objects.h"

namespace {

class TrackObjectsTest : public DataFolderTest {
protected:
    // Resetting after the base setup means every test starts from empty track objects.
    void SetUp() override
    {
        DataFolderTest::SetUp();
        track_objects_reset();
    }
    // Undoes SetUp in reverse order, dropping every texture the loaders created before the folders
    // go.
    void TearDown() override
    {
        track_objects_free();
        texture_sweep(TEXTURE_SWEEP_ALL);
        DataFolderTest::TearDown();
    }
    // Every loader below is given "t", so files land where they look.
    void put(const std::string& file, const std::string& text) { write(game + "t/" + file, text); }
    // A tiny 2 x 2 picture under the game folder.
    void picture(const std::string& name) { write(game + name, "P6 2 2 255\n" + std::string(12, '\x80')); }
};

TEST_F(TrackObjectsTest, GatesSlotsCheckpointsAndLaps)
{
    put("timing_gates",
        "startinggate:\n"
        "[ 0 0 0 ] 0\n"
        "[ 10 0.5 20 ] 4 gate.jm gate.ppm null\n"
        "checkpoints:\n"
        "5 [ 1 2 3 ] [ 0 0 1 ]\n"
        "6 [ 4 5 6 ] [ 1 0 0 ]\n"
        "7 [ 7 8 9 ] [ 0 0 -1 ]\n"
        "8 [ 1 1 1 ] [ 0 0 1 ]\n"
        "9 [ 2 2 2 ] [ 0 0 1 ]\n"
        "firstlap:\n0 1 100003 -5\n"
        "normallap:\n7 2 3\n");
    ASSERT_EQ(gates_load("t"), 1);
    const TimingData& t = track_objects.timing;
    // Two placement lines under startinggate give two slots, each pointing at a statue.
    ASSERT_EQ(t.slot_count, 2);
    const Statue& first = track_objects.statues[t.slots[0].statue];
    EXPECT_FLOAT_EQ(first.x, 0);
    EXPECT_FLOAT_EQ(first.z, -3);
    EXPECT_STREQ(first.model_name, "@startgate.jm");
    EXPECT_STREQ(first.texture_name, "@startgate.ppm");
    EXPECT_STREQ(first.shape_name, "@startgate.shp");
    // Angle 4 is above pi, so it reads back one full turn lower, about -2.283.
    EXPECT_NEAR(t.slots[1].angle, 4 - 2 * M_PI, 1e-5);
    EXPECT_STREQ(track_objects.statues[t.slots[1].statue].shape_name, "null");

    ASSERT_EQ(t.checkpoint_count, 5);
    EXPECT_FLOAT_EQ(t.checkpoints[2].radius, 7);
    EXPECT_FLOAT_EQ(t.checkpoints[2].direction[2], -1);
    // The first lap keeps all four entries: -5 becomes 0 and 100003 stays a lap-marker entry.
    ASSERT_EQ(t.first_lap_count, 4);
    EXPECT_EQ(t.first_lap[2], LAP_MARKER + 3);
    EXPECT_EQ(t.first_lap[3], 0);
    // With five checkpoints the last index is 4, so 7 becomes 4.
    EXPECT_EQ(t.normal_lap[0], 4);   // clamped to the last checkpoint
    // Three of the four first-lap entries count as timed.
    EXPECT_EQ(lap_timed_count(t.first_lap, t.first_lap_count), 3);
    EXPECT_TRUE(t.valid);

    // What the editor writes reads back the same.
    ASSERT_EQ(gates_save("t"), 1);
    // The copy is needed because t refers into track_objects, which the reset clears.
    TimingData before = t;
    track_objects_reset();
    ASSERT_EQ(gates_load("t"), 1);
    EXPECT_EQ(t.slot_count, before.slot_count);
    EXPECT_NEAR(t.slots[1].angle, before.slots[1].angle, 1e-5);
    EXPECT_STREQ(track_objects.statues[t.slots[1].statue].model_name, "gate.jm");
    EXPECT_EQ(t.checkpoint_count, 5);
    EXPECT_EQ(std::vector<int>(t.first_lap, t.first_lap + 4), std::vector<int>(before.first_lap, before.first_lap + 4));
    EXPECT_EQ(t.normal_lap_count, 3);
}

TEST_F(TrackObjectsTest, NoTimingDataWithoutTimedEntries)
{
    // Each text lacks something: a timed first-lap entry, the normallap section or checkpoints, or
    // it holds an unknown keyword.
    struct Case { const char* text; } cases[] = {
        {"checkpoints:\n1 [0 0 0] [0 0 1]\nfirstlap:\n100000\nnormallap:\n0\n"},
        {"checkpoints:\n1 [0 0 0] [0 0 1]\nfirstlap:\n0\n"},
        {"firstlap:\n0\nnormallap:\n0\n"},
        {"checkpoints:\n1 [0 0 0] [0 0 1]\nbogus: 1 2\nfirstlap:\n0\nnormallap:\n0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        put("timing_gates", c.text);
        // Resetting inside the loop keeps one case's valid timing from carrying into the next.
        track_objects_reset();
        gates_load("t");
        EXPECT_FALSE(track_objects.timing.valid);
    }
}

TEST_F(TrackObjectsTest, BillboardsWithColourPrefixAndSaving)
{
    picture("tree.ppm");
    put("billboards",
        "[ 1 2 3 ] 10 0.5 @tree.ppm\n"
        "[ 4 0 6 ] 5 2 #ff8000#@tree.ppm\n"
        "[ 7 0 9 ] 5 2 #zz8000#@none.ppm\n"
        "[ 1 2 ] 3 4 broken\n"
        "[ 9 9 9 ] 1 1 @never.ppm\n");
    billboards_load("t");
    const auto& b = track_objects.billboards;
    // Of the five lines only the first three are kept.
    ASSERT_EQ(b.size(), 3u);
    EXPECT_FLOAT_EQ(b[0].y, 2);
    // tree.ppm exists as a picture, so a texture is created; the second billboard shares it.
    EXPECT_NE(b[0].texture, 0u);
    EXPECT_EQ(b[1].texture, b[0].texture);
    // The prefix #ff8000# gives red 255, green 0x80 and blue 0, with alpha 255.
    EXPECT_EQ(b[1].colour[0], 255);
    EXPECT_EQ(b[1].colour[1], 0x80);
    EXPECT_EQ(b[1].colour[2], 0);
    EXPECT_EQ(b[1].colour[3], 255);
    EXPECT_EQ(b[2].colour[1], 255);   // not a colour prefix: the whole word names the texture
    EXPECT_STREQ(b[2].texture_name, "#zz8000#@none.ppm");

    ASSERT_EQ(billboards_save("t"), 1);
    // Saving writes to the user folder with six-decimal numbers, keeping names, prefixes included,
    // as loaded.
    EXPECT_EQ(slurp(user + "t/billboards"),
              "[1.000000 2.000000 3.000000] 10.000000 0.500000 @tree.ppm\n"
              "[4.000000 0.000000 6.000000] 5.000000 2.000000 #ff8000#@tree.ppm\n"
              "[7.000000 0.000000 9.000000] 5.000000 2.000000 #zz8000#@none.ppm\n");
}

TEST_F(TrackObjectsTest, StatuePlacements)
{
    put("statues",
        "[ 1 0 1 ] 4 null null null\n"
        "[ 2 1 2 ] 1.5707963 null null @missing.shp\n"
        "[ 3 0 3 ] -7 null null null\n"
        "[ 3 0 3 ] 1 null null\n");
    // Anything printed during the load is captured and thrown away.
    testing::internal::CaptureStderr();
    statues_load("t");
    testing::internal::GetCapturedStderr();
    const auto& s = track_objects.statues;
    // The fourth line gives only two names and is not kept.
    ASSERT_EQ(s.size(), 3u);
    EXPECT_FLOAT_EQ(s[0].facing_distance, 16);
    EXPECT_EQ(s[0].shape, nullptr);
    EXPECT_FLOAT_EQ(s[0].orientation[0], 1);
    EXPECT_FLOAT_EQ(s[1].y, 1);
    EXPECT_FLOAT_EQ(s[1].facing_distance, 0);
    // A quarter turn: the model's forward axis (third column) points along +x.
    EXPECT_NEAR(s[1].orientation[2], 1, 1e-5);
    EXPECT_NEAR(s[1].orientation[8], 0, 1e-5);
    EXPECT_NEAR(s[1].orientation[4], 1, 1e-5);
    // -7 is at or below -2 pi: turned by the angle as it stands, upright.
    EXPECT_NEAR(s[2].orientation[2], std::sin(-7.0f), 1e-5);
    EXPECT_NEAR(s[2].orientation[8], std::cos(-7.0f), 1e-5);

    ASSERT_EQ(statues_save("t"), 1);
    // Only the start is compared: the first statue line and the opening of the second.
    EXPECT_EQ(slurp(user + "t/statues").substr(0, 55), "[1.000000 0.000000 1.000000] 4.000000 null null null\n[2");
}

TEST_F(TrackObjectsTest, FlaggersStartLapAndGates)
{
    picture("flag.ppm");
    // Two checkpoints, so the highest valid gate number is 1.
    put("timing_gates", "checkpoints:\n1 [0 0 0] [0 0 1]\n1 [0 0 5] [0 0 1]\nfirstlap: 0 1\nnormallap: 0 1\n");
    gates_load("t");
    put("flaggers",
        "[ 0 0 0 ] [ 10 0 0 ] 6 0.5 3 @flag.ppm a b c d\n"
        "[ 5 0 5 ] 6 0.5 @flag.ppm e f g\n"
        "[ 1 0 1 ] 6 0.5 0 1 9 -4 @flag.ppm h\n"
        "[ 2 0 2 ] 6 0.5 1 1\n");
    flaggers_load("t");
    // A line with two positions and a walk duration, 3 here, fills the start flagger.
    EXPECT_TRUE(track_objects.start_flagger.present);
    EXPECT_FLOAT_EQ(track_objects.start_flagger.walk_duration, 3);
    EXPECT_NE(track_objects.start_flagger.textures[0], 0u);
    EXPECT_TRUE(track_objects.lap_flagger.present);
    // Of the two lines with four gate numbers, only the one naming a texture is kept.
    ASSERT_EQ(track_objects.gate_flaggers.size(), 1u);
    const GateFlagger& g = track_objects.gate_flaggers[0];
    EXPECT_EQ(g.gates[2], 1);    // clamped to the last checkpoint
    EXPECT_EQ(g.gates[3], -1);
    // Each of the three loaded flaggers adds one billboard, all using flag.ppm.
    EXPECT_EQ(track_objects.billboards.size(), 3u);
    EXPECT_EQ(track_objects.billboards[g.billboard].texture, track_objects.start_flagger.textures[0]);
}

TEST_F(TrackObjectsTest, CamerasTakePendingSettingsAndGates)
{
    put("cameras",
        "fov -40\n"
        "autofovsize 12\n"
        "gate 3 4 300 5\n"
        "addcamera 1 2 3\n"
        "something else\n"
        "addcamera 4 5 6\n");
    cameras_load("t");
    const auto& c = track_objects.cameras;
    ASSERT_EQ(c.size(), 2u);
    // A negative fov is stored as its size.
    EXPECT_FLOAT_EQ(c[0].fov, 40);
    EXPECT_FLOAT_EQ(c[0].autofov_size, 12);
    // Settings apply to the next addcamera only; the second camera gets the defaults 90 and 0.
    EXPECT_FLOAT_EQ(c[1].fov, 90);
    EXPECT_FLOAT_EQ(c[1].autofov_size, 0);
    // Gate numbers after "gate" map to the camera added next, index 0.
    EXPECT_EQ(track_objects.camera_for_gate[3], 0);
    EXPECT_EQ(track_objects.camera_for_gate[4], 0);
    EXPECT_EQ(track_objects.camera_for_gate[5], -1);   // reading stopped at 300
}

TEST_F(TrackObjectsTest, LightingKeywordsClampsAndUnknownWord)
{
    picture("sky-n.ppm");
    picture("mysky.ppm");
    put("lighting",
        "  sun_vector [ 0 2 0 ]  \n"
        "\n"
        "sky_e @mysky.ppm\n"
        "flare_element [ 0.5 1 ] [ 1 0.5 0 ] 2 @flare.png\n"
        "flare_point [ 1 2 3 ]\n"
        "fog [ 0.5 0.6 0.7 ] 0.01\n"
        "near_plane 2\n"
        "far_plane 0.1\n"
        "sun_colour [ 9 9 9 ]\n"
        "ambient [ 0 0 0 ]\n");
    lighting_load("t");
    const Lighting& l = track_objects.lighting;
    // The sun vector is normalised: [0 2 0] becomes length 1.
    EXPECT_FLOAT_EQ(l.sun_vector[1], 1);
    // Both 2 and 0.1 end at 0.875, so the planes are clamped.
    EXPECT_FLOAT_EQ(l.near_plane, 0.875f);
    EXPECT_FLOAT_EQ(l.far_plane, 0.875f);
    EXPECT_FLOAT_EQ(l.fog_density, 0.01f);
    ASSERT_EQ(l.flares.size(), 1u);
    // flare_element and flare_point together form one flare with one element.
    EXPECT_TRUE(l.flares[0].is_point);
    EXPECT_EQ(l.flares[0].element_count, 1);
    EXPECT_FLOAT_EQ(l.ambient[0], 0.5f);   // reading ended at the unknown word
    // sky-n.ppm was written for the default north face.
    EXPECT_NE(l.sky[SKY_N], 0u);           // the default face
    EXPECT_NE(l.sky[SKY_E], 0u);
    EXPECT_NE(l.sky[SKY_E], l.sky[SKY_N]);

    // The fog colour stays for the next track; its density does not.
    track_objects_reset();
    EXPECT_FLOAT_EQ(track_objects.lighting.fog_colour[1], 0.6f);
    EXPECT_FLOAT_EQ(track_objects.lighting.fog_density, 0);
    put("lighting", "far_plane 0.1\n");
    lighting_load("t");
    // After the reset the same far_plane 0.1 is limited to 0.25 instead of 0.875.
    EXPECT_FLOAT_EQ(track_objects.lighting.far_plane, 0.25f);
}

}  // namespace
