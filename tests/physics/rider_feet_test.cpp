#include "physics/rider_feet.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/maths.h"
#include "physics/bike_fixture.h"

namespace {

TEST(TwoBoneIk, BendsTowardsTheHintAndStopsShortOutOfReach)
{
    const float root[3] = {0, 0, 0}, hint[3] = {0, -0.75f, 1};
    float joint[3];
    const float near[3] = {0, -1.5f, 0};
    two_bone_ik(root, near, 1, 1, hint, joint);
    EXPECT_NEAR(joint[0], 0, 1e-6);
    EXPECT_NEAR(joint[1], -0.75f, 1e-6);
    EXPECT_NEAR(joint[2], std::sqrt(1 - 0.5625f), 1e-6);
    EXPECT_NEAR(distance3(joint, near), 1, 1e-5);

    // Out of reach: the limb keeps a little bend (95% of its length) and the upper part keeps its length.
    const float far[3] = {0, -5, 0};
    two_bone_ik(root, far, 1, 1, hint, joint);
    EXPECT_NEAR(distance3(joint, root), 1, 1e-5);
    EXPECT_GT(joint[2], 0);
    EXPECT_NEAR(joint[1], -0.95f, 1e-5);
}

struct RiderFeetTest : BikeWorldTest {
    Bike* bike = nullptr;
    void SetUp() override
    {
        BikeWorldTest::SetUp();
        bike = bike_create("yz250f(2017)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(bike, nullptr);
        bike_translate(bike, 10, 3, 10);
    }
    void TearDown() override
    {
        bike_destroy(bike);
        BikeWorldTest::TearDown();
    }
};

TEST_F(RiderFeetTest, PegsDabAndCrash)
{
    const float* v = bike->info.pose;
    const dReal* frame = dBodyGetPosition(bike->bodies[BODY_FRAME]);   // the pegs are in the frame's coordinates
    RiderFeet f;
    rider_feet(bike, &f);
    EXPECT_NEAR(f.left[0], frame[0] + v[POSE_LEFT_PEG], 1e-5);
    EXPECT_NEAR(f.left[1], frame[1] + v[POSE_LEFT_PEG + 1], 1e-5);
    EXPECT_NEAR(f.right[2], frame[2] + v[POSE_RIGHT_PEG + 2], 1e-5);
    EXPECT_EQ(f.left_weight, 0);

    // Upright and stopped, a full dab puts both feet on the ground (height 0 here) beside the hips.
    bike->dab_amount = 1;
    rider_feet(bike, &f);
    EXPECT_FLOAT_EQ(f.left[1], 0.125f);
    EXPECT_FLOAT_EQ(f.right[1], 0.125f);
    const dReal* rider = dBodyGetPosition(bike->bodies[BODY_RIDER]);
    EXPECT_LT(f.left[0], rider[0] + v[POSE_LEFT_HIP]);
    EXPECT_GT(f.right[0], rider[0] + v[POSE_RIGHT_HIP]);
    EXPECT_EQ(f.left_weight, 1);

    // Half a dab goes half way.
    bike->dab_amount = 0.5f;
    RiderFeet half;
    rider_feet(bike, &half);
    EXPECT_NEAR(half.left[1], (0.125f + frame[1] + v[POSE_LEFT_PEG + 1]) / 2, 1e-4);

    // Early in a crash the feet are the flying foot particles.
    bike->dab_amount = 0;
    bike->crash_countdown = 128;
    for (int i = 0; i < 3; i++) bike->foot_position[0][i] = 1.0f + i, bike->foot_position[1][i] = -1.0f - i;
    rider_feet(bike, &f);
    EXPECT_FLOAT_EQ(f.left[2], 3);
    EXPECT_FLOAT_EQ(f.right[0], -1);
    EXPECT_EQ(f.right_weight, 1);
}

}  // namespace
