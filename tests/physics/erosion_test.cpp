// Terrain erosion: a wheel record driven over a small flat field (west half soft, east half hard),
// the packets it publishes, the queue and the digging.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "common/sim.h"
#include "content/surface.h"
#include "content/terrain.h"
#include "physics/bike.h"
#include "physics/bike_fixture.h"
#include "physics/erosion.h"

namespace {

constexpr float GROUND = 10;

std::vector<std::vector<uint8_t>> published;
void capture(const uint8_t* packet, int length) { published.emplace_back(packet, packet + length); }

struct ErosionTest : BikeWorldTest {
    Terrain ground;
    BikeWheel wheel{};
    WheelErosion record{};

    void SetUp() override
    {
        BikeWorldTest::SetUp();
        make_ground(&ground);
        wheel.body = dBodyCreate(physics.world);
        erosion_queue_clear();
        published.clear();
        erosion_hooks.publish = nullptr;
    }
    void TearDown() override
    {
        erosion_hooks.publish = nullptr;
        erosion_queue_clear();
        dBodyDestroy(wheel.body);
        BikeWorldTest::TearDown();
    }

    // 128 ft square, 2 ft cells; surface 0 (x < 64) soft with one limit row per default, surface 1 hard.
    static void make_ground(Terrain* t)
    {
        flat_terrain(t, GROUND, 5, 2);
        Surface soft = surface_defaults();
        soft.erosion.limits[0] = {0, 1, 1};
        soft.erosion.limits[1] = {1, 0, 0};
        soft.erosion.limit_count = 2;
        Surface hard = surface_defaults();
        hard.erosion.depth = 0;
        hard.erosion.inner_depth = 0;
        t->surfaces.items = {soft, hard};
        for (int row = 0; row < t->tiles_per_side; row++)
            for (int col = t->tiles_per_side / 2; col < t->tiles_per_side; col++)
                t->tile_map[size_t(row * t->tiles_per_side + col)] = 1;
    }

    // The wheel rolls north (-z) at 20 ft/s along x for steps, pushed forward by the ground, then
    // lifts long enough for its stroke to be published; the queue is drained with strength 1.
    void roll(float x, float z, int steps, int* step)
    {
        dBodySetLinearVel(wheel.body, 0, 0, -20);
        for (int i = 0; i < steps; i++, (*step)++) {
            wheel.contact_depth = 0.1f;
            wheel.contact_point[0] = x;
            wheel.contact_point[1] = GROUND;
            wheel.contact_point[2] = z - 20 * SIM_STEP * float(i);
            wheel.contact_feedback.f1[0] = 0;
            wheel.contact_feedback.f1[2] = -300;
            wheel_erosion_step(&ground, *step, &record, &wheel);
            erosion_apply(&ground, *step, nullptr, 1);
        }
        wheel.contact_depth = 0;
        for (int i = 0; i < 80; i++, (*step)++) {
            wheel_erosion_step(&ground, *step, &record, &wheel);
            erosion_apply(&ground, *step, nullptr, 1);
        }
        while (erosion_queue.count > 0) erosion_apply(&ground, (*step)++, nullptr, 1);
    }

    static double height_sum(const Terrain& t)
    {
        double s = 0;
        for (float h : t.heights) s += h - GROUND;
        return s;
    }
};

TEST_F(ErosionTest, SoftGroundIsDugAndTheSoilLandsBehind)
{
    int step = 0;
    roll(32, 100, 128, &step);
    EXPECT_EQ(record.point_count, 0);   // the stroke went out
    // Under the track of the wheel the ground is lower; behind its start (the push points north, so
    // the soil lands south) it is higher; the soil moved, none was made or lost.
    EXPECT_LT(terrain_height_at(&ground, 32, 90), GROUND - 1e-4f);
    EXPECT_GT(terrain_height_at(&ground, 32, 101.5f), GROUND + 1e-4f);
    double dug = 0;
    for (float h : ground.heights) dug += std::fabs(h - GROUND);
    EXPECT_GT(dug, 0.01);
    EXPECT_NEAR(height_sum(ground), 0, dug * 1e-3);
    EXPECT_GT(ground.edit_count, 0);
}

TEST_F(ErosionTest, HardGroundAndNoLimitRowsStayAsTheyAre)
{
    int step = 0;
    roll(96, 100, 128, &step);
    EXPECT_EQ(ground.heights, ground.base_heights);
    // Without limit rows both dig scales are 0.
    ground.surfaces.items[0].erosion.limit_count = 0;
    roll(32, 100, 128, &step);
    EXPECT_EQ(ground.heights, ground.base_heights);
}

TEST_F(ErosionTest, ReplayingThePacketsGivesTheSameGround)
{
    erosion_hooks.publish = capture;
    int step = 0;
    roll(20, 110, 128, &step);
    roll(40, 100, 200, &step);
    ASSERT_GE(published.size(), 2u);
    erosion_hooks.publish = nullptr;
    Digest hashes[2];
    for (Digest& h : hashes) {
        Terrain fresh;
        make_ground(&fresh);
        for (const auto& p : published) erosion_enqueue(&fresh, p.data(), int(p.size()));
        for (int s = 0; erosion_queue.count > 0; s++) erosion_apply(&fresh, s, nullptr, 1);
        EXPECT_NE(fresh.heights, fresh.base_heights);
        h = terrain_current_height_hash(&fresh);
    }
    EXPECT_EQ(memcmp(hashes[0].bytes, hashes[1].bytes, sizeof hashes[0].bytes), 0);
}

TEST_F(ErosionTest, PacketsCodeTheStrokeCloselyAndBadOnesAreIgnored)
{
    WheelErosion r{};
    const ErosionStrokePoint points[3] = {{30, 50, 0.5f, -1, 16}, {30.4f, 49.5f, 0.25f, -0.9f, 5}, {31, 48.7f, 0, 1, 1}};
    for (const ErosionStrokePoint& p : points) r.stroke[r.point_count++] = p;
    r.min_step_x = 0.4f, r.max_step_x = 0.6f, r.min_step_z = -0.8f, r.max_step_z = -0.5f;
    uint8_t packet[EROSION_PACKET_MAX];
    int length = erosion_packet_write(&ground, &r, packet);
    ASSERT_EQ(length, 17 + 4 * 2);
    erosion_enqueue(&ground, packet, length);
    ASSERT_EQ(erosion_queue.count, 3);
    for (int i = 0; i < 3; i++) {
        const ErosionEntry& e = erosion_queue.entries[i];
        EXPECT_NEAR(e.x, points[i].x, 0.01f) << i;
        EXPECT_NEAR(e.z, points[i].z, 0.01f) << i;
        EXPECT_NEAR(e.push_x, points[i].push_x, 1.0f / 32) << i;
        EXPECT_NEAR(e.push_z, points[i].push_z, 1.0f / 32) << i;
    }
    // Sample counts in four bits: 16 samples go out as 15.
    EXPECT_EQ(erosion_queue.entries[0].weight, 15);
    EXPECT_EQ(erosion_queue.entries[1].weight, 5);
    erosion_queue_clear();
    uint8_t bad[17] = {2};
    erosion_enqueue(&ground, bad, 17);
    erosion_enqueue(&ground, packet, 16);
    EXPECT_EQ(erosion_queue.count, 0);
}

TEST_F(ErosionTest, AStrokeThatWouldSpanMoreThan64FeetIsSplit)
{
    erosion_hooks.publish = capture;
    int step = 0;
    roll(20, 100, 20, &step);
    size_t before = published.size();
    // A teleport between two samples of one stroke.
    dBodySetLinearVel(wheel.body, 0, 0, -20);
    for (int i = 0; i < 2; i++, step++) {
        wheel.contact_depth = 0.1f;
        wheel.contact_point[0] = i == 0 ? 20.0f : 120.0f;
        wheel.contact_point[2] = 60;
        wheel.contact_feedback.f1[2] = -300;
        wheel_erosion_step(&ground, step, &record, &wheel);
    }
    for (int i = 0; i < 3; i++, step++) {
        wheel.contact_point[2] = 60 - float(i + 1);
        wheel_erosion_step(&ground, step, &record, &wheel);
    }
    EXPECT_EQ(published.size(), before + 1);   // the points before the jump went out alone
}

TEST_F(ErosionTest, QueueBoundAndProtectedPoint)
{
    // One place left: one point of a three-point packet is taken, two dropped.
    WheelErosion r{};
    for (int i = 0; i < 3; i++) r.stroke[r.point_count++] = {30, 50 - float(i), 0, -1, 4};
    r.min_step_x = r.max_step_x = 0, r.min_step_z = r.max_step_z = -1;
    uint8_t packet[EROSION_PACKET_MAX];
    int length = erosion_packet_write(&ground, &r, packet);
    erosion_queue.count = EROSION_QUEUE_SIZE - 1;
    int dropped = erosion_queue.dropped;
    erosion_enqueue(&ground, packet, length);
    EXPECT_EQ(erosion_queue.count, EROSION_QUEUE_SIZE);
    EXPECT_EQ(erosion_queue.dropped, dropped + 2);
    erosion_queue_clear();

    // Ground right under the local rider waits until 256 steps have passed, or he has left.
    erosion_enqueue(&ground, packet, 17);
    const float rider[3] = {31, GROUND, 52};
    for (int s = 0; s <= 256; s++) erosion_apply(&ground, s, rider, 1);
    EXPECT_EQ(erosion_queue.count, 1);
    erosion_apply(&ground, 257, rider, 1);
    EXPECT_EQ(erosion_queue.count, 0);
    erosion_enqueue(&ground, packet, 17);
    erosion_apply(&ground, 300, rider, 1);
    EXPECT_EQ(erosion_queue.count, 1);
    const float gone[3] = {31, GROUND, 70};
    erosion_apply(&ground, 301, gone, 1);
    EXPECT_EQ(erosion_queue.count, 0);
}

}  // namespace
