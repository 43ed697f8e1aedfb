// Robot control laws that need no race: personalities, the avoidance gap by race time, the pursuit law.
#include <gtest/gtest.h>

#include <cmath>

#include "robots/robot.h"

TEST(RobotPersonality, TableAndLookup)
{
    EXPECT_EQ(robot_personality_index("ash"), 1);
    EXPECT_EQ(robot_personality_index("birch"), 2);
    EXPECT_EQ(robot_personality_index("cedar"), 3);
    EXPECT_EQ(robot_personality_index("tester"), 4);
    EXPECT_EQ(robot_personality_index("oak"), 0);
    EXPECT_EQ(robot_personality_index(nullptr), 0);
    // Cedar reacts fastest and switches from plan type 1 to 0 when leading by more than 10 s.
    const RobotPersonality& cedar = robot_personalities[3];
    EXPECT_EQ(cedar.plan_near, 1);
    EXPECT_EQ(cedar.plan_far, 0);
    EXPECT_FLOAT_EQ(cedar.lead_threshold, 10);
    EXPECT_FLOAT_EQ(cedar.reaction_min, 0);
    EXPECT_EQ(robot_personalities[4].plan_near, 3);
}

TEST(RobotAvoidance, GapAndFactorByRaceTime)
{
    struct Case {
        double t;
        float w, gap;
    };
    const Case cases[] = {
        {0, 0, 12}, {3, 0, 12}, {4, 0.5f, 16}, {5, 1, 20}, {12, 1, 20}, {20, 1, 20}, {60, 0.6f, 16.8f}, {100, 0.2f, 13.6f},
        {500, 0.2f, 13.6f},   // capped at 100 s
    };
    for (const Case& c : cases) {
        float w, gap;
        robot_avoidance_gap(c.t, &w, &gap);
        EXPECT_NEAR(w, c.w, 1e-5) << c.t;
        EXPECT_NEAR(gap, c.gap, 1e-4) << c.t;
        // Closer than the gap a robot holds 75 % of the blocker's speed at w = 1, 95 % from 100 s.
        if (c.t >= 5 && c.t <= 20) {
            EXPECT_NEAR(1 - w / 4, 0.75f, 1e-6);
        }
        if (c.t >= 100) {
            EXPECT_NEAR(1 - w / 4, 0.95f, 1e-6);
        }
    }
}

TEST(RobotPursuit, TargetOnTheTurningCircleKeepsTheTurn)
{
    // Turning right on a 40 ft circle (centre (40, 0)): a target on that circle gives the same radius.
    for (float a : {0.3f, 0.8f, 1.2f}) {
        float x = 40 - 40 * std::cos(a), z = 40 * std::sin(a);
        EXPECT_NEAR(robot_pursuit_radius(x, z, 40), 40, 1e-2) << a;
        EXPECT_NEAR(robot_pursuit_radius(-x, z, -40), -40, 1e-2) << a;
    }
    // Off the circle the turn changes by three times the target's distance from it.
    float tighter = robot_pursuit_radius(40 - 40 * std::cos(0.8f) + 2, 40 * std::sin(0.8f), 40);
    EXPECT_LT(tighter, 40);
    EXPECT_GT(tighter, 0);
    // Straight on: a target dead ahead keeps going straight (a huge radius); behind: a tight turn.
    EXPECT_GT(std::fabs(robot_pursuit_radius(0, 50, 1e6f)), 1e4);
    EXPECT_EQ(robot_pursuit_radius(3, -5, 40), 10);
    EXPECT_EQ(robot_pursuit_radius(-3, 0, 40), -10);
}
