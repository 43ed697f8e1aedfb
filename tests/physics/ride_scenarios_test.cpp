// Whole bikes on a flat proving ground, driven by inputs set directly on their control fields and
// stepped with the minimal loop (ground collision, ODE step, contact group emptied, bike_step); the
// recorded time series are checked for physical sense. Set LM_RIDE_CSV_DIR to a folder to keep the
// series as CSV files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "physics/bike_fixture.h"
#include "physics/bike_step.h"
#include "physics/controls.h"
#include "physics/engine.h"
#include "race/race_clock.h"
#include "support/ride_loop.h"

namespace {

const char* const MODELS[] = {"yz125", "kx250f(2018)", "450sxf(2018)"};



struct RideTest : BikeWorldTest {
    Terrain ground;
    Bike* bike = nullptr;
    RideRecord record;
    double time = 0;

    void SetUp() override
    {
        BikeWorldTest::SetUp();
        put_generic_shapes();
        proving_ground(&ground);
        race_state_reset();
    }
    void TearDown() override
    {
        bike_destroy(bike);
        BikeWorldTest::TearDown();
    }
    void make(const char* model)
    {
        bike_destroy(bike);
        record.samples.clear();
        time = 0;
        bike = bike_create(model, 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(bike, nullptr);
        bike_drop(bike, &ground, 256, 400, 0);
        bike->in.clutch = 1;
    }
    // Steps for the given time and records every step; control() may set inputs before each step and
    // returns false to stop early.
    void ride(double seconds, const std::function<bool()>& control = nullptr)
    {
        int steps = int(std::lround(seconds * 128));
        for (int i = 0; i < steps; i++) {
            if (control && !control()) return;
            ride_step(bike, &ground);
            time += SIM_STEP;
            record.add(bike, time);
        }
    }
    RideSample now() const { return ride_sample(bike, time); }
    // A throttle that holds a forward speed.
    void hold_speed(float v) { bike->in.throttle = std::clamp((v - now().forward_speed) * 0.1f, 0.0f, 1.0f); }
    // Full throttle with automatic shifting and the wheelie aid until speed v; the time taken, or -1.
    double accelerate_to(float v, double limit)
    {
        bike->setup.auto_shift = true;
        bike->setup.wheelie_aid = true;
        double t0 = time;
        ride(limit, [&] {
            bike->in.throttle = 1;
            return now().speed < v;
        });
        return now().speed >= v ? time - t0 : -1;
    }
};

TEST_F(RideTest, AtRestStaysUpAndSettlesWithSag)
{
    for (const char* model : MODELS) {
        SCOPED_TRACE(model);
        make(model);
        bike->in = BikeInputs{};   // left alone: inputs as a reset leaves them
        ride(4);
        record.save_if_asked(std::string("rest_") + model);
        // Settled within a second: afterwards no swinging back and forth (a reversal of direction by
        // more than 0.002 of travel) and nothing faster than a slow creep of the rider on his mount.
        const auto& rows = record.samples;
        float prev_fork_step = 0, prev_shock_step = 0;
        int reversals = 0;
        for (size_t i = 0; i < rows.size(); i++) {
            EXPECT_LT(std::fabs(rows[i].lean), 1e-3f);
            if (rows[i].time < 1) continue;   // sinking into the suspension moves the frame a little at first
            EXPECT_LT(rows[i].speed, 0.05f);
            if (i + 16 >= rows.size() || i % 16) continue;
            float fork_step = rows[i + 16].fork - rows[i].fork, shock_step = rows[i + 16].shock - rows[i].shock;
            EXPECT_LT(std::fabs(fork_step), 0.006f) << rows[i].time;
            EXPECT_LT(std::fabs(shock_step), 0.006f) << rows[i].time;
            if (fork_step * prev_fork_step < 0 && std::fabs(fork_step) > 0.002f) reversals++;
            if (shock_step * prev_shock_step < 0 && std::fabs(shock_step) > 0.002f) reversals++;
            prev_fork_step = fork_step, prev_shock_step = shock_step;
        }
        EXPECT_EQ(reversals, 0);
        RideSample s = now();
        EXPECT_GT(s.fork, 0.15f);
        EXPECT_LT(s.fork, 0.45f);
        EXPECT_GT(s.shock, 0.15f);
        EXPECT_LT(s.shock, 0.45f);
        EXPECT_GT(s.front_depth, 0);
        EXPECT_GT(s.rear_depth, 0);
        printf("[ figures  ] %-13s sag: fork %.0f %%, shock %.0f %%\n", model, s.fork * 100, s.shock * 100);
    }
}

TEST_F(RideTest, FullThrottleShiftsThroughTheGearsToTheRevCeiling)
{
    for (const char* model : MODELS) {
        SCOPED_TRACE(model);
        make(model);
        ride(1);
        const BikeInfo& b = bike->info;
        int top_gear = gear_after_shift(b, 5, 0);
        float gear_speed[GEAR_COUNT] = {};
        double t30 = -1, t60 = -1, t60fts = -1;
        int last_gear = 0;
        float max_rpm = 0;
        bike->setup.auto_shift = true;
        bike->setup.wheelie_aid = true;
        double t0 = time;
        ride(25, [&] {
            bike->in.throttle = 1;
            RideSample s = now();
            EXPECT_GE(s.gear, last_gear) << "downshift at full throttle, t " << s.time;
            last_gear = s.gear;
            gear_speed[s.gear] = std::max(gear_speed[s.gear], s.speed);
            max_rpm = std::max(max_rpm, s.rpm);
            if (t30 < 0 && s.speed >= 30 * MPH_TO_FTS) t30 = time - t0;
            if (t60fts < 0 && s.speed >= 60) t60fts = time - t0;
            if (t60 < 0 && s.speed >= 60 * MPH_TO_FTS) t60 = time - t0;
            EXPECT_LT(std::fabs(s.lean), 0.05f);
            EXPECT_LT(s.pitch, 0.6f);   // the wheelie aid keeps the front down
            return true;
        });
        record.save_if_asked(std::string("throttle_") + model);
        RideSample s = now();
        EXPECT_EQ(s.gear, top_gear);
        // The engine stays below the point where the open curve ends (its rev ceiling).
        EXPECT_LE(max_rpm, b.ceiling_rpm + 50);
        EXPECT_GT(max_rpm, b.ceiling_rpm - 500);
        EXPECT_GT(t30, 1.2);
        EXPECT_LT(t30, 4.5);
        // Top speed: what the ceiling gives in top gear with the loaded rolling radius, and plausible.
        float n = b.primary_reduction * b.gear_ratio[top_gear] * bike->setup.final_ratio;
        float geared = b.ceiling_rpm / RPM_PER_RAD_S / n * (b.rear_ring_radius + b.rear_tube_radius);
        EXPECT_LT(s.speed, geared);
        EXPECT_GT(s.speed, 0.9f * geared);
        EXPECT_GT(s.speed, 60 * MPH_TO_FTS);
        EXPECT_LT(s.speed, 110 * MPH_TO_FTS);
        printf("[ figures  ] %-13s 0-30 mph %.2f s, 0-60 ft/s %.2f s, 0-60 mph %.2f s, top %.1f mph; per gear (mph):", model, t30,
               t60fts, t60, s.speed / MPH_TO_FTS);
        for (int g = 0; g <= top_gear; g++) printf(" %.0f", gear_speed[g] / MPH_TO_FTS);
        printf("\n");
    }
}

TEST_F(RideTest, BrakingFromSpeedStopsInAStraightLine)
{
    for (const char* model : MODELS) {
        SCOPED_TRACE(model);
        make(model);
        ride(1);
        ASSERT_GT(accelerate_to(60, 10), 0);
        RideSample start = now();
        double t0 = time;
        bool stopped = false;
        ride(8, [&] {
            bike->in.throttle = 0;
            bike->in.clutch = 0;
            bike->in.front_brake = bike->in.rear_brake = 1;
            RideSample s = now();
            EXPECT_LT(std::fabs(s.lean), 0.02f);
            EXPECT_GT(s.pitch, -0.3f);   // no stoppie over the bars
            stopped = s.speed < 0.25f;
            return !stopped;
        });
        record.save_if_asked(std::string("brake_") + model);
        ASSERT_TRUE(stopped);
        RideSample s = now();
        float distance = std::hypot(s.x - start.x, s.z - start.z);
        // From 60 ft/s (41 mph): between 1.6 g (35 ft) and 0.5 g (112 ft).
        float from60 = distance * 3600 / (start.speed * start.speed);
        EXPECT_GT(from60, 35);
        EXPECT_LT(from60, 112);
        EXPECT_LT(std::fabs(s.x - start.x), 0.5f);
        EXPECT_LT(std::fabs(wrap_angle(s.heading - start.heading)), 0.02f);
        printf("[ figures  ] %-13s braking from %.1f ft/s: %.1f ft in %.2f s (%.2f g)\n", model, start.speed, distance,
               time - t0, start.speed / (time - t0) / 32);
    }
}

// With the stability a player starts with, a held steering input at moderate speed leans the bike
// into a steady turn on the input's side, mirrored for the other side, with lean and radius that
// agree with the turn's lateral acceleration.
TEST_F(RideTest, HeldSteeringLeansIntoASteadyTurn)
{
    for (const char* model : MODELS) {
        SCOPED_TRACE(model);
        float lean_of[2] = {};
        for (int side = 0; side < 2; side++) {
            float input = side == 0 ? 0.3f : -0.3f;
            make(model);
            setup_stability(&bike->setup, 100);
            ride(1);
            ride(4, [&] { hold_speed(30); return true; });
            ride(6, [&] {
                hold_speed(30);
                bike->in.steering = input;
                return true;
            });
            RideSample a = now();
            ride(2, [&] {
                hold_speed(30);
                bike->in.steering = input;
                return true;
            });
            record.save_if_asked(std::string("turn_") + model + (side ? "_left" : "_right"));
            RideSample b = now();
            float yaw_rate = wrap_angle(b.heading - a.heading) / 2;
            float radius = b.speed / std::fabs(yaw_rate);
            EXPECT_NEAR(b.lean, a.lean, 0.01f);
            EXPECT_GT(b.speed, 27);
            // Steering right (positive) leans right (negative) and turns right (heading falls).
            EXPECT_LT(b.lean * input, 0);
            EXPECT_LT(yaw_rate * input, 0);
            float needed = b.speed * b.speed / (32 * radius);
            EXPECT_NEAR(std::tan(std::fabs(b.lean)) / needed, 1, 0.4);
            lean_of[side] = b.lean;
            if (side == 0)
                printf("[ figures  ] %-13s steering 0.3 at %.1f ft/s: lean %.0f deg, radius %.0f ft\n", model, b.speed,
                       std::fabs(b.lean) * 180 / PI, radius);
        }
        EXPECT_NEAR(lean_of[0], -lean_of[1], 0.01f);
    }
}

TEST_F(RideTest, FullLockTurnAtModerateSpeed)
{
    make("kx250f(2018)");
    setup_stability(&bike->setup, 100);
    ride(1);
    ride(4, [&] { hold_speed(30); return true; });
    ride(6, [&] {
        hold_speed(30);
        bike->in.steering = 1;
        return true;
    });
    RideSample a = now();
    ride(2, [&] {
        hold_speed(30);
        bike->in.steering = 1;
        return true;
    });
    RideSample b = now();
    float radius = b.speed / std::fabs(wrap_angle(b.heading - a.heading) / 2);
    // The tyres (friction 1.1) hold about 1 g: not tighter than that, and well below the straight line.
    float lateral = b.speed * b.speed / radius / 32;
    EXPECT_GT(lateral, 0.5f);
    EXPECT_LT(lateral, 1.15f);
    EXPECT_NEAR(b.lean, a.lean, 0.02f);
    printf("[ figures  ] kx250f(2018)  full lock at %.1f ft/s: lean %.0f deg, radius %.0f ft (%.2f g)\n", b.speed,
           std::fabs(b.lean) * 180 / PI, radius, lateral);
}

TEST_F(RideTest, ArcadeSteeringLeansToTheInputsLean)
{
    make("450sxf(2018)");
    bike->setup.arcade = true;
    ride(1);
    for (float input : {0.3f, -0.5f}) {
        ride(4, [&] {
            hold_speed(30);
            bike->in.steering = input;
            return true;
        });
        EXPECT_NEAR(now().lean, -PI / 4 * input, 0.01f) << input;
    }
    record.save_if_asked("arcade");
}

}  // namespace
