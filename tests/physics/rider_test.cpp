// The rider's step items on a bike standing on a flat proving ground: crash triggers and their
// tolerance, crash start with the knockout list, the countdown that waits for a sliding rider, the
// automatic dab's brake hold, the dab's push, the crashed feet, and the course point ahead.
#include <gtest/gtest.h>

#include <cmath>

#include "common/line_point.h"
#include "common/maths.h"
#include "content/track_objects.h"
#include "physics/bike_collide.h"
#include "physics/bike_fixture.h"
#include "physics/bike_step.h"
#include "race/course_point.h"
#include "physics/crash.h"
#include "physics/knockout.h"
#include "physics/primitives.h"
#include "physics/rider.h"
#include "physics/rider_feet.h"
#include "race/gate_sequence.h"
#include "race/race_clock.h"
#include "support/ride_loop.h"

namespace {

struct RiderTest : BikeWorldTest {
    Terrain ground;
    Bike* bike = nullptr;

    void SetUp() override
    {
        BikeWorldTest::SetUp();
        put_generic_shapes();
        proving_ground(&ground);
        knockout_reset();
        track_objects_reset();
        race_state_reset();
        physics.step = StepContext{};
        bike = bike_create("kx250f(2018)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(bike, nullptr);
        bike_drop(bike, &ground, 256, 256, 0);
        bike->in.clutch = 1;
        ride(1);
    }
    void TearDown() override
    {
        bike_destroy(bike);
        knockout_reset();
        track_objects_reset();
        BikeWorldTest::TearDown();
    }
    void ride(double seconds)
    {
        for (int i = 0; i < int(seconds * 128); i++) ride_step(bike, &ground);
    }
    // Every body of the bike moves with velocity v (no rotation).
    void move_all(float vx, float vy, float vz)
    {
        for (dBodyID b : bike->bodies) {
            dBodySetLinearVel(b, vx, vy, vz);
            dBodySetAngularVel(b, 0, 0, 0);
        }
    }
    void clear_forces()
    {
        for (dBodyID b : bike->bodies) {
            dBodySetForce(b, 0, 0, 0);
            dBodySetTorque(b, 0, 0, 0);
        }
    }
    bool mounted() const { return dJointGetBody(bike->joints[JOINT_RIDER_MOUNT], 0) == bike->bodies[BODY_RIDER]; }
};

TEST(Knockout, ClampsAndRepeatsTheLastValue)
{
    const int two[] = {100, 200};
    knockout_set(two, 2);
    EXPECT_EQ(knockout[0], 100);
    for (int i = 1; i < KNOCKOUT_ENTRIES; i++) EXPECT_EQ(knockout[i], 200) << i;

    const int wild[] = {-5, 500000, 7};
    knockout_set(wild, 3);
    EXPECT_EQ(knockout[0], 0);
    EXPECT_EQ(knockout[1], KNOCKOUT_MAX_STEPS);
    EXPECT_EQ(knockout[15], 7);

    int many[20];
    for (int i = 0; i < 20; i++) many[i] = i * 10;
    knockout_set(many, 20);   // only the first 16 are taken
    EXPECT_EQ(knockout[15], 150);
    EXPECT_EQ(knockout_steps(20), 150);
    EXPECT_EQ(knockout_steps(3), 30);

    knockout_set(nullptr, 0);
    for (int i = 0; i < KNOCKOUT_ENTRIES; i++) EXPECT_EQ(knockout[i], 0);
    knockout_reset();
}

TEST_F(RiderTest, CrashStartDetachesTheRiderAndUsesTheKnockoutEntryOfItsCount)
{
    int entries[KNOCKOUT_ENTRIES];
    for (int i = 0; i < KNOCKOUT_ENTRIES; i++) entries[i] = 1000 + i;
    knockout_set(entries, KNOCKOUT_ENTRIES);
    dBodySetAngularVel(bike->bodies[BODY_RIDER], 0, 0, 3);   // rolling: the feet fly off sideways
    RiderFeet riding;
    rider_feet(bike, &riding);
    const struct {
        int count, entry;
    } cases[] = {{0, 0}, {3, 3}, {15, 15}, {20, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        bike->crash_countdown = 0;
        bike_mount_rider(bike);
        bike->crash_count = c.count;
        crash_start(bike);
        EXPECT_EQ(bike->crash_countdown, CRASH_DOWN_STEPS + 1000 + c.entry);
        EXPECT_EQ(bike->crash_count, c.count + 1);
        EXPECT_FALSE(mounted());
        EXPECT_EQ(dJointGetBody(bike->joints[JOINT_RIDER_MOUNT], 1), nullptr);
    }
    // The feet leave from the riding pose with the rider's motion there.
    const float* at[2] = {riding.left, riding.right};
    for (int f = 0; f < 2; f++) {
        dVector3 v;
        dBodyGetPointVel(bike->bodies[BODY_RIDER], at[f][0], at[f][1], at[f][2], v);
        for (int k = 0; k < 3; k++) {
            EXPECT_FLOAT_EQ(bike->foot_position[f][k], at[f][k]);
            EXPECT_NEAR(bike->foot_velocity[f][k], v[k], 1e-4);
        }
    }
    EXPECT_GT(std::fabs(bike->foot_velocity[0][0]), 1);

    // A second start while down changes nothing.
    int k = bike->crash_countdown;
    crash_start(bike);
    EXPECT_EQ(bike->crash_countdown, k);
    EXPECT_EQ(bike->crash_count, 21);
}

TEST_F(RiderTest, CrashToleranceTightensJustAfterALongJump)
{
    const struct {
        int airborne, landed, now;
        float f;
    } cases[] = {
        {0, 0, 500, 1.5f},          // never in the air
        {100, 50, 120, 1.5f},       // in the air now
        {100, 188, 188, 1.0f},      // 0.6875 s in the air, just landed
        {100, 188, 204, 1.0f},      // 0.125 s after landing
        {100, 188, 212, 1.25f},     // 0.1875 s after: half way back
        {100, 188, 220, 1.5f},      // a quarter second after
        {100, 164, 164, 1.5f},      // 0.5 s of air time is no long jump
        {100, 180, 180, 1.2381f},   // 0.625 s: part of the reduction
    };
    for (const auto& c : cases) {
        bike->airborne_step = c.airborne;
        bike->landed_step = c.landed;
        physics.step.race_step = c.now;
        EXPECT_NEAR(crash_tolerance(bike), c.f, 2e-3f) << c.airborne << " " << c.landed << " " << c.now;
    }
}

// The rider thrown against the bike (relative speed) or jolted (felt acceleration): the limits, the
// long-jump tolerance, and the two switches that turn the detection off.
TEST_F(RiderTest, CrashTriggersAndWhatSuppressesThem)
{
    physics.step.race_step = 1000;
    const struct {
        const char* what;
        float rider_v, all_v;     // rider's extra forward speed; the whole bike's forward speed
        int landed_ago;           // steps since a 0.7 s jump landed, -1 for none
        int timer;
        bool arcade, crash;
    } cases[] = {
        {"relative 46 ft/s", 46, 0, -1, 0, false, false},
        {"relative 47 ft/s", 47, 0, -1, 0, false, true},
        {"relative 40 just after a long jump", 40, 0, 4, 0, false, true},
        {"relative 40 a second after it", 40, 0, 128, 0, false, false},
        {"jolt 64 ft/s in four steps", 0, 64, -1, 0, false, false},
        {"jolt 65 ft/s in four steps", 0, 65, -1, 0, false, true},
        {"relative 80, timer -1", 80, 0, -1, -1, false, false},
        {"jolt 90, timer -1", 0, 90, -1, -1, false, false},
        {"relative 80, timer +100", 80, 0, -1, 100, false, true},
        {"relative 80, arcade", 80, 0, -1, 0, true, false},
        {"jolt 90, arcade", 0, 90, -1, 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bike->crash_countdown = 0;
        bike_mount_rider(bike);
        memset(bike->velocity_ring, 0, sizeof bike->velocity_ring);
        move_all(0, 0, -c.all_v);
        dBodySetLinearVel(bike->bodies[BODY_RIDER], 0, 0, -c.all_v - c.rider_v);
        bike->airborne_step = c.landed_ago < 0 ? 0 : physics.step.race_step - c.landed_ago - 90;
        bike->landed_step = c.landed_ago < 0 ? 0 : physics.step.race_step - c.landed_ago;
        bike->no_crash_timer = c.timer;
        bike->setup.arcade = c.arcade;
        crash_check(bike);
        EXPECT_EQ(bike_crashed(bike), c.crash);
    }
}

// The ground trigger of the collision stays on in arcade mode: a rider upside down on the ground and
// moving.
TEST_F(RiderTest, ArcadeModeKeepsTheGroundTrigger)
{
    bike->setup.arcade = true;
    dBodyID rider = bike->bodies[BODY_RIDER];
    dMatrix3 r;
    dRFromAxisAndAngle(r, 0, 0, 1, PI);
    dBodySetRotation(rider, r);
    const dReal* p = dBodyGetPosition(rider);
    dBodySetPosition(rider, p[0], 0.5, p[2]);
    dBodySetLinearVel(rider, 6, 0, 0);
    bike_ground_collide(bike, &ground);
    dJointGroupEmpty(physics.contacts);
    EXPECT_TRUE(bike_crashed(bike));
}

// A bike that goes down gently (a slow topple, a slide onto its side) loads the rider too little for
// either test, yet lying over with a wheel on the ground it has crashed: once per fall, in every mode.
TEST_F(RiderTest, ABikeLyingOverIsACrashOncePerFall)
{
    physics.step.race_step = 1000;
    auto lean_to = [&](float degrees) {
        dMatrix3 r;
        dRFromAxisAndAngle(r, 0, 0, 1, degrees_to_radians(degrees));
        dBodySetRotation(bike->bodies[BODY_FRAME], r);
        move_all(0, 0, 0);
        memset(bike->velocity_ring, 0, sizeof bike->velocity_ring);
    };
    auto seated = [&] {
        bike->crash_countdown = 0;
        bike_mount_rider(bike);
    };
    const struct {
        const char* what;
        float lean;
        bool on_ground, arcade;
        int timer;
        bool crash;
    } cases[] = {
        {"leaning 60 degrees", 60, true, false, 0, false},
        {"lying at 78 degrees", 78, true, false, 0, true},
        {"still lying after being re-seated", 78, true, false, 0, false},
        {"half up again", 35, true, false, 0, false},
        {"down again before coming up", 78, true, false, 0, false},
        {"up", 20, true, false, 0, false},
        {"down again after coming up", -80, true, false, 0, true},
        {"up", 0, true, false, 0, false},
        {"rolled over in the air", 80, false, false, 0, false},
        {"lying in arcade mode", 78, true, true, 0, true},
        {"up", 0, true, false, 0, false},
        {"lying under the no-crash timer", 78, true, false, -1, false},
    };
    int count = bike->crash_count;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        seated();
        lean_to(c.lean);
        bike->wheels[0].contact_depth = bike->wheels[1].contact_depth = c.on_ground ? 0.1f : 0;
        bike->setup.arcade = c.arcade;
        bike->no_crash_timer = c.timer;
        crash_check(bike);
        EXPECT_EQ(bike_crashed(bike), c.crash);
        count += c.crash ? 1 : 0;
        EXPECT_EQ(bike->crash_count, count);
    }
}

// However hard the landing, no crash starts while the no-crash timer is negative.
TEST_F(RiderTest, HardLandingCrashesUnlessTheNoCrashTimerIsNegative)
{
    for (int timer : {0, -640}) {
        SCOPED_TRACE(timer);
        bike_drop(bike, &ground, 256, 256, 0);
        bike_translate(bike, 0, 60, 0);
        bike->no_crash_timer = timer;
        bool crashed = false;
        for (int i = 0; i < 3 * 128; i++) {
            ride_step(bike, &ground);
            crashed |= bike_crashed(bike);
        }
        EXPECT_EQ(crashed, timer == 0);
    }
}

// The countdown waits while the rider slides at 2 ft/s or more, however long; once he is slow it runs
// 512 steps, the ropes pull him back and he is re-seated on his mount.
TEST_F(RiderTest, SlidingRiderStaysDownUntilSlow)
{
    crash_start(bike);
    ASSERT_EQ(bike->crash_countdown, CRASH_DOWN_STEPS);
    for (int i = 0; i < 5 * 128; i++) {
        dBodySetLinearVel(bike->bodies[BODY_RIDER], 6, 0, 0);
        ride_step(bike, &ground);
        ASSERT_EQ(bike->crash_countdown, CRASH_DOWN_STEPS) << i;
    }
    int steps = 0;
    while (bike_crashed(bike) && steps < 20 * 128) {
        ride_step(bike, &ground);
        steps++;
    }
    EXPECT_FALSE(bike_crashed(bike));
    EXPECT_GE(steps, CRASH_DOWN_STEPS);
    EXPECT_LT(steps, CRASH_DOWN_STEPS + 3 * 128);
    EXPECT_TRUE(mounted());
    EXPECT_EQ(dJointGetBody(bike->joints[JOINT_RIDER_MOUNT], 1), bike->bodies[BODY_FRAME]);
    // Seated where the frame carries him.
    const BikeInfo& b = bike->info;
    dVector3 seat;
    dBodyGetRelPointPos(bike->bodies[BODY_FRAME], b.rider_centre[0] - b.frame_centre[0], b.rider_centre[1] - b.frame_centre[1],
                        b.rider_centre[2] - b.frame_centre[2], seat);
    const dReal* p = dBodyGetPosition(bike->bodies[BODY_RIDER]);
    EXPECT_LT(distance3(p, static_cast<const dReal*>(seat)), 0.05);
}

// Crashed feet are particles: they fall, stop a quarter foot above the ground, and stay within a leg's
// length of the hips and below them.
TEST_F(RiderTest, CrashedFeetFallAndStayWithinTheLegs)
{
    crash_start(bike);
    bike->foot_velocity[0][1] = 40;    // kicked upwards
    bike->foot_velocity[1][0] = -30;   // and sideways
    const float leg = bike->info.pose[POSE_THIGH] + bike->info.pose[POSE_SHIN];
    for (int i = 0; i < 256; i++) {
        feet_step(bike);
        for (int f = 0; f < 2; f++) {
            const float* hip = &bike->info.pose[f == 0 ? POSE_LEFT_HIP : POSE_RIGHT_HIP];
            dVector3 h;
            dBodyGetRelPointPos(bike->bodies[BODY_RIDER], hip[0], hip[1], hip[2], h);
            float d[3] = {bike->foot_position[f][0] - float(h[0]), bike->foot_position[f][1] - float(h[1]),
                          bike->foot_position[f][2] - float(h[2])};
            ASSERT_LE(length3(d), leg + 1e-3f) << i;
            dVector3 down;   // at least a foot below the hip along the rider's down axis
            dBodyVectorToWorld(bike->bodies[BODY_RIDER], 0, -1, 0, down);
            ASSERT_GE(d[0] * down[0] + d[1] * down[1] + d[2] * down[2], 1 - 1e-3f) << i;
        }
    }
    // A foot that ends up in the ground rests a quarter foot above it: the rider lies on his back with
    // his hips a foot above the ground and his legs along it.
    dBodyID rider = bike->bodies[BODY_RIDER];
    dMatrix3 r;
    dRFromAxisAndAngle(r, 1, 0, 0, PI / 2);
    dBodySetRotation(rider, r);
    dBodySetLinearVel(rider, 0, 0, 0);
    dBodySetAngularVel(rider, 0, 0, 0);
    const float* hip = &bike->info.pose[POSE_LEFT_HIP];
    dVector3 h, down;
    dBodyGetRelPointPos(rider, hip[0], hip[1], hip[2], h);
    const dReal* p = dBodyGetPosition(rider);
    dBodySetPosition(rider, p[0], p[1] - h[1] + 1, p[2]);
    dBodyGetRelPointPos(rider, hip[0], hip[1], hip[2], h);
    dBodyVectorToWorld(rider, 0, -1, 0, down);
    ASSERT_NEAR(down[1], 0, 1e-6);
    for (int k = 0; k < 3; k++) bike->foot_position[0][k] = float(h[k] + down[k] * 2);
    bike->foot_position[0][1] = -0.5f;
    bike->foot_velocity[0][0] = bike->foot_velocity[0][2] = 0;
    bike->foot_velocity[0][1] = -3;
    feet_step(bike);
    EXPECT_FLOAT_EQ(bike->foot_position[0][1], 0.25f);
    EXPECT_NEAR(length3(bike->foot_velocity[0]), 0, 1e-6);
}

TEST_F(RiderTest, DabAmountRisesWhileDabbingOrCrashedAndFalls)
{
    bike->dab_amount = 0;
    for (int i = 0; i < 4; i++) feet_step(bike);
    EXPECT_EQ(bike->dab_amount, 0);
    bike->in.dab = 1;
    for (int i = 0; i < 16; i++) {
        dab_step(bike, &ground);
        feet_step(bike);
    }
    dJointGroupEmpty(physics.contacts);
    EXPECT_NEAR(bike->dab_amount, 16 * 4 * SIM_STEP, 1e-5);   // +8 and -4 per step
    bike->in.dab = 0;
    for (int i = 0; i < 4; i++) {
        dab_step(bike, &ground);
        feet_step(bike);
    }
    EXPECT_NEAR(bike->dab_amount, 12 * 4 * SIM_STEP, 1e-5);
    crash_start(bike);
    dab_step(bike, &ground);
    EXPECT_NEAR(bike->dab_amount, 12 * 4 * SIM_STEP + 8 * SIM_STEP, 1e-5);
}

// At 4 ft/s with the throttle shut and both wheels down the automatic dab brakes both wheels for that
// step only; the rider's own brake inputs are back after the step.
TEST_F(RiderTest, AutomaticDabHoldsASlowBikeForOneStepAtATime)
{
    bike->setup.auto_dab = true;
    const struct {
        const char* what;
        float v, throttle, clutch;
        bool dab, brakes;
    } cases[] = {
        {"4 ft/s, throttle shut", 4, 0, 1, true, true},
        {"4 ft/s, clutch pulled", 4, 0.5f, 0, true, true},
        {"4 ft/s, throttle open", 4, 0.5f, 1, true, false},
        {"10 ft/s, throttle shut", 10, 0, 1, true, false},
        {"10 ft/s, throttle open, upright", 10, 0.5f, 1, false, false},
        {"40 ft/s: above the max dab speed", 40, 0, 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(bike->wheels[0].contact_depth, 0);
        ASSERT_GT(bike->wheels[1].contact_depth, 0);
        move_all(0, 0, -c.v);
        bike->in.throttle = c.throttle;
        bike->in.clutch = c.clutch;
        bike->in.dab = 0;
        bike->in.front_brake = bike->in.rear_brake = 0.25f;
        assist_step(bike, &ground);
        dJointGroupEmpty(physics.contacts);
        EXPECT_FLOAT_EQ(bike->in.dab, c.dab ? 1 - c.v / 30 : 0);
        EXPECT_EQ(bike->in.front_brake, c.brakes ? 1 : 0.25f);
        EXPECT_EQ(bike->in.rear_brake, c.brakes ? 1 : 0.25f);
    }
    // Through a whole step the brake inputs are the rider's again afterwards.
    move_all(0, 0, -4);
    bike->in.throttle = 0;
    bike->in.front_brake = bike->in.rear_brake = 0.25f;
    ride_step(bike, &ground);
    EXPECT_EQ(bike->in.front_brake, 0.25f);
    EXPECT_EQ(bike->in.rear_brake, 0.25f);
    EXPECT_EQ(bike->in.dab, 0);
    EXPECT_GT(bike->dab_amount, 0);
}

TEST_F(RiderTest, BackingUpPutsAFootDownUnlessCrashed)
{
    bike->in.back_up = 1;
    assist_step(bike, &ground);
    EXPECT_EQ(bike->in.dab, 1);
    crash_start(bike);
    bike->in.dab = 0.5f;
    assist_step(bike, &ground);
    EXPECT_EQ(bike->in.dab, 0);
    dJointGroupEmpty(physics.contacts);
}

// The dab pushes a leaning bike back up at the top of the frame: sideways with a little lift while it
// stands, straight up when it lies on its side.
TEST_F(RiderTest, DabPushesTheBikeUpright)
{
    const float axis[3] = {0, 0, 1};
    const struct {
        float lean;
        float side, up;   // expected force along the frame's x axis and world y
    } cases[] = {{0.3f, 400, 50}, {-0.3f, -400, 50}, {1.4f, 0, 400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lean);
        bike_reset(bike);
        bike_rotate(bike, axis, c.lean);   // the top turns to the left for a positive angle
        bike->wheels[0].contact_depth = bike->wheels[1].contact_depth = 0.1f;
        ASSERT_NEAR(lean_angle(bike->bodies[BODY_FRAME]), c.lean, 1e-4);
        clear_forces();
        bike->in.dab = 1;
        dab_step(bike, &ground);
        const dReal* f = dBodyGetForce(bike->bodies[BODY_FRAME]);
        dVector3 x;
        dBodyVectorToWorld(bike->bodies[BODY_FRAME], 1, 0, 0, x);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(f[k], c.side * x[k] + (k == 1 ? c.up : 0), 1e-2) << k;
        // The push acts 4 ft above the frame centre: it rolls the bike back towards upright.
        dVector3 t;
        const dReal* tw = dBodyGetTorque(bike->bodies[BODY_FRAME]);
        dBodyVectorFromWorld(bike->bodies[BODY_FRAME], tw[0], tw[1], tw[2], t);
        EXPECT_LT(t[2] * c.lean, 0);
        EXPECT_GT(bike->dab_amount, 0);
    }
}

// With the front wheel in the air and the rider more than his height and a foot above the ground, the
// dab reaches nothing.
TEST_F(RiderTest, DabInTheAirDoesNothing)
{
    for (float lift : {0.0f, 8.0f}) {
        SCOPED_TRACE(lift);
        bike_reset(bike);
        bike_translate(bike, 256, lift, 256);
        bike->wheels[0].contact_depth = bike->wheels[1].contact_depth = 0;
        move_all(0, 0, -10);
        clear_forces();
        bike->dab_amount = 0;
        bike->in.dab = 1;
        dab_step(bike, &ground);
        const dReal* f = dBodyGetForce(bike->bodies[BODY_FRAME]);
        if (lift == 0) {
            EXPECT_GT(bike->dab_amount, 0);
        } else {
            EXPECT_EQ(bike->dab_amount, 0);
            EXPECT_EQ(f[0], 0);
            EXPECT_EQ(f[1], 0);
            EXPECT_EQ(f[2], 0);
        }
    }
}

TEST(DabLeanThreshold, FromStandstillToTheMaxDabSpeed)
{
    const float roll = PI / 4;
    EXPECT_EQ(dab_lean_threshold(0, 30, roll), 0);
    EXPECT_NEAR(dab_lean_threshold(1, 30, roll), (1 - std::pow(1 - 1.0f / 900, 32.0f)) * roll, 1e-6);
    EXPECT_NEAR(dab_lean_threshold(15, 30, roll), roll, 1e-3);
    EXPECT_NEAR(dab_lean_threshold(22.5f, 30, roll), roll + (2 * PI - roll) * (506.25f - 225) / 675, 1e-4);
    EXPECT_EQ(dab_lean_threshold(30, 30, roll), 2 * PI);
    // A max dab speed at or below 15 ft/s: above it there is nothing to interpolate.
    EXPECT_EQ(dab_lean_threshold(16, 10, roll), 2 * PI);
}

// ---- The course point ahead ----

LinePoint at(float x) { return {x, 0, 0, 10, 0}; }

TEST(CoursePoint, LinePointAhead)
{
    LinePoint a[10], b[6], c[3];
    for (int i = 0; i < 10; i++) a[i] = at(float(i));
    for (int i = 0; i < 6; i++) b[i] = at(100 + float(i));
    for (int i = 0; i < 3; i++) c[i] = at(200 + float(i));
    const struct {
        const char* what;
        LineView lines[3];
        float from;
        bool found;
        float x;
    } cases[] = {
        {"four points past the nearest", {{a, 10}, {b, 6}, {c, 3}}, 2.2f, true, 6},
        {"ties go to the first", {{a, 10}, {b, 6}, {c, 3}}, 2.5f, true, 6},
        {"running past the end: the next line", {{a, 10}, {b, 6}, {c, 3}}, 7, true, 101},
        {"the next line's last point when short", {{a, 10}, {b, 1}, {c, 3}}, 8, true, 100},
        {"the nearest point itself when the next segment has none", {{a, 10}, {nullptr, 0}, {c, 3}}, 7, true, 7},
        {"nearest is the last: search the next segment", {{a, 10}, {b, 6}, {c, 3}}, 50, true, 104},
        {"... and past its end into the one after", {{a, 10}, {b, 6}, {c, 3}}, 103, true, 201},
        {"the next segment's nearest is its last too", {{a, 10}, {b, 6}, {c, 3}}, 150, false, 0},
        {"the next segment has too few points", {{a, 10}, {b, 1}, {c, 3}}, 50, false, 0},
        {"a one-point line", {{a, 1}, {b, 6}, {c, 3}}, 0, false, 0},
        {"no line", {{nullptr, 0}, {b, 6}, {c, 3}}, 0, false, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        float from[3] = {k.from, 0, 0}, out[3] = {-1, -1, -1};
        ASSERT_EQ(line_point_ahead(k.lines, from, out), k.found);
        if (k.found) {
            EXPECT_EQ(out[0], k.x);
        }
    }
}

// A track's timing: checkpoints 0..2; first lap 0*, 1 then laps of 2, 1*, 0 (* not a segment gate).
struct GateTimingTest : ::testing::Test {
    void SetUp() override
    {
        track_objects_reset();
        TimingData& t = track_objects.timing;
        t.checkpoint_count = 3;
        for (int i = 0; i < 3; i++) t.checkpoints[i] = {10, {float(i) * 100, 5, 0}, {1, 0, 0}};
        t.first_lap_count = 2;
        t.first_lap[0] = LAP_MARKER + 0;
        t.first_lap[1] = 1;
        t.normal_lap_count = 3;
        t.normal_lap[0] = 2;
        t.normal_lap[1] = LAP_MARKER + 1;
        t.normal_lap[2] = 0;
        t.valid = true;
    }
    void TearDown() override { track_objects_reset(); }
};

TEST_F(GateTimingTest, SequencePositionsMapToLaps)
{
    const int checkpoint[] = {0, 1, 2, 1, 0, 2, 1, 0};
    for (int g = 0; g < 8; g++) EXPECT_EQ(gate_checkpoint(g), checkpoint[g]) << g;
    EXPECT_EQ(gate_checkpoint(-1), -1);
    // Laps end at positions 1 (the first lap), 4 and 7.
    for (int g = 0; g < 8; g++) EXPECT_EQ(gate_is_lap_end(g), g == 1 || g == 4 || g == 7) << g;
    // Segment gates: positions 1, 2, 4, 5, 7.
    const int segment[] = {0, 0, 1, 2, 2, 3, 4, 4, 5};
    for (int p = 0; p <= 8; p++) EXPECT_EQ(gate_segment(p), segment[p]) << p;
    float c[3];
    ASSERT_TRUE(next_gate_centre(5, c));
    EXPECT_EQ(c[0], 200);
    EXPECT_EQ(c[1], 5);
    track_objects.timing.valid = false;
    EXPECT_FALSE(next_gate_centre(5, c));
    EXPECT_FALSE(gate_is_lap_end(1));
}

// Without a line library a human rider's course point is his next gate.
TEST_F(GateTimingTest, CoursePointFallsBackToTheNextGate)
{
    physics_library_init();
    physics_world_create();
    Bike* bike = bike_create("kx250f(2018)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(bike, nullptr);
    float p[3];
    bike->gate_progress = 2;
    ASSERT_TRUE(course_point_ahead(bike, p));
    EXPECT_EQ(p[0], 200);
    bike->gate_progress = 4;
    ASSERT_TRUE(course_point_ahead(bike, p));
    EXPECT_EQ(p[0], 0);
    bike_destroy(bike);
    physics_world_destroy();
    physics_library_close();
}

}  // namespace
