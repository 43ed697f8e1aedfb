#include "physics/bike_collide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "physics/bike_fixture.h"
#include "physics/physics_step.h"
#include "physics/world.h"
#include "race/race_clock.h"

namespace {

struct BikeCollideTest : BikeWorldTest {
    Bike* bikes[3] = {};
    void SetUp() override
    {
        BikeWorldTest::SetUp();
        put_generic_shapes();
        for (int i = 0; i < 3; i++) {
            bikes[i] = bike_create("crf450(2018)", i, "1", nullptr, nullptr, nullptr, nullptr);
            ASSERT_NE(bikes[i], nullptr);
        }
        physics.step.race_step = 1000;
    }
    void TearDown() override
    {
        for (Bike* b : bikes) bike_destroy(b);
        BikeWorldTest::TearDown();
    }
    // Joints on every body of the bikes (axles, steering, fork, swingarm and mount included).
    int joint_count()
    {
        int n = 0;
        for (Bike* b : bikes)
            for (dBodyID body : b->bodies) n += dBodyGetNumJoints(body);
        return n;
    }
    // Puts `behind` straight behind `front` so that its front wheel's ring sinks `depth` into the
    // sphere of front's rear wheel shape (radius 1).
    void line_up(Bike* front, Bike* behind, float depth)
    {
        const BikeInfo& i = front->info;
        float gap = i.front_ring_radius + 1.0f + i.front_tube_radius - depth;
        bike_translate(behind, 0, 0, i.rear_wheel[2] + gap - i.front_wheel[2]);
    }
    void set_speed(Bike* b, float vz)
    {
        for (dBodyID body : b->bodies) dBodySetLinearVel(body, 0, 0, vz);
    }
};

TEST_F(BikeCollideTest, OneSidedTouchFromBehindIsOnlyReported)
{
    Bike *a = bikes[0], *b = bikes[1];
    line_up(a, b, 0.05f);
    int joints = joint_count();
    int mask = bike_bike_collide(a, b, true);
    EXPECT_TRUE(mask & PART_FRONT_WHEEL) << mask;
    EXPECT_EQ(joint_count(), joints);
    // Both sides, in the next step: a real contact pushes B's front wheel.
    physics.step.race_step++;
    mask = bike_bike_collide(a, b, false);
    EXPECT_TRUE(mask & PART_FRONT_WHEEL);
    EXPECT_GT(joint_count(), joints);
    EXPECT_EQ(a->last_bike_contact_step, 1001);
    EXPECT_EQ(b->last_bike_contact_step, 1001);
}

TEST_F(BikeCollideTest, SecondBikeInTheSameStepGetsForces)
{
    Bike *a = bikes[0], *b = bikes[1], *c = bikes[2];
    line_up(a, b, 0.05f);
    line_up(a, c, 0.05f);
    ASSERT_NE(bike_bike_collide(a, b, false), 0);
    int joints = joint_count();
    for (dBodyID body : c->bodies) dBodySetForce(body, 0, 0, 0);
    ASSERT_NE(bike_bike_collide(a, c, false), 0);
    EXPECT_EQ(joint_count(), joints);   // forces, not joints
    EXPECT_GT(dBodyGetForce(c->bodies[BODY_FRONT_WHEEL])[2], 0);   // pushed back, away from A
}

TEST_F(BikeCollideTest, HeadOnBlame)
{
    for (float speed : {10.0f, 9.0f}) {
        SCOPED_TRACE(speed);
        Bike *a = bikes[0], *b = bikes[1];
        bike_reset(a);
        bike_reset(b);
        // B turned round to face A, front wheels a little into each other.
        const float up[3] = {0, 1, 0};
        bike_rotate(b, up, std::numbers::pi_v<float>);
        const BikeInfo& i = a->info;
        float gap = 2 * i.front_ring_radius + 2 * i.front_tube_radius - 0.1f;
        bike_translate(b, 0, 0, 2 * i.front_wheel[2] - gap);
        set_speed(a, -speed);
        set_speed(b, speed);
        a->no_crash_timer = b->no_crash_timer = 0;
        physics.step.race_step++;
        int mask = bike_bike_collide(a, b, false);
        ASSERT_TRUE(mask & PART_FRONT_WHEEL);
        int expected = speed >= 10 ? 128 : 0;
        EXPECT_EQ(a->no_crash_timer, expected);
        EXPECT_EQ(b->no_crash_timer, expected);
    }
}

TEST_F(BikeCollideTest, RamFromBehindBlamesTheRammer)
{
    Bike *a = bikes[0], *b = bikes[1];
    // B's front wheel runs into A's rear: B is the rammer at 12 ft/s, A moves at 6 ft/s.
    line_up(a, b, 0.05f);
    set_speed(a, -6);
    set_speed(b, -12);
    a->no_crash_timer = -5;
    ASSERT_TRUE(bike_bike_collide(a, b, false) & PART_FRONT_WHEEL);
    EXPECT_EQ(b->no_crash_timer, 192);
    EXPECT_EQ(a->no_crash_timer, -640);   // an existing protection is lengthened
}

TEST_F(BikeCollideTest, ObjectTouchAndPartsOnTheGroundSettle)
{
    Bike* a = bikes[0];
    ShapeSphere post{{0, 0, 0}, 0.5, 1, 5000, 100};
    ShapeData data;
    data.spheres = &post;
    data.count = 1;
    data.bounding_radius = 0.5;
    Shape* s = shape_instance(&data);
    ShapePose pose{};
    pose.rotation[0] = pose.rotation[5] = pose.rotation[10] = 1;
    const dReal* rider = dBodyGetPosition(a->bodies[BODY_RIDER]);
    for (int i = 0; i < 3; i++) pose.position[i] = rider[i];
    pose.position[0] += 1.2;   // into the rider's sphere of radius 1
    EXPECT_TRUE(bike_object_collide(a, s, pose) & PART_RIDER);
    EXPECT_EQ(a->crash_countdown, 0);   // at rest: no crash
    for (dBodyID body : a->bodies) dBodySetLinearVel(body, 25, 0, 0);
    bike_object_collide(a, s, pose);
    EXPECT_GT(a->crash_countdown, 0);
    shape_free(s);

    // Lying on its side, more than wheels and frame touch the ground: the bike is settled.
    Terrain flat;
    flat_terrain(&flat, 0);
    bike_reset(a);
    const float forward[3] = {0, 0, 1};
    bike_rotate(a, forward, std::numbers::pi_v<float> / 2);
    bike_translate(a, 8, 0.6f, 8);
    a->settled = 0;
    EXPECT_TRUE(bike_ground_collide(a, &flat));
    EXPECT_EQ(a->settled, 1);
}

}  // namespace

namespace {

// Dropped onto sloping ground and left alone (no bike step yet: the suspension is limp), the bike lands
// on its wheels, then topples; no part ever sinks through the ground.
TEST_F(BikeCollideTest, DroppedBikeNeverSinksThroughTheGround)
{
    Terrain ground;
    flat_terrain(&ground, 0, 5, 2);   // 64 ft across
    for (int r = 0; r < ground.points_per_side; r++)
        for (int c = 0; c < ground.points_per_side; c++)
            ground.heights[r * ground.points_per_side + c] = 0.15f * c + 0.3f * std::sin(r * 0.9f);
    Bike* a = bikes[0];
    bike_drop(a, &ground, 32, 32, 0.3f);
    bike_translate(a, 0, 1.0f, 0);   // a one-foot fall
    bool landed_on_wheels = false;
    float worst = 1e9f;
    for (int step = 0; step < 384; step++) {
        bike_ground_collide(a, &ground);
        if (!landed_on_wheels && (a->wheels[0].contact_depth > 0 || a->wheels[1].contact_depth > 0)) {
            landed_on_wheels = true;
            // The first touch is a tyre's, not the frame's or the rider's.
            const dReal* f = dBodyGetPosition(a->bodies[BODY_FRAME]);
            EXPECT_GT(f[1], terrain_height_at(&ground, float(f[0]), float(f[2])) + 0.5);
        }
        physics_integrate();
        for (int w = 0; w < 2; w++) {
            const dReal* c = dBodyGetPosition(a->wheels[w].body);
            float clearance = float(c[1]) - terrain_height_at(&ground, float(c[0]), float(c[2]));
            worst = std::min(worst, clearance);
        }
    }
    EXPECT_TRUE(landed_on_wheels);
    // A wheel's axle stays above the ground by most of the tube (a lying wheel) at the very least.
    EXPECT_GT(worst, 0.5f * a->info.front_tube_radius);
}

}  // namespace
