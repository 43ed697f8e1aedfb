// Suspension, steering and stability pieces of the bike step, and the step's own bookkeeping.
#include <gtest/gtest.h>

#include <cmath>

#include "common/maths.h"
#include "physics/bike.h"
#include "physics/bike_fixture.h"
#include "physics/bike_step.h"
#include "physics/world.h"
#include "race/race_clock.h"

namespace {

const BikeInfo& info450() { return bike_table[bike_table_index("450sxf(2018)")]; }

struct DynamicsTest : BikeWorldTest {
    Bike* bike = nullptr;
    void SetUp() override
    {
        BikeWorldTest::SetUp();
        bike = bike_create("450sxf(2018)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(bike, nullptr);
        physics.step.race_step = 0;
        physics.step.gate_drop_step = 0;
    }
    void TearDown() override
    {
        bike_destroy(bike);
        BikeWorldTest::TearDown();
    }
};

TEST(Damper, LowSpeedOffsetsMoveTheLinearForceByAtMostEightTimes)
{
    struct Case {
        float v, slow_compression, slow_rebound, expected;
    } cases[] = {
        {0, 30, 30, 0},            // at rest the offsets do nothing
        {-1, 0, 0, 60},            // compression pushes towards extension
        {-1, 30, 0, 90},           // slow compression adds
        {-0.1f, 60, 0, 48},        // ... at most 8 times the linear force (6 * 8)
        {-1, -58, 0, 7.5f},        // ... and not below an eighth
        {1, 0, 0, -32},            // rebound resists extension
        {1, 0, 10, -42},
        {0.1f, 0, 60, -25.6f},     // at most 8 times (-3.2 * 8)
        {1, 0, -31, -4},           // not below an eighth
    };
    for (const Case& c : cases)
        EXPECT_NEAR(damper_force(c.v, 60, c.slow_compression, 32, c.slow_rebound), c.expected, 1e-4f) << c.v;
}

TEST(Fork, FullExtensionExertsNothingAndTheForceFadesInOverATopOutThirtySecond)
{
    const BikeInfo& b = info450();
    BikeSetup s{};
    s.fork_spring_rate = 600, s.fork_preload = 0.08333f, s.fork_air_gap = 0.41667f;
    s.fork_compression = 60, s.fork_rebound = 32;
    for (float v : {-2.0f, 0.0f, 2.0f}) EXPECT_EQ(fork_force(b, s, 0, v), 0) << v;
    // Within the first thirty-second of travel the force grows from nothing; past it, it keeps growing.
    float x = -b.fork_travel / 32;
    EXPECT_GT(fork_force(b, s, x / 2, 0), 0);
    EXPECT_LT(fork_force(b, s, x / 2, 0), 0.75f * fork_force(b, s, x, 0));
    for (float d = 2; d <= 32; d += 2) EXPECT_GT(fork_force(b, s, d * x, 0), fork_force(b, s, (d - 1) * x, 0)) << d;
    // The air spring makes the fork progressive: the last tenth of travel stiffer than the first.
    float first = fork_force(b, s, -0.2f, 0) - fork_force(b, s, -0.1f, 0);
    float last = fork_force(b, s, -1.0f, 0) - fork_force(b, s, -0.9f, 0);
    EXPECT_GT(last, 2 * first);
    // At the end of its travel the air stops compressing: beyond it only the coil still stiffens,
    // and the force stays finite.
    float end = -b.fork_travel;
    float beyond = fork_force(b, s, end - 0.1f, 0) - fork_force(b, s, end, 0);
    EXPECT_TRUE(std::isfinite(fork_force(b, s, 4 * end, 0)));
    EXPECT_GT(beyond, 0);
    EXPECT_LT(beyond, fork_force(b, s, end, 0) - fork_force(b, s, end + 0.1f, 0));
}

TEST(Linkage, TwoHermitePiecesMeetSmoothlyAtTheKnee)
{
    const BikeInfo& b = info450();
    float k = b.linkage_knee;
    LinkagePoint start = linkage_curve(b, 0), end = linkage_curve(b, 1);
    EXPECT_NEAR(start.stroke, 0, 1e-6f);
    EXPECT_NEAR(start.slope, b.linkage_slope[0], 1e-5f);
    EXPECT_NEAR(end.stroke, b.shock_stroke_end, 1e-5f);
    EXPECT_NEAR(end.slope, b.linkage_slope[2], 1e-5f);
    LinkagePoint knee = linkage_curve(b, k);
    LinkagePoint below = linkage_curve(b, k - 1e-4f), above = linkage_curve(b, k + 1e-4f);
    EXPECT_NEAR(knee.stroke, b.shock_stroke_knee, 1e-5f);
    EXPECT_NEAR(knee.slope, b.linkage_slope[1], 1e-4f);
    EXPECT_NEAR(below.slope, above.slope, 1e-3f);
    EXPECT_NEAR(below.stroke, above.stroke, 1e-4f);
    // The slope is the derivative of the stroke.
    for (float r : {0.2f, 0.5f, 0.9f}) {
        float numeric = (linkage_curve(b, r + 1e-3f).stroke - linkage_curve(b, r - 1e-3f).stroke) / 2e-3f;
        EXPECT_NEAR(linkage_curve(b, r).slope, numeric, 2e-3f) << r;
    }
}

TEST(Shock, TopsOutToNothingAndPushesHarderDeeper)
{
    const BikeInfo& b = info450();
    BikeSetup s{};
    s.shock_spring_rate = 3800, s.shock_preload = 0.1667f, s.shock_compression = 1600, s.shock_rebound = 1300;
    EXPECT_EQ(shock_torque(b, s, 0, 0), 0);
    float a = -b.swingarm_travel / 32;
    LinkagePoint p = linkage_curve(b, 1.0f / 32);
    EXPECT_NEAR(shock_torque(b, s, a, 0), (p.stroke + s.shock_preload) * 3800 * p.slope, 1e-2f);
    EXPECT_GT(shock_torque(b, s, -0.4f, 0), shock_torque(b, s, -0.2f, 0));
    // Compressing (negative rate) adds damping, extending takes it away.
    EXPECT_GT(shock_torque(b, s, -0.2f, -1), shock_torque(b, s, -0.2f, 0));
    EXPECT_LT(shock_torque(b, s, -0.2f, 1), shock_torque(b, s, -0.2f, 0));
}

TEST(SteeringLimits, LockNarrowsWithSpeedAndGrip)
{
    BikeSetup s{};
    s.max_steering_force = 400, s.full_lock_speed = 10, s.restricted_lock_speed = 50, s.restricted_lock = 5 * PI / 180;
    EXPECT_FLOAT_EQ(steering_limits(s, 5, 0, 1, 1).lock, PI / 4);
    EXPECT_FLOAT_EQ(steering_limits(s, 60, 0, 1, 1).lock, 5 * PI / 180);
    // A slippery surface widens the restricted lock, by 8 at most (friction below 0.125 counts as 0.125).
    EXPECT_FLOAT_EQ(steering_limits(s, 60, 0, 0.5f, 1).lock, 10 * PI / 180);
    EXPECT_FLOAT_EQ(steering_limits(s, 60, 0, 0.05f, 1).lock, 40 * PI / 180);
    // Hyperbolic blend in between: at 1/q halfway between 1/10 and 1/50.
    float q = 1 / ((0.1f + 0.02f) / 2);
    EXPECT_NEAR(steering_limits(s, q, 0, 1, 1).lock, (PI / 4 + 5 * PI / 180) / 2, 1e-5f);
}

TEST(SteeringLimits, PastTheLockTheWindowShrinksAndReverses)
{
    BikeSetup s{};
    s.max_steering_force = 400, s.full_lock_speed = 10, s.restricted_lock_speed = 50, s.restricted_lock = 5 * PI / 180;
    float lock = 5 * PI / 180, reverse = 1.125f * lock + 0.015f;
    SteeringLimits at = steering_limits(s, 60, lock, 1, 0);
    EXPECT_FLOAT_EQ(at.lower, -400);
    EXPECT_FLOAT_EQ(at.upper, 400);
    SteeringLimits beyond = steering_limits(s, 60, reverse, 1, 0);
    EXPECT_NEAR(beyond.lower, 100, 1e-3f);   // a quarter, reversed: pushes the bars back
    EXPECT_FLOAT_EQ(beyond.upper, 400);
    SteeringLimits other = steering_limits(s, 60, -reverse, 1, 0);
    EXPECT_NEAR(other.upper, -100, 1e-3f);
    EXPECT_FLOAT_EQ(other.lower, -400);
    // Half a foot above the ground, or barely rolling, the limits stay whole.
    EXPECT_FLOAT_EQ(steering_limits(s, 60, reverse, 1, 0.5f).lower, -400);
    EXPECT_FLOAT_EQ(steering_limits(s, 0.5f, reverse, 1, 0).lower, -400);
}

TEST(SteeringCommand, DirectSteeringOneBypassesTheLeanRateController)
{
    BikeSetup s{};
    s.steering_strength = 75, s.roll_limit_angle = PI / 4;
    SteeringSense rolling{};
    rolling.front_rolling = true;
    rolling.lean = 0.3f, rolling.roll_rate = -0.5f;
    s.direct_steering = 1;
    EXPECT_FLOAT_EQ(rider_steering_command(s, rolling, 0.4f), 30);
    // With 0 only the controller steers: target roll rate (-0.4 * pi/4 - 0.3) * 2.5 = -1.535, the roll
    // rate -0.5 lags it by more than the dead band: full strength counter-steering left (positive).
    s.direct_steering = 0;
    EXPECT_FLOAT_EQ(rider_steering_command(s, rolling, 0.4f), 75);
    // ... inside the dead band nothing.
    rolling.roll_rate = (-0.4f * PI / 4 - 0.3f) * 2.5f + 0.1f;
    EXPECT_NEAR(rider_steering_command(s, rolling, 0.4f), 0, 1e-4f);
    // Half and half blends the two; standing still only the rider's command counts.
    s.direct_steering = 0.5f;
    rolling.roll_rate = -0.5f;
    EXPECT_FLOAT_EQ(rider_steering_command(s, rolling, 0.4f), 0.5f * 75 + 0.5f * 15);
    rolling.front_rolling = false;
    EXPECT_FLOAT_EQ(rider_steering_command(s, rolling, 0.4f), 15);
}

TEST_F(DynamicsTest, LandingDampingIsArmedInTheAirAndDecaysAfterTouchDown)
{
    BikeSetup& s = bike->setup;
    SteeringSense air{};
    air.steer = 0.2f;
    EXPECT_FLOAT_EQ(stability_torque(bike, air), -10);   // bars centred
    EXPECT_FLOAT_EQ(bike->land_damping_gain, 2);
    SteeringSense rolling{};
    rolling.front_rolling = true;
    rolling.roll_rate = 0.1f;
    rolling.speed = 30;
    EXPECT_FLOAT_EQ(stability_torque(bike, rolling), 0.1f * 60 * 2);
    int steps = 1;
    while (bike->land_damping_gain > 1 && steps < 1000) stability_torque(bike, rolling), steps++;
    EXPECT_EQ(steps, int(s.land_damping_falloff * 128));   // 0.25 s
    EXPECT_FLOAT_EQ(stability_torque(bike, rolling), 0.1f * 60);
    s.land_damping_falloff = 0;
    stability_torque(bike, air);
    stability_torque(bike, rolling);
    EXPECT_FLOAT_EQ(bike->land_damping_gain, 1);
}

TEST_F(DynamicsTest, RollLimitAndSlowDampingShapeTheStabilityTorque)
{
    BikeSetup& s = bike->setup;
    bike->land_damping_gain = 1;
    SteeringSense r{};
    r.front_rolling = true;
    r.speed = 30;
    r.lean = -1.0f, r.roll_rate = -0.2f;   // far over to the right and still going
    float beyond = (1.0f - PI / 4) * s.roll_limit_factor + 1;
    EXPECT_NEAR(stability_torque(bike, r), -0.2f * 60 * beyond - 1.0f * 20, 1e-3f);
    r.roll_rate = 0.2f;   // coming back up: plain damping
    EXPECT_NEAR(stability_torque(bike, r), 0.2f * 60 - 20, 1e-3f);
    s.slow_damping_speed = 40, s.slow_damping_factor = 2;
    r.speed = 10, r.lean = 0.1f;
    EXPECT_NEAR(stability_torque(bike, r), (0.2f * 60 + 0.1f * 20) * 1.75f, 1e-3f);
}

TEST(DabAssist, GrowsAsTheBarsTurnPastTheLockTowardsTheLean)
{
    SteeringSense s{};
    s.q = 20, s.lean = 0.3f;
    float lock = 0.5f;   // lo 0.125, hi 0.375 at full speed
    s.drift = -0.1f;
    EXPECT_EQ(dab_assist_value(s, lock), 0);
    s.drift = -0.25f;
    EXPECT_NEAR(dab_assist_value(s, lock), 0.5f, 1e-5f);
    s.drift = 0.25f;   // drifting the other way: nothing
    EXPECT_EQ(dab_assist_value(s, lock), 0);
    s.steer = PI / 12 + PI / 24;   // bars turned 22.5 degrees to the lean side
    EXPECT_NEAR(dab_assist_value(s, lock), 0.5f, 1e-5f);
    s.lean = -0.3f, s.steer = -(PI / 12 + PI / 24), s.drift = 0;
    EXPECT_NEAR(dab_assist_value(s, lock), 0.5f, 1e-5f);
    s.steer = 0;
    EXPECT_EQ(dab_assist_value(s, 0), 0);   // no lock at all: no division by zero
}

TEST_F(DynamicsTest, SteeringTorqueActsAboutTheSteeringAxisWithItsReaction)
{
    const BikeInfo& b = bike->info;
    steering_torque(bike, 10);
    const dReal* tw = dBodyGetTorque(bike->wheels[0].body);
    const dReal* tf = dBodyGetTorque(bike->bodies[BODY_FRAME]);
    float ay = b.steering_head[1] - b.fork_lower[1], az = b.steering_head[2] - b.fork_lower[2];
    float l = std::hypot(ay, az);
    EXPECT_NEAR(tw[0], 0, 1e-9);
    EXPECT_NEAR(tw[1], 10 * ay / l, 1e-4);
    EXPECT_NEAR(tw[2], 10 * az / l, 1e-4);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(tf[k], -tw[k], 1e-9);
}

TEST_F(DynamicsTest, SteeringDampingResistsOnlyTheNonSpinTurning)
{
    dBodySetAngularVel(bike->wheels[0].body, -20, 0, 0);   // spinning only
    steering_damping_step(bike);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(dBodyGetTorque(bike->wheels[0].body)[k], 0, 1e-9);
    dBodySetAngularVel(bike->wheels[0].body, -20, 0.5, 0);
    steering_damping_step(bike);
    EXPECT_NEAR(dBodyGetTorque(bike->wheels[0].body)[1], -0.5 * 45, 1e-6);
    EXPECT_NEAR(dBodyGetTorque(bike->bodies[BODY_FRAME])[1], 0.5 * 45, 1e-6);
}

TEST_F(DynamicsTest, JointReactionCompensationCancelsTheJointsNetForceOnTheFrame)
{
    physics.step.race_step = 10;
    for (dJointFeedback& f : bike->joint_feedback) f = dJointFeedback{};
    bike->joint_feedback[JOINT_FORK].f1[1] = 5;   // an unbalanced 5 lbf up on the steering head
    joint_reaction_compensation(bike);
    const dReal* f = dBodyGetForce(bike->bodies[BODY_FRAME]);
    EXPECT_NEAR(f[1], -5, 1e-9);
    // Its lever arm about the frame's centre gives the torque: r x f with r = head - frame centre.
    const BikeInfo& b = bike->info;
    float rz = b.steering_head[2] - b.frame_centre[2];
    EXPECT_NEAR(dBodyGetTorque(bike->bodies[BODY_FRAME])[0], rz * 5, 1e-4);   // -(r x f).x with (r x f).x = -rz * 5
    // Not in the first two steps, and not while the rider is off the bike.
    dBodySetForce(bike->bodies[BODY_FRAME], 0, 0, 0);
    physics.step.race_step = 1;
    joint_reaction_compensation(bike);
    EXPECT_EQ(dBodyGetForce(bike->bodies[BODY_FRAME])[1], 0);
    physics.step.race_step = 10;
    dJointAttach(bike->joints[JOINT_RIDER_MOUNT], nullptr, nullptr);
    joint_reaction_compensation(bike);
    EXPECT_EQ(dBodyGetForce(bike->bodies[BODY_FRAME])[1], 0);
    bike_mount_rider(bike);
}

TEST_F(DynamicsTest, StepBookkeeping)
{
    Terrain flat;
    flat_terrain(&flat, 0);
    // settled: only after two seconds past the gate drop, for a slow bike, and only from 0.
    physics.step.race_step = 200;
    bike_step(bike, &flat);
    EXPECT_EQ(bike->settled, 0);
    physics.step.race_step = 300;
    bike_step(bike, &flat);
    EXPECT_EQ(bike->settled, 1);
    bike->settled = 2;   // handled by the race rules: the physics leaves it
    bike_step(bike, &flat);
    EXPECT_EQ(bike->settled, 2);
    // no_crash_timer runs towards 0 from either side.
    struct {
        int before, after;
    } timers[] = {{5, 4}, {-5, -4}, {1, 0}, {-1, 0}, {0, 0}};
    for (auto t : timers) {
        bike->no_crash_timer = t.before;
        bike_step(bike, &flat);
        EXPECT_EQ(bike->no_crash_timer, t.after) << t.before;
    }
    // Air time: off the ground and falling stamps the take-off; touching again stamps the landing.
    for (BikeWheel& w : bike->wheels) w.contact_depth = 0;
    dBodySetLinearVel(bike->bodies[BODY_FRAME], 0, -3, 0);
    physics.step.race_step = 400;
    bike_step(bike, &flat);
    EXPECT_EQ(bike->airborne_step, 400);
    physics.step.race_step = 420;
    bike_step(bike, &flat);
    EXPECT_EQ(bike->airborne_step, 400);   // still in the air: the stamp stays
    bike->wheels[1].contact_depth = 0.02f;
    physics.step.race_step = 450;
    bike_step(bike, &flat);
    EXPECT_EQ(bike->landed_step, 450);
    // The rider's velocity goes into its ring slot.
    dBodySetLinearVel(bike->bodies[BODY_RIDER], 1, 2, 3);
    physics.step.race_step = 451;
    bike_step(bike, &flat);
    EXPECT_FLOAT_EQ(bike->velocity_ring[3][2], 3);
}

TEST_F(DynamicsTest, FrozenBikeGetsNoForces)
{
    Terrain flat;
    flat_terrain(&flat, 0);
    bike->activity = 0.25f;
    bike->in.front_brake = 1;
    physics.step.race_step = 500;
    bike_step(bike, &flat);
    EXPECT_EQ(dJointGetHingeParam(bike->joints[JOINT_FRONT_AXLE], dParamFMax), 0);
    EXPECT_EQ(bike->settled, 0);
    for (int k = 0; k < 3; k++) EXPECT_EQ(dBodyGetTorque(bike->bodies[BODY_FRAME])[k], 0);
}

}  // namespace
