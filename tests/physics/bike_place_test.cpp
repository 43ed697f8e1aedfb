#include <gtest/gtest.h>

#include <cmath>

#include "common/maths.h"
#include "physics/bike_fixture.h"

namespace {

struct BikePlaceTest : BikeWorldTest {
    Bike* bike = nullptr;
    void SetUp() override
    {
        BikeWorldTest::SetUp();
        bike = bike_create("crf450(2018)", 0, "9", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(bike, nullptr);
    }
    void TearDown() override
    {
        bike_destroy(bike);
        BikeWorldTest::TearDown();
    }
};

TEST_F(BikePlaceTest, RotateAndTranslateMoveTheWholeBike)
{
    const BikeInfo& b = bike->info;
    const float up[3] = {0, 1, 0};
    bike_rotate(bike, up, PI / 2);
    // A quarter turn to the left about y: the bike's rear (+z) now points to +x.
    const dReal* rear = dBodyGetPosition(bike->bodies[BODY_REAR_WHEEL]);
    EXPECT_NEAR(rear[0], b.rear_wheel[2], 1e-5);
    EXPECT_NEAR(rear[1], b.rear_wheel[1], 1e-5);
    EXPECT_NEAR(rear[2], 0, 1e-5);
    for (dBodyID body : bike->bodies) {
        const dReal* r = dBodyGetRotation(body);
        EXPECT_NEAR(r[2], 1, 1e-6);    // local z (rearwards) is world +x
        EXPECT_NEAR(r[8], -1, 1e-6);   // local x (right) is world -z
    }
    bike_translate(bike, 100, 5, -20);
    const dReal* rider = dBodyGetPosition(bike->bodies[BODY_RIDER]);
    EXPECT_NEAR(rider[0], 100 + b.rider_centre[2], 1e-5);
    EXPECT_NEAR(rider[1], 5 + b.rider_centre[1], 1e-5);
    EXPECT_NEAR(rider[2], -20, 1e-5);
    // The joints are still consistent: the hinge angles read zero.
    EXPECT_NEAR(dJointGetHingeAngle(bike->joints[JOINT_STEERING]), 0, 1e-6);
    EXPECT_NEAR(dJointGetSliderPosition(bike->joints[JOINT_FORK]), 0, 1e-6);
}

TEST_F(BikePlaceTest, DropStandsTheBikeJustClearOfTheGround)
{
    Terrain flat;
    flat_terrain(&flat, 10);
    // On flat ground the tyres reach below the bike's origin, so the first clear height is 0.25 up.
    float h = bike_drop(bike, &flat, 8, 8, 0);
    EXPECT_FLOAT_EQ(h, 10.25f);
    EXPECT_FALSE(bike_touches_ground(bike, &flat));
    const dReal* front = dBodyGetPosition(bike->bodies[BODY_FRONT_WHEEL]);
    EXPECT_NEAR(front[1], 10.25 + bike->info.front_wheel[1], 1e-5);
    EXPECT_NEAR(front[0], 8, 1e-5);
    EXPECT_NEAR(front[2], 8 + bike->info.front_wheel[2], 1e-5);

    // Heading turns the bike about the vertical axis before it is put down.
    bike_drop(bike, &flat, 8, 8, PI);
    front = dBodyGetPosition(bike->bodies[BODY_FRONT_WHEEL]);
    EXPECT_NEAR(front[2], 8 - bike->info.front_wheel[2], 1e-5);

    // A bump under the rear wheel raises the bike further; the start height is the cell's sample.
    flat.heights[size_t(7) * size_t(flat.points_per_side) + 4] = 11.6f;   // point (4, 7): z = 14 under the rear axle
    h = bike_drop(bike, &flat, 8, 8, 0);
    EXPECT_GT(h, 10.25f);
    EXPECT_EQ(std::fmod(h - 10, 0.25f), 0);
    EXPECT_FALSE(bike_touches_ground(bike, &flat));

    // No terrain: stood at height 0 without a test; far outside the field the border heights apply.
    EXPECT_EQ(bike_drop(bike, nullptr, 3, 4, 0), 0);
    EXPECT_FLOAT_EQ(bike_drop(bike, &flat, -100, 40, 0), 10.25f);
}

TEST_F(BikePlaceTest, PartShapesCountAsGroundContact)
{
    Terrain flat;
    flat_terrain(&flat, 0);
    bike_drop(bike, &flat, 8, 8, 0);
    EXPECT_FALSE(bike_touches_ground(bike, &flat));
    // A frame sphere reaching far below the frame touches where the tyres do not.
    shape_cache_free();
    put("@deep.shp", shp_text({{{0, -3, 0}, 0.5f, 0.5f, 5000, 500}}));
    bike->shapes[BODY_FRAME] = shape_get("@deep.shp");
    ASSERT_NE(bike->shapes[BODY_FRAME], nullptr);
    EXPECT_TRUE(bike_touches_ground(bike, &flat));
    float h = bike_drop(bike, &flat, 8, 8, 0);
    EXPECT_FLOAT_EQ(h, 1.75f);   // frame at 1.98 + h, sphere bottom at h - 1.52 must reach 0
}

TEST_F(BikePlaceTest, ActivitySwitchesFreezeAndFade)
{
    auto enabled = [&] {
        int n = 0;
        for (dBodyID body : bike->bodies) n += dBodyIsEnabled(body) ? 1 : 0;
        return n;
    };
    auto push = [&] { dBodyAddForce(bike->bodies[BODY_FRAME], 10, 0, 0); };
    auto force = [&] { return dBodyGetForce(bike->bodies[BODY_FRAME])[0]; };

    EXPECT_EQ(bike->activity, 1);
    EXPECT_EQ(enabled(), BIKE_BODIES);
    push();
    bike_deactivate(bike);
    EXPECT_EQ(bike->activity, 0);
    EXPECT_EQ(enabled(), 0);
    EXPECT_EQ(force(), 0);

    bike_fade(bike);   // nothing to fade at 0
    EXPECT_EQ(bike->activity, 0);

    push();
    bike_wake(bike);   // 0 -> 1, forces cleared
    EXPECT_EQ(bike->activity, 1);
    EXPECT_EQ(enabled(), BIKE_BODIES);
    EXPECT_EQ(force(), 0);

    push();
    bike_wake(bike);   // already live: untouched
    EXPECT_EQ(force(), 10);

    // Fading from 1 freezes the bike after 96 steps (0.75 s), at 0.25.
    for (int i = 0; i < 95; i++) bike_fade(bike);
    EXPECT_GT(bike->activity, 0.25f);
    EXPECT_EQ(enabled(), BIKE_BODIES);
    EXPECT_EQ(force(), 10);   // forces stay while it is live
    bike_fade(bike);
    EXPECT_EQ(bike->activity, 0.25f);
    EXPECT_EQ(enabled(), 0);

    push();
    bike_wake(bike);   // frozen but not yet 0: stays frozen at 0.25
    EXPECT_EQ(bike->activity, 0.25f);
    EXPECT_EQ(enabled(), 0);
    EXPECT_EQ(force(), 0);

    for (int i = 0; i < 40; i++) bike_fade(bike);
    EXPECT_EQ(bike->activity, 0);
    bike_wake(bike);
    EXPECT_EQ(bike->activity, 1);

    push();
    bike->activity = 0.2f;
    bike_activate(bike);   // from frozen: forces cleared
    EXPECT_EQ(force(), 0);
    push();
    bike_activate(bike);   // from live: kept
    EXPECT_EQ(force(), 10);
    EXPECT_EQ(enabled(), BIKE_BODIES);
}

}  // namespace
