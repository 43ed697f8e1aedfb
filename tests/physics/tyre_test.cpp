/*
 * Tests friction and rolling-resistance lookups on a Surface, then a wheel meeting flat ground.
 * The fixture builds a world, a flat 9 by 9 terrain whose one surface has friction 1.5, and a
 * wheel of ring radius 1 and tube radius 0.25. wheel_contact_build and wheel_ground_contact turn
 * the tube's depth below the ground into a contact joint and a rolling-resistance force.
 */
#include "physics/tyre.h"

#include <gtest/gtest.h>

#include <cmath>

#include "content/surface.h"
#include "content/terrain.h"
#include "physics/bike.h"
#include "physics/world.h"

namespace {

// Points are copied in order into the first slots; the remaining slots stay zero from the
// value-initialised Surface.
Surface surface_with(std::initializer_list<FrictionPoint> friction, std::initializer_list<RollResistPoint> roll = {})
{
    Surface s{};
    int i = 0;
    for (const FrictionPoint& p : friction) s.friction[i++] = p;
    i = 0;
    for (const RollResistPoint& p : roll) s.roll_resist[i++] = p;
    return s;
}

TEST(TyreFriction, WalkInSquaredSlidingSpeed)
{
    Surface single = surface_with({{0.7f, 3}});
    Surface curve = surface_with({{1.2f, 2}, {0.8f, 4}, {0.6f, 10}});
    // At speed sqrt(10) the squared speed 10 lies halfway between 4 and 16, so mu falls halfway
    // from 1.2 to 0.8, giving 1.0.
    struct Case { const Surface* s; float speed; float mu; } cases[] = {
        {&single, 0, 0.7f}, {&single, 50, 0.7f},
        {&curve, 1, 1.2f},                    // below the first point
        {&curve, 2, 1.2f},                    // exactly at a point: its value
        {&curve, 4, 0.8f},
        {&curve, std::sqrt(10.0f), 1.0f},     // halfway in squared speed between 2 and 4
        {&curve, 20, 0.6f},                   // beyond the last point
    };
    for (const Case& c : cases) EXPECT_NEAR(surface_friction(*c.s, c.speed * c.speed), c.mu, 1e-5) << c.speed;

    Surface full{};
    for (int i = 0; i < SURFACE_POINTS; i++) full.friction[i] = {float(i), float(i + 1)};
    EXPECT_FLOAT_EQ(surface_friction(full, 1000), 7);

    Surface roll = surface_with({{1, 1}}, {{4, 8, 2}, {6, 12, 4}});
    float a, b;
    // Speed 3 lies halfway between the points at 2 and 4, so both values are midpoints, 5 and 10;
    // below the first point its values hold.
    surface_roll_resist(roll, 3, &a, &b);
    EXPECT_FLOAT_EQ(a, 5);
    EXPECT_FLOAT_EQ(b, 10);
    surface_roll_resist(roll, 0.5f, &a, &b);
    EXPECT_FLOAT_EQ(a, 4);
}

struct TyreContactTest : ::testing::Test {
    Terrain t;
    BikeWheel wheel{};
    void SetUp() override
    {
        physics_library_init();
        physics_world_create();
        t.tile_bits = 2;
        t.tiles_per_side = 4;
        t.points_per_side = 9;
        t.spacing = 2;
        t.extent = 16;
        t.heights.assign(81, 0);
        t.tile_map.assign(16, 0);
        t.surfaces.items.push_back(surface_with({{1.5f, 1}}, {{10, 30, 1}}));
        wheel.body = dBodyCreate(physics.world);
        wheel.ring_radius = 1;
        wheel.tube_radius = 0.25f;
    }
    void TearDown() override
    {
        physics_world_destroy();
        physics_library_close();
    }
};

TEST_F(TyreContactTest, SpringFrictionDirectionAndResistance)
{
    dBodySetPosition(wheel.body, 8, 1.5, 8);
    // The tube's bottom sits at 1.5 - 1 - 0.25 = 0.25 above the ground, so there is no contact and
    // the depth stays zero.
    EXPECT_EQ(wheel_ground_contact(&t, &wheel, 1), 0);
    EXPECT_EQ(wheel.contact_depth, 0);

    // Rolling forward (-z) without sliding: the axle is +x, so the first friction direction runs along z.
    dBodySetPosition(wheel.body, 8, 1.125, 8);
    dContact c;
    float u;
    ASSERT_TRUE(wheel_contact_build(&t, &wheel, 0.5f, &c, &u));
    // At height 1.125 the depth is 0.125, and u comes back as the 0.5 passed in, scaling the
    // surface friction 1.5 down to mu 0.75.
    EXPECT_FLOAT_EQ(u, 0.5f);
    EXPECT_NEAR(c.surface.mu, 0.75, 1e-9);
    ASSERT_TRUE(c.surface.mode & dContactFDir1);
    EXPECT_NEAR(std::fabs(c.fdir1[2]), 1, 1e-9);
    EXPECT_NEAR(wheel.contact_depth, 0.125, 1e-6);

    // Pressed in by the whole tube radius or more: full stiffness 25000 and damping 2500.
    dBodySetPosition(wheel.body, 8, 0.9, 8);
    ASSERT_TRUE(wheel_contact_build(&t, &wheel, 1, &c, &u));
    EXPECT_FLOAT_EQ(u, 1);
    // At height 0.9 the depth of 0.35 exceeds the tube radius, so the full stiffness applies, and
    // erp and cfm follow from it and the damping.
    float hk = 25000.0f / 128;
    EXPECT_NEAR(c.surface.soft_erp, hk / (hk + 2500), 1e-6);
    EXPECT_NEAR(c.surface.soft_cfm, 1 / (hk + 2500), 1e-9);

    // Rolling resistance at 0.5 ft/s: half the resistance, against the motion.
    dBodySetPosition(wheel.body, 8, 1.125, 8);
    dBodySetLinearVel(wheel.body, 0, 0, -0.5);
    dBodySetForce(wheel.body, 0, 0, 0);
    ASSERT_EQ(wheel_ground_contact(&t, &wheel, 1), 1);
    EXPECT_NEAR(dBodyGetForce(wheel.body)[2], 0.5 * (10 + 20 * 0.5), 1e-6);
    EXPECT_EQ(dBodyGetNumJoints(wheel.body), 1);
}

}  // namespace
