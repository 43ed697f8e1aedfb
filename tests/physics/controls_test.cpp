/*
 * Tests the setup and controls layer on a yz250f(2017) bike built in the shared world fixture.
 * apply_setup converts setup values to the bike's physical setup and clamps them, and it refuses
 * changes while the bike moves. apply_controls handles shifting, the clutch, sticky dab and the
 * crash lockout. The as-built values must round-trip to the setup bike_create gives, and the
 * stability preset fills the steering values from its columns. Each fixture test clears setup and
 * control state, control options and game_clock after creating the bike, because these persist
 * between calls.
 */
#include "physics/controls.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/frameloop.h"
#include "common/maths.h"
#include "physics/bike_fixture.h"
#include "physics/crash.h"
#include "support/messages.h"

namespace {

// Most adjustments are at 50, which the first test shows leaves a stock damping value unscaled.
// Fields not named here stay zero from the value-initialisation.
SetupValues middle_setup()
{
    SetupValues v{};
    v.leveling = 20, v.roll_damping = 60, v.roll_limit_angle = 45, v.roll_limit_factor = 10;
    v.steering_damping = 45, v.steering_strength = 75, v.max_steering_force = 400, v.direct_steering = 1;
    v.slow_damping_factor = 1, v.land_damping_falloff = 0.25f, v.land_damping_factor = 2;
    v.full_lock_speed = 10, v.restricted_lock_speed = 50, v.restricted_lock = 5;
    v.front_brake = BRAKE_ANTILOCK, v.stop_wheelies = STOP_WHEELIES_FRONT_ONLY, v.auto_align = true;
    v.auto_clutch_rpms = 5000, v.brake_torque = 250, v.rear_brake_torque = 250, v.max_dab_speed = 20;
    v.fork_compression_adjustment = v.fork_rebound_adjustment = 50;
    v.shock_compression_adjustment = v.shock_rebound_adjustment = 50;
    v.fork_slow_compression_adjustment = v.fork_slow_rebound_adjustment = 50;
    v.shock_slow_compression_adjustment = v.shock_slow_rebound_adjustment = 50;
    v.fork_spring_rate_adjustment = v.fork_preload_adjustment = 50;
    v.shock_spring_rate_adjustment = v.shock_preload_adjustment = 50;
    v.rider_yspring = v.rider_zspring = 50, v.rider_ydamping = v.rider_zdamping = 75;
    v.rider_mass_distribution = 1.0f / 3;
    return v;
}

struct ControlsTest : BikeWorldTest {
    Bike* bike = nullptr;
    void SetUp() override
    {
        BikeWorldTest::SetUp();
        bike = bike_create("yz250f(2017)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(bike, nullptr);
        // Clears state carried between calls: the mechanic message depends on a second refused try
        // at a later game_clock, and sticky dab depends on the last press. game_clock starts at a
        // nonzero 100.
        apply_setup_reset();
        controls_reset();
        control_options = ControlOptions{};
        game_clock = 100;
    }
    void TearDown() override
    {
        bike_destroy(bike);
        BikeWorldTest::TearDown();
    }
};

TEST_F(ControlsTest, SetupConversionsAndClamps)
{
    const BikeInfo& b = bike->info;
    // Expected scale of the stock high-speed compression: 0 gives a quarter, 50 gives 1, 100 gives
    // 4, and 150 is clamped to the 100 result.
    struct Case { float v; float times; } cases[] = {{0, 0.25f}, {50, 1}, {100, 4}, {150, 4}};
    for (const Case& c : cases) {
        SetupValues v = middle_setup();
        v.shock_compression_adjustment = c.v;
        ASSERT_EQ(apply_setup(bike, v), 1);
        EXPECT_FLOAT_EQ(bike->setup.shock_compression, c.times * b.shock_hs_compression) << c.v;
    }
    SetupValues v = middle_setup();
    v.max_dab_speed = 3;   // 4.4 ft/s is raised to the least
    v.front_sprocket_adjustment = -2;
    v.fork_slow_rebound_adjustment = 100;
    v.fork_oil_level_adjustment = 100;
    v.rider_mass_distribution = 0.2f;
    v.stop_wheelies = STOP_WHEELIES_NO;
    ASSERT_EQ(apply_setup(bike, v), 1);
    EXPECT_FLOAT_EQ(bike->setup.max_dab_speed, 7);
    // A front sprocket adjustment of -2 takes two teeth off the countershaft. With 13 and 48
    // teeth, for example, the ratio is 48 / 11 ≈ 4.36.
    EXPECT_FLOAT_EQ(bike->setup.final_ratio, std::floor(b.rear_sprocket_teeth) / (std::floor(b.countershaft_teeth) - 2));
    // A slow rebound adjustment of 100 lands exactly on the stock low-speed value.
    EXPECT_FLOAT_EQ(bike->setup.fork_slow_rebound, b.fork_ls_rebound);
    // An oil level of 100 selects the high-oil air gap.
    EXPECT_FLOAT_EQ(bike->setup.fork_air_gap, b.fork_air_gap_high_oil);
    // The 45 from middle_setup is converted from degrees to radians.
    EXPECT_FLOAT_EQ(bike->setup.roll_limit_angle, float(M_PI / 4));
    // STOP_WHEELIES_NO clears both aids.
    EXPECT_FALSE(bike->setup.wheelie_aid);
    EXPECT_FALSE(bike->setup.stoppie_aid);
    // The rider's share is kept within 0.33..0.5 and the rest rides on the frame.
    EXPECT_FLOAT_EQ(bike->setup.rider_mass_distribution, 0.33f);
    dMass frame, rider;
    dBodyGetMass(bike->bodies[BODY_FRAME], &frame);
    dBodyGetMass(bike->bodies[BODY_RIDER], &rider);
    // 0.2 is raised to 0.33. The rider body then holds 0.33 of rider_mass, and the
    // frame-plus-rider total is unchanged, so the remainder has moved onto the frame.
    EXPECT_NEAR(rider.mass, 0.33 * b.rider_mass, 1e-4);
    EXPECT_NEAR(frame.mass + rider.mass, b.frame_mass + b.rider_mass, 1e-4);

    // Too few teeth: never fewer than 3.
    bike->info.countershaft_teeth = 4;
    // 4 - 2 = 2 teeth is below the floor of 3, so the ratio divides by 3.
    ASSERT_EQ(apply_setup(bike, v), 1);
    EXPECT_FLOAT_EQ(bike->setup.final_ratio, std::floor(b.rear_sprocket_teeth) / 3);
}

TEST_F(ControlsTest, MovingBikeRefusesSetupAndTheMechanicComplainsOnTheSecondTry)
{
    SetupValues v = middle_setup();
    v.leveling = 99;
    // 0.2 counts as moving. The first refusal is silent. The second, 5 clock units later, posts
    // the mechanic message, and leveling stays at 20, not the refused 99.
    dBodySetLinearVel(bike->bodies[BODY_FRAME], 0.2, 0, 0);
    MessageCapture m;
    EXPECT_EQ(apply_setup(bike, v), 0);
    EXPECT_TRUE(m.lines().empty());
    game_clock += 5;
    EXPECT_EQ(apply_setup(bike, v), 0);
    EXPECT_TRUE(m.saw("Settings not applied.  Mechanic can't keep up error."));
    EXPECT_FLOAT_EQ(bike->setup.leveling, 20);
}

TEST_F(ControlsTest, ShiftingOncePerPressAndNoMissingGear)
{
    Controls c{};
    c.shift = 1;
    // Holding shift over 50 calls counts as one press, so the gear ends at 1.
    for (int i = 0; i < 50; i++) apply_controls(bike, c);
    EXPECT_EQ(bike->in.gear, 1);
    c.shift = 0;
    apply_controls(bike, c);
    // Eight more presses exceed the gears available. The gear stops at 5 when the sixth ratio
    // exists and at 4 when it is -1.
    for (int press = 0; press < 8; press++) {
        c.shift = 1;
        apply_controls(bike, c);
        c.shift = 0;
        apply_controls(bike, c);
    }
    int top = bike->info.gear_ratio[5] > 0 ? 5 : 4;
    EXPECT_EQ(bike->in.gear, top);
    // A five-speed box refuses a sixth gear.
    bike->info.gear_ratio[5] = -1;
    // Marks the row five-speed mid-test: from gear 4, a press is refused.
    bike->in.gear = 4;
    c.shift = 1;
    apply_controls(bike, c);
    EXPECT_EQ(bike->in.gear, 4);
}

TEST_F(ControlsTest, ClutchDabAndCrash)
{
    Controls c{};
    c.clutch_lever = 1;
    apply_controls(bike, c);
    EXPECT_FLOAT_EQ(bike->in.clutch, 0);   // pulled: disengaged at once
    c.clutch_lever = 0;
    // Counts calls until the clutch reaches 1. The cap of 100 ends the loop if it never does.
    int steps = 0;
    while (bike->in.clutch < 1 && steps < 100) apply_controls(bike, c), steps++;
    EXPECT_EQ(steps, 32);                  // let out over a quarter second

    // With sticky_dab, the dab input toggles on each new press instead of following the button.
    control_options.sticky_dab = true;
    c.dab = 1;
    apply_controls(bike, c);
    EXPECT_FLOAT_EQ(bike->in.dab, 1);
    apply_controls(bike, c);               // held: still on
    EXPECT_FLOAT_EQ(bike->in.dab, 1);
    c.dab = 0;
    apply_controls(bike, c);
    EXPECT_FLOAT_EQ(bike->in.dab, 1);      // released: the toggle stays
    c.dab = 1;
    apply_controls(bike, c);
    EXPECT_FLOAT_EQ(bike->in.dab, 0);      // pressed again: off

    // During a crash, throttle is forced to 0 and shifts are ignored, but steering still passes
    // through.
    crash_start(bike);
    c.throttle = 1;
    c.shift = 1;
    c.steering = 0.5f;
    int gear = bike->in.gear;
    apply_controls(bike, c);
    EXPECT_FLOAT_EQ(bike->in.throttle, 0);
    EXPECT_EQ(bike->in.gear, gear);
    EXPECT_FLOAT_EQ(bike->in.steering, 0.5f);
}

}  // namespace

namespace {

// The stored values of a fresh bike convert back to the setup bike_create gives it.
TEST_F(ControlsTest, AsBuiltValuesReproduceTheBuiltSetup)
{
    // Keeps the built setup and frame mass, then applies the as-built values. Every converted
    // value must match, and the frame mass must not move, so the mass distribution round-trips
    // too.
    BikeSetup built = bike->setup;
    dMass before;
    dBodyGetMass(bike->bodies[BODY_FRAME], &before);
    ASSERT_EQ(apply_setup(bike, setup_values_as_built()), 1);
    const BikeSetup& s = bike->setup;
    const float pairs[][2] = {
        {s.leveling, built.leveling}, {s.roll_limit_angle, built.roll_limit_angle},
        {s.restricted_lock, built.restricted_lock}, {s.max_dab_speed, built.max_dab_speed},
        {s.final_ratio, built.final_ratio}, {s.fork_compression, built.fork_compression},
        {s.fork_slow_compression, built.fork_slow_compression}, {s.fork_spring_rate, built.fork_spring_rate},
        {s.fork_air_gap, built.fork_air_gap}, {s.shock_compression, built.shock_compression},
        {s.shock_rebound, built.shock_rebound}, {s.shock_slow_rebound, built.shock_slow_rebound},
        {s.shock_preload, built.shock_preload}, {s.rider_ydamping, built.rider_ydamping},
        {s.rider_mass_distribution, built.rider_mass_distribution},
    };
    // Relative tolerance: 1e-4 near zero, and about 0.01 for a value near 99.
    for (const auto& p : pairs) EXPECT_NEAR(p[0], p[1], 1e-4f * (1 + std::fabs(p[1])));
    EXPECT_EQ(s.front_antilock, built.front_antilock);
    EXPECT_EQ(s.stoppie_aid, built.stoppie_aid);
    EXPECT_EQ(s.wheelie_aid, built.wheelie_aid);
    dMass after;
    dBodyGetMass(bike->bodies[BODY_FRAME], &after);
    EXPECT_NEAR(after.mass, before.mass, 1e-3);
}

}  // namespace

namespace {

// The stability preset interpolates its columns and takes the whole-number part of out-of-range or
// fractional stabilities.
TEST(StabilityPreset, InterpolatesItsColumnsByWholeStability)
{
    struct Case {
        float stability;
        float roll_damping, roll_limit_angle, roll_limit_factor, direct_steering, slow_damping_factor, restricted_lock;
    } cases[] = {
        {100, 80, 45, 32, 0.125f, 2, 1},
        {250, 80, 45, 32, 0.125f, 2, 1},     // beyond 100: the last column
        {50, 65, 45, 21, 1, 1.75f, 7.5f},    // halfway between the 40 and 60 columns
        {50.9f, 65, 45, 21, 1, 1.75f, 7.5f}, // truncated first
        {10, 45, 67.5f, 2.5f, 1, 1, 30},
        {0, 40, 90, 0, 1, 1, 45},
        {-30, 40, 90, 0, 1, 1, 45},
    };
    // Starts each case from the as-built values so the fields the preset leaves alone can be
    // compared against them.
    for (const Case& c : cases) {
        SetupValues v = setup_values_as_built();
        stability_preset(c.stability, &v);
        SCOPED_TRACE(c.stability);
        EXPECT_FLOAT_EQ(v.roll_damping, c.roll_damping);
        EXPECT_FLOAT_EQ(v.roll_limit_angle, c.roll_limit_angle);
        EXPECT_FLOAT_EQ(v.roll_limit_factor, c.roll_limit_factor);
        EXPECT_FLOAT_EQ(v.direct_steering, c.direct_steering);
        EXPECT_FLOAT_EQ(v.slow_damping_factor, c.slow_damping_factor);
        EXPECT_FLOAT_EQ(v.restricted_lock, c.restricted_lock);
        EXPECT_FLOAT_EQ(v.slow_damping_speed, 40);   // the as-built 0 is replaced
        EXPECT_FLOAT_EQ(v.leveling, 20);
        EXPECT_FLOAT_EQ(v.max_dab_speed, setup_values_as_built().max_dab_speed);   // not a stability value
    }
}

// Into a bike's setup the preset goes converted (degrees to radians) and leaves the other values alone.
TEST_F(ControlsTest, StabilityIntoTheSetupConvertsOnlyTheAdvancedValues)
{
    BikeSetup before = bike->setup;
    // Writes straight into a BikeSetup, so angles arrive in radians: a 1 degree restricted lock at
    // 100 becomes pi / 180. before is a copy of the setup, so the untouched fields can be
    // compared.
    setup_stability(&bike->setup, 100);
    const BikeSetup& s = bike->setup;
    EXPECT_FLOAT_EQ(s.roll_damping, 80);
    EXPECT_FLOAT_EQ(s.direct_steering, 0.125f);
    EXPECT_FLOAT_EQ(s.slow_damping_speed, 40);
    EXPECT_FLOAT_EQ(s.roll_limit_angle, PI / 4);
    EXPECT_FLOAT_EQ(s.restricted_lock, PI / 180);
    EXPECT_EQ(s.max_dab_speed, before.max_dab_speed);
    EXPECT_EQ(s.fork_spring_rate, before.fork_spring_rate);
    EXPECT_EQ(s.auto_shift, before.auto_shift);
    // s refers to bike->setup, so after this call it shows the values for stability 0.
    setup_stability(&bike->setup, 0);
    EXPECT_FLOAT_EQ(s.roll_limit_angle, PI / 2);
    EXPECT_FLOAT_EQ(s.restricted_lock, PI / 4);   // 45 degrees
}

}  // namespace
