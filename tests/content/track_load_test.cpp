/*
 * Loads a small fixture track and checks what track_load builds: the terrain, the timing gates,
 * statues standing on the ground, billboards after the built-in ones, and a hash over exactly the
 * files that affect riding. SetUp writes the folder and creates the statue buckets; each test
 * loads and then rebuilds the buckets, and TearDown unloads the track before freeing buckets,
 * shapes and textures. Further checks cover a failed load that leaves nothing behind, the
 * .trackinfo file, and the lmtrack tool run as a separate process against the same folder.
 */
#include "content/track.h"

#include <algorithm>
#include <cstdio>

#include "common/digest.h"
#include "content/data_fixture.h"
#include "content/shape.h"
#include "content/terrain.h"
#include "content/texture.h"
#include "content/track_objects.h"
#include "physics/statue_buckets.h"
#include "support/temp_dir.h"
#include "support/track_fixture.h"

namespace {

// Shape file texts, written as box.shp and post.shp and hashed byte for byte in the first test.
const char* const SHAPE_A = "1\n0 1 0 2 0.5 1000 10\n";
const char* const SHAPE_B = "2\n0 0 0 1 0.5 1000 10\n0 2 0 1 0.5 1000 10\n";

class TrackLoadTest : public DataFolderTest {
protected:
    std::string dir;
    void SetUp() override
    {
        DataFolderTest::SetUp();
        dir = game + "fx";
        FixtureTrack f;
        write_fixture_track(dir, f);
        // Both starting gates carry @box.shp and become statues 0 and 1, ahead of the track's own
        // statues.
        write(dir + "/timing_gates",
              "startinggate:\n[ 4 0 8 ] 0 null null @box.shp\n[ 6 0 8 ] 0 null null @box.shp\n"
              "checkpoints:\n2 [ 4 0 4 ] [ 0 0 -1 ]\n2 [ 12 0 4 ] [ 1 0 0 ]\n"
              "firstlap:\n0 1\nnormallap:\n0 1\n");
        // Three statues: box, post, and one with no shape, which is loaded but never filed in a
        // bucket.
        write(dir + "/statues", "[ 3 0 3 ] 0 null null @box.shp\n[ 10 0 10 ] 0 null null @post.shp\n"
                                "[ 12 0 12 ] 4 null null null\n");
        write(dir + "/billboards", "[ 1 0 1 ] 4 1 null\n");
        write(dir + "/lighting", "sun_vector [ 1 2 1 ]\n");
        write(game + "box.shp", SHAPE_A);
        write(game + "post.shp", SHAPE_B);
        // Created once per test; each load is followed by statue_buckets_rebuild.
        statue_buckets_create();
    }
    void TearDown() override
    {
        track_unload();
        statue_buckets_free();
        shape_cache_free();
        texture_sweep(TEXTURE_SWEEP_ALL);
        DataFolderTest::TearDown();
    }
    std::string hash_hex()
    {
        // 40 hex digits plus the terminator.
        char hex[41];
        digest_hex(track.hash, hex);
        return hex;
    }
};

TEST_F(TrackLoadTest, LoadsEverythingAndHashesWhatAffectsRiding)
{
    // Loader messages go to stderr and are captured only to keep them out of the test output.
    testing::internal::CaptureStderr();
    ASSERT_EQ(track_load("fx"), 1);
    statue_buckets_rebuild();
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(track.folder, "fx");
    ASSERT_NE(track.terrain, nullptr);
    EXPECT_EQ(track_objects.timing.slot_count, 2);
    ASSERT_EQ(track_objects.statues.size(), 5u);   // two gates, then the three of "statues"
    EXPECT_EQ(track_objects.own_statues_from, 2);
    // The built-in billboards come first, then the fixture's single one.
    EXPECT_EQ(track_objects.billboards.size(), size_t(ROOST_BILLBOARDS) + 1);
    EXPECT_EQ(track_objects.own_billboards_from, ROOST_BILLBOARDS);
    // Statues stand on the ground.
    const Statue& post = track_objects.statues[3];
    EXPECT_FLOAT_EQ(post.y, terrain_height_at(track.terrain, 10, 10));

    // The hash covers the terrain files, gates, statues and each shape file once, in statue order.
    DigestState s;
    digest_init(&s);
    // The expected hash feeds these five files in order, then each shape file once in the order
    // statues first use it: box, shared by both gates and a statue, counts once. Lighting and
    // billboards are left out.
    for (const char* file : {"/terrain.hf", "/texturelist", "/tilemap", "/timing_gates", "/statues"}) {
        std::string bytes = slurp(dir + file);
        digest_update(&s, bytes.data(), bytes.size());
    }
    digest_update(&s, SHAPE_A, strlen(SHAPE_A));
    digest_update(&s, SHAPE_B, strlen(SHAPE_B));
    char expected[41];
    digest_hex(digest_final(&s), expected);
    EXPECT_EQ(hash_hex(), expected);

    // Statues with shapes are filed in the buckets that their bounding circle reaches.
    int bucket = statue_bucket_of(10, 10, track.terrain->extent);
    const GrowList<int>& list = statue_buckets.lists[bucket];
    EXPECT_NE(std::find(list.items, list.items + list.count, 3), list.items + list.count);
    int filed = 0;
    // One bit per filed index; 0b01111 is statues 0 to 3, with statue 4 (no shape) missing.
    for (const GrowList<int>& l : statue_buckets.lists)
        for (int i = 0; i < l.count; i++) filed |= 1 << l[i];
    EXPECT_EQ(filed, 0b01111);   // the statue without a shape is not filed
}

TEST_F(TrackLoadTest, HashIgnoresLookAndFollowsGround)
{
    ASSERT_EQ(track_load("fx"), 1);
    statue_buckets_rebuild();
    std::string first = hash_hex();
    // Lighting and billboards do not enter the hash, so rewriting them keeps it.
    write(dir + "/lighting", "sun_vector [ 0 1 0 ]\n");
    write(dir + "/billboards", "[ 2 0 2 ] 4 1 null\n");
    ASSERT_EQ(track_load("fx"), 1);
    statue_buckets_rebuild();
    EXPECT_EQ(hash_hex(), first);

    std::string tiles = slurp(dir + "/tilemap");
    // Flipping one bit of the tile map must change the hash.
    tiles[0] ^= 1;
    write(dir + "/tilemap", tiles);
    ASSERT_EQ(track_load("fx"), 1);
    statue_buckets_rebuild();
    EXPECT_NE(hash_hex(), first);
}

TEST_F(TrackLoadTest, BrokenTerrainLeavesNoTrack)
{
    // Without the terrain the load fails and leaves no folder, no terrain, no statues, and no
    // track for the info file.
    std::remove((dir + "/terrain.hf").c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(track_load("fx"), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(track.folder, nullptr);
    EXPECT_EQ(track.terrain, nullptr);
    EXPECT_TRUE(track_objects.statues.empty());
    EXPECT_EQ(track_save_info(), 0);
}

TEST_F(TrackLoadTest, TrackInfoFile)
{
    ASSERT_EQ(track_load("fx"), 1);
    statue_buckets_rebuild();
    ASSERT_EQ(track_save_info(), 1);
    // firstlap and normallap count the gates in each lap list ("0 1" gives 2), and hash is the
    // same hex digest.
    EXPECT_EQ(slurp(user + "fx.trackinfo"),
              "dir=fx\nlongname=fx\nfirstlap=2\nnormallap=2\ngatecount=2\nhash=" + hash_hex() + "\n");
}

}  // namespace

namespace {

// The tool on the same fixture: object counts in "info" and the gate sequence in "gates".
TEST_F(TrackLoadTest, LmtrackReportsObjectsAndGates)
{
    // Files that the in-process tests do not write, which give the flagger, camera and flare
    // counts reported by the tool.
    write(dir + "/flaggers", "[ 0 0 0 ] [ 4 0 0 ] 6 0.5 3 a b c d e\n[ 5 0 5 ] 6 0.5 f g h i\n");
    write(dir + "/cameras", "addcamera 1 5 1\naddcamera 9 5 9\n");
    write(dir + "/lighting", "flare_vector [ 1 1 1 ]\n");
    write(dir + "/timing_gates",
          "startinggate:\n[ 4 0 8 ] 0\ncheckpoints:\n2 [ 4 0 4 ] [ 0 0 -1 ]\n3 [ 12 0 4 ] [ 1 0 0 ]\n"
          "firstlap:\n0 100001\nnormallap:\n1 0\n");
    // Points the tool's data and game homes into the test root; the log file variable is set only
    // for the info run.
    std::string env = "XDG_DATA_HOME='" + root + "/xdg' LM_HOME='" + root + "/game'";
    CommandResult r = run_command(std::string(LM_TOOLS_DIR) + "/lmtrack info fx", env + " PADL_LOGFILE='" + root + "/log'");
    ASSERT_EQ(r.status, 0) << r.err;
    // The stages in their fixed order, and the track released at the end.
    std::string log = slurp(root + "/log");
    size_t at = 0;
    // Each stage must appear after the previous one, since each search starts where the last match
    // was found.
    for (const char* stage : {"] Scanning\n", "] Loading lighting\n", "] Loading flaggers\n", "] Loading billboards\n",
                              "] Loading statues\n", "] Loading map\n", "] Deallocating track\n",
                              "] Finished deallocating track\n"}) {
        size_t next = log.find(stage, at);
        ASSERT_NE(next, std::string::npos) << stage << log;
        at = next;
    }
    // Loading in-process gives the hash that the tool's track_hash line must equal.
    ASSERT_EQ(track_load("fx"), 1);
    statue_buckets_rebuild();
    char hash[41];
    digest_hex(track.hash, hash);
    for (std::string line : {"track_hash=" + std::string(hash), std::string("checkpoints=2"), std::string("first_lap_gates=2"),
                             std::string("lap_gates=2"), std::string("timing=1"), std::string("start_gates=1"),
                             std::string("statues=4"), std::string("billboards=3"), std::string("flaggers=2"),
                             std::string("cameras=2"), std::string("flares=1")})
        EXPECT_NE(r.out.find("\n" + line + "\n"), std::string::npos) << line << "\n" << r.out;

    CommandResult g = run_command(std::string(LM_TOOLS_DIR) + "/lmtrack gates fx", env);
    ASSERT_EQ(g.status, 0) << g.err;
    // One line per lap position, each with its checkpoint, segment, and that checkpoint's x, z and
    // radius from timing_gates.
    EXPECT_EQ(g.out,
              "position=0 checkpoint=0 segment=1 x=4.000000 z=4.000000 radius=2.000000\n"
              "position=1 checkpoint=1 segment=0 x=12.000000 z=4.000000 radius=3.000000\n"
              "position=2 checkpoint=1 segment=1 x=12.000000 z=4.000000 radius=3.000000\n"
              "position=3 checkpoint=0 segment=1 x=4.000000 z=4.000000 radius=2.000000\n");
}

}  // namespace
