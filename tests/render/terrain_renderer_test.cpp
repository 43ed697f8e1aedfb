// The terrain renderer without a display: the level-of-detail mesh it chooses (triangle counts near
// and far), the blocks, the rings that follow the camera, the ground texture detail and the stale
// queue after a dent. Nothing is drawn; the renderer still chooses, counts and composes (as no-ops).
#include <gtest/gtest.h>

#include "content/detail.h"
#include "content/terrain.h"
#include "content/track.h"
#include "render/ground_view.h"
#include "render/render_settings.h"
#include "render/terrain_renderer.h"
#include "support/game_world.h"

namespace {

struct TerrainRendererTest : GameWorldTest {
    DetailSettings saved_detail;
    RenderSettings saved_render;

    void SetUp() override
    {
        GameWorldTest::SetUp();
        saved_detail = detail_settings;
        saved_render = render_settings;
    }
    void TearDown() override
    {
        detail_settings = saved_detail;
        render_settings = saved_render;
        GameWorldTest::TearDown();
    }

    Terrain* load(const char* name)
    {
        EXPECT_EQ(track_load(name), 1);
        return track.terrain;
    }

    // One frame from (x, y, z) looking along yaw and pitch; returns the triangles drawn.
    int frame(Terrain* t, float x, float y, float z, float yaw = 0, float pitch = -0.3f)
    {
        ground_view_render(t, ground_camera_look(x, y, z, yaw, pitch, 90), 640, 480);
        return terrain_stats.triangles;
    }
};

TEST_F(TerrainRendererTest, NearCameraGetsMoreTrianglesThanFarAndFewerThanFullResolution)
{
    Terrain* t = load("valley");
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->renderer, nullptr);
    const float mid = t->extent / 2;
    const int full = 8 * t->tiles_per_side * t->tiles_per_side;   // every tile as 8 triangles
    // Looking east over the field from its middle and from far west of it.
    int near = frame(t, mid, terrain_height_at(t, mid, mid) + 10, mid, float(M_PI / 2), -0.2f);
    int far = frame(t, -3000, 400, mid, float(M_PI / 2), -0.1f);
    EXPECT_GT(near, 0);
    EXPECT_GT(far, 0);
    EXPECT_GT(near, far);
    EXPECT_LT(near, full / 2);
    // A finer detail factor refines further.
    render_settings.terrain_detail = 0.125 / 100;
    terrain_renderer_setup(t);
    int finer = frame(t, -3000, 400, mid, float(M_PI / 2), -0.1f);
    EXPECT_GT(finer, far);
}

TEST_F(TerrainRendererTest, GroundBehindTheCameraIsSkipped)
{
    Terrain* t = load("valley");
    // At the south edge looking south (out of the field) against looking north over it.
    float z = t->extent - 1, x = t->extent / 2, y = terrain_height_at(t, x, z) + 6;
    int out = frame(t, x, y, z, 0, 0);
    int in = frame(t, x, y, z, float(M_PI), 0);
    EXPECT_LT(out, in / 2);
}

TEST_F(TerrainRendererTest, FieldOf128TilesHasTwoByTwoBlocks)
{
    Terrain* t = load("arena");
    ASSERT_EQ(t->tiles_per_side, 128);
    EXPECT_EQ(t->renderer->blocks_per_side, 2);
    EXPECT_EQ(t->renderer->blocks.size(), 4u);
    frame(t, 10, 50, 10);
    EXPECT_EQ(terrain_stats.blocks_composed, 4);   // created on the first update
    frame(t, 10, 50, 10);
    EXPECT_EQ(terrain_stats.blocks_composed, 0);
}

TEST_F(TerrainRendererTest, MovingByOneLevelZeroTextureRecomposesAtMostFourSlots)
{
    detail_settings.ground_levels_dropped = 0;
    Terrain* t = load("valley");
    ASSERT_EQ(t->renderer->ring_detail, 0);
    const float step = t->tile_size;   // a level-0 texture covers one tile
    float x = t->extent / 2, z = t->extent / 2;
    frame(t, x, 30, z);
    EXPECT_EQ(terrain_stats.ring_composed[0], 16);
    int moved = 0;
    // Six steps east, then six steps south: a new column or row of at most four slots each time.
    for (int i = 1; i <= 12; i++) {
        frame(t, x + std::min(i, 6) * step, 30, z + std::max(i - 6, 0) * step);
        EXPECT_LE(terrain_stats.ring_composed[0], 4) << "move " << i;
        moved += terrain_stats.ring_composed[0];
    }
    EXPECT_GE(moved, 4 * 5);
    // Standing still composes nothing.
    frame(t, x + 6 * step, 30, z + 6 * step);
    for (int level = 0; level < RING_LEVELS; level++) EXPECT_EQ(terrain_stats.ring_composed[level], 0);
}

TEST_F(TerrainRendererTest, GroundTextureDetailFourNeverUsesRingsZeroToThree)
{
    detail_settings.ground_levels_dropped = 4;
    Terrain* t = load("valley");
    float x = t->extent / 2, z = t->extent / 2;
    for (int i = 0; i < 3; i++) {
        frame(t, x + i * 20, terrain_height_at(t, x, z) + 5, z);
        for (int level = 0; level < 4; level++) {
            EXPECT_EQ(terrain_stats.ring_composed[level], 0);
            EXPECT_EQ(terrain_stats.ring_level_hits[level], 0);
        }
        EXPECT_GT(terrain_stats.ring_level_hits[4] + terrain_stats.ring_level_hits[5], 0);
    }
}

TEST_F(TerrainRendererTest, DentIsRecomposedOneTexturePerFrameOldestFirst)
{
    detail_settings.ground_levels_dropped = 0;
    Terrain* t = load("testpad");
    float x = t->extent / 2, z = t->extent / 2;
    frame(t, x, 40, z);
    frame(t, x, 40, z);
    EXPECT_EQ(terrain_stats.stale_composed, 0);
    // Two dents, the second in another place a little later: the first one's textures come first.
    terrain_raise(t, x + 3, z + 3, 3, -0.5f);
    terrain_refresh_changes(t);
    terrain_raise(t, x - 30, z - 30, 3, -0.5f);
    int stale = 0;
    for (int level = 0; level < RING_LEVELS; level++)
        for (const GroundTexture& g : t->renderer->rings[level]) stale += g.stale != 0;
    for (const GroundTexture& g : t->renderer->blocks) stale += g.stale != 0;
    ASSERT_GT(stale, 1);
    int last = 0, composed = 0;
    for (int i = 0; i < 100; i++) {
        frame(t, x, 40, z);
        if (terrain_stats.stale_composed == 0) break;
        EXPECT_GT(terrain_stats.stale_composed, last);   // one per frame, in stamp order
        last = terrain_stats.stale_composed;
        composed++;
    }
    // Everything the first refresh stamped plus what the second (taken by the first frame) stamped.
    EXPECT_GE(composed, stale);
    for (int level = 0; level < RING_LEVELS; level++)
        for (const GroundTexture& g : t->renderer->rings[level]) EXPECT_EQ(g.stale, 0);
}

TEST_F(TerrainRendererTest, DecalBucketsStayOrderedAndLoseRemovedDecals)
{
    Terrain* t = load("testpad");
    TerrainDecal d{};
    d.x = t->extent / 2;
    d.z = t->extent / 2;
    d.size = t->extent / 4;
    d.aspect = 1;
    d.cos_angle = 1;
    t->decals.assign(3, d);
    t->decals[0].x = 1;
    t->decals[0].z = 1;
    t->decals[0].size = 1;
    for (int i : {2, 1, 0}) decal_bucket_add(t, i);
    const std::vector<int>& middle = t->renderer->buckets[3 * DECAL_BUCKETS + 3];
    EXPECT_EQ(middle, (std::vector<int>{1, 2}));
    EXPECT_EQ(t->renderer->buckets[0], (std::vector<int>{0}));
    decal_bucket_remove(t, 1);
    EXPECT_EQ(middle, (std::vector<int>{2}));
    t->decals.clear();
}

} // namespace
