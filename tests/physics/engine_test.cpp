#include "physics/engine.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/maths.h"
#include "physics/bike.h"
#include "physics/bike_fixture.h"
#include "physics/world.h"
#include "race/race_clock.h"

namespace {

TEST(TorqueCurve, EndsAndInterpolation)
{
    for (const BikeInfo& b : bike_table) {
        SCOPED_TRACE(b.name);
        EXPECT_FLOAT_EQ(torque_curve(b, 0, 0), 2);   // closed throttle at standstill
        EXPECT_FLOAT_EQ(torque_curve(b, 30000, 1), b.torque_open[TORQUE_POINTS - 1]);
        EXPECT_FLOAT_EQ(torque_curve(b, 24500, 0), b.torque_closed[TORQUE_POINTS - 1]);
        EXPECT_FLOAT_EQ(torque_curve(b, -100, 1), b.torque_open[0]);
    }
    const BikeInfo& b = bike_table[bike_table_index("450sxf(2018)")];
    // 7750 rpm: halfway between 7500 and 8000; half throttle: halfway between the curves.
    float open = (b.torque_open[15] + b.torque_open[16]) / 2, closed = (b.torque_closed[15] + b.torque_closed[16]) / 2;
    EXPECT_NEAR(torque_curve(b, 7750, 1), open, 1e-4f);
    EXPECT_NEAR(torque_curve(b, 7750, 0.5f), (open + closed) / 2, 1e-4f);
    EXPECT_NEAR(torque_curve(b, 7500, 1), 35.75f, 1e-4f);
}

TEST(ClutchEngagement, AutomaticClutchTakesUpBetweenItsRpmAndTwoThousandAbove)
{
    struct Case {
        float rpm, input, torque, expected;
    } cases[] = {
        {4000, 1, 10, 0},      // below the automatic clutch rpm: slipping fully
        {6000, 1, 10, 0.5f},   // halfway up the take-up
        {6000, 0.3f, 10, 0.3f},
        {7000, 1, 10, 1},
        {7000, 0.6f, 10, 0.6f},
        {9000, 0.6f, 10, 0.6f},
        {4000, 0.8f, -10, 0.8f},   // engine braking always gets the lever's engagement
        {9000, 0, 10, 0},          // lever pulled
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(clutch_engagement(c.rpm, 5000, c.input, c.torque), c.expected) << c.rpm << " " << c.input;
}

TEST(Gearbox, ShiftsStayWithinTheGearsThatExist)
{
    const BikeInfo& five = bike_table[bike_table_index("kx250f(2018)")];
    const BikeInfo& six = bike_table[bike_table_index("yz125")];
    ASSERT_LT(five.gear_ratio[5], 0);
    EXPECT_EQ(gear_after_shift(five, 4, 1), 4);   // a five-speed refuses the sixth
    EXPECT_EQ(gear_after_shift(five, 3, 1), 4);
    EXPECT_EQ(gear_after_shift(six, 4, 1), 5);
    EXPECT_EQ(gear_after_shift(six, 5, 1), 5);
    EXPECT_EQ(gear_after_shift(six, 0, -1), 0);
    EXPECT_EQ(gear_after_shift(five, 5, 0), 4);   // a missing gear falls back to the one below
}

TEST(Antilock, ReleasesAboveTwoFeetPerSecondOfSliding)
{
    BikeWheel w{};
    w.contact_depth = 0.05f;
    w.contact_velocity[2] = 3;
    EXPECT_TRUE(antilock_releases(w));
    w.contact_velocity[2] = 2;
    EXPECT_FALSE(antilock_releases(w));
    w.contact_velocity[2] = 3;
    w.contact_depth = 0;   // in the air there is nothing to release
    EXPECT_FALSE(antilock_releases(w));
}

struct EngineTest : BikeWorldTest {
    Bike* bike = nullptr;
    void SetUp() override
    {
        BikeWorldTest::SetUp();
        bike = bike_create("450sxf(2018)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(bike, nullptr);
        physics.step.race_step = 0;
    }
    void TearDown() override
    {
        bike_destroy(bike);
        BikeWorldTest::TearDown();
    }
    float motor_fmax(BikeJoint j) { return float(dJointGetHingeParam(bike->joints[j], dParamFMax)); }
    // Both wheels on the ground; the front one slides at front_slide ft/s.
    void wheels_down(float front_slide, float rear_slide = 0)
    {
        for (BikeWheel& w : bike->wheels) w.contact_depth = 0.05f;
        bike->wheels[0].contact_velocity[2] = front_slide;
        bike->wheels[1].contact_velocity[2] = rear_slide;
    }
};

TEST_F(EngineTest, PulledLeverPassesNoTorqueAndHoldsNoTwist)
{
    bike->engine_speed = 8000 / RPM_PER_RAD_S;
    bike->drive_angle = 0.5f;   // wound up
    bike->in.clutch = 0;
    float transmitted = clutch_step(bike);
    EXPECT_EQ(transmitted, 0);
    EXPECT_EQ(dBodyGetTorque(bike->wheels[1].body)[0], 0);
    EXPECT_NEAR(bike->drive_angle, float(dJointGetHingeAngle(bike->joints[JOINT_REAR_AXLE])), 1e-6f);
    // With the lever out the same twist drives the wheel forwards (negative about its axle) and the
    // frame the other way.
    bike->drive_angle = 0.1f;
    bike->in.clutch = 1;
    transmitted = clutch_step(bike);
    EXPECT_GT(transmitted, 0);
    EXPECT_LT(dBodyGetTorque(bike->wheels[1].body)[0], 0);
    EXPECT_NEAR(dBodyGetTorque(bike->bodies[BODY_FRAME])[0], transmitted, 1e-3);
}

TEST_F(EngineTest, SlippingClutchLimitsTheTwist)
{
    bike->engine_speed = 6000 / RPM_PER_RAD_S;   // engagement 0.5 with the automatic clutch at 5000
    bike->in.clutch = 1;
    bike->drive_angle = 1.0f;
    float transmitted = clutch_step(bike);
    float wheel = float(dJointGetHingeAngle(bike->joints[JOINT_REAR_AXLE]));
    EXPECT_NEAR(bike->drive_angle - wheel, 0.5f * PI / 4, 1e-5f);
    EXPECT_GT(transmitted, 0);
}

// Above the automatic clutch's range the lever alone sets the engagement: pulling it further lets less
// of the same twist through, down to nothing.
TEST_F(EngineTest, MoreLeverPassesLessTorque)
{
    bike->engine_speed = 8000 / RPM_PER_RAD_S;
    float wheel = float(dJointGetHingeAngle(bike->joints[JOINT_REAR_AXLE]));
    float previous = 0;
    for (float engagement : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        bike->drive_angle = wheel + 0.1f;   // within every limit but the fully pulled one
        bike->in.clutch = engagement;
        float transmitted = clutch_step(bike);
        if (engagement == 0) EXPECT_EQ(transmitted, 0);
        else EXPECT_GT(transmitted, previous) << engagement;
        previous = transmitted;
    }
}

TEST_F(EngineTest, FreeRevvingEngineFollowsItsTorqueAndInertia)
{
    bike->in.clutch = 0;
    bike->in.throttle = 1;
    bike->engine_speed = 3000 / RPM_PER_RAD_S;
    float torque = engine_torque(bike);
    EXPECT_NEAR(torque, torque_curve(bike->info, 3000, 1), 1e-4f);
    engine_integrate(bike, 0);
    EXPECT_NEAR(bike->engine_speed, 3000 / RPM_PER_RAD_S + float(SIM_STEP) * torque / bike->info.engine_inertia, 1e-3f);
    EXPECT_GT(bike->drive_angle, -PI);
    EXPECT_LE(bike->drive_angle, PI);
    // The drive angle stays within (-pi, pi] however fast the engine spins.
    bike->engine_speed = 1e6f;
    for (int i = 0; i < 10; i++) engine_integrate(bike, 0);
    EXPECT_GT(bike->drive_angle, -PI);
    EXPECT_LE(bike->drive_angle, PI);
}

TEST_F(EngineTest, WheelieAidCutsDriveWhileTheFrontIsUp)
{
    bike->setup.wheelie_aid = true;
    bike->in.throttle = 1;
    bike->engine_speed = 7500 / RPM_PER_RAD_S;
    bike->wheels[1].contact_depth = 0.05f;
    bike->wheels[0].contact_depth = 0;
    EXPECT_EQ(engine_torque(bike), 0);
    // Nose already coming down: the drive stays.
    dBodySetAngularVel(bike->bodies[BODY_FRAME], -0.1, 0, 0);
    EXPECT_GT(engine_torque(bike), 30);
    dBodySetAngularVel(bike->bodies[BODY_FRAME], 0, 0, 0);
    // Engine braking is never cut.
    bike->in.throttle = 0;
    EXPECT_LT(engine_torque(bike), 0);
    // Both wheels down: no aid.
    bike->in.throttle = 1;
    bike->wheels[0].contact_depth = 0.05f;
    EXPECT_GT(engine_torque(bike), 30);
}

TEST_F(EngineTest, AntilockAndStoppieAidThroughTheAxleMotors)
{
    bike->in.front_brake = bike->in.rear_brake = 1;
    wheels_down(3, 3);
    brakes_step(bike);
    EXPECT_EQ(motor_fmax(JOINT_FRONT_AXLE), 0);   // front antilock (on by default) lets go
    EXPECT_EQ(motor_fmax(JOINT_REAR_AXLE), 250);  // rear antilock off by default
    EXPECT_EQ(dJointGetHingeParam(bike->joints[JOINT_REAR_AXLE], dParamVel), 0);
    wheels_down(2, 3);
    brakes_step(bike);
    EXPECT_EQ(motor_fmax(JOINT_FRONT_AXLE), 250);
    bike->setup.rear_antilock = true;
    brakes_step(bike);
    EXPECT_EQ(motor_fmax(JOINT_REAR_AXLE), 0);
    // Stoppie aid: rear wheel in the air, no front brake.
    wheels_down(0);
    bike->wheels[1].contact_depth = 0;
    brakes_step(bike);
    EXPECT_EQ(motor_fmax(JOINT_FRONT_AXLE), 0);
    bike->setup.stoppie_aid = false;
    brakes_step(bike);
    EXPECT_EQ(motor_fmax(JOINT_FRONT_AXLE), 250);
    bike->in.front_brake = 0.5f;
    brakes_step(bike);
    EXPECT_EQ(motor_fmax(JOINT_FRONT_AXLE), 125);
}

TEST_F(EngineTest, AutomaticShiftingByWheelSpeedEveryThirtyTwoSteps)
{
    bike->setup.auto_shift = true;
    // Loaded rear suspension, rear wheel in the air (nothing to slide), spinning forwards.
    dJointID pivot = bike->joints[JOINT_SWINGARM];
    dBodyID arm = bike->bodies[BODY_SWINGARM];
    dMatrix3 r;
    dRFromAxisAndAngle(r, 1, 0, 0, -0.1);
    dBodySetRotation(arm, r);
    ASSERT_LT(dJointGetHingeAngle(pivot), -0.01);
    float n = overall_ratio(bike);
    auto spin_for_rpm = [&](float rpm) { dBodySetAngularVel(bike->wheels[1].body, -rpm / RPM_PER_RAD_S / n, 0, 0); };
    spin_for_rpm(11000);   // above the 10500 upshift
    physics.step.race_step = 33;
    auto_shift_step(bike);
    EXPECT_EQ(bike->in.gear, 0);
    physics.step.race_step = 64;
    auto_shift_step(bike);
    EXPECT_EQ(bike->in.gear, 1);
    n = overall_ratio(bike);
    spin_for_rpm(8000);   // in between: stays
    auto_shift_step(bike);
    EXPECT_EQ(bike->in.gear, 1);
    spin_for_rpm(5000);
    auto_shift_step(bike);
    EXPECT_EQ(bike->in.gear, 0);
    // A rear tyre sliding on the ground does not shift.
    spin_for_rpm(11000);
    bike->wheels[1].contact_depth = 0.05f;
    bike->wheels[1].contact_velocity[2] = 5;
    auto_shift_step(bike);
    EXPECT_EQ(bike->in.gear, 0);
    // Top gear of a five-speed stays.
    bike->wheels[1].contact_depth = 0;
    bike->in.gear = 4;
    auto_shift_step(bike);
    EXPECT_EQ(bike->in.gear, 4);
}

}  // namespace
