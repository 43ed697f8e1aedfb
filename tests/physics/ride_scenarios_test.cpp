// Whole bikes on a flat proving ground, driven by inputs set directly on their control fields and
// stepped with the minimal loop; the recorded time series are checked for physical sense. Set
// LM_RIDE_CSV_DIR to a folder to keep the series as CSV files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "physics/bike_fixture.h"
#include "physics/bike_step.h"
#include "physics/engine.h"
#include "race/race_clock.h"
#include "support/ride_loop.h"

namespace {

constexpr double MPH = 1.4666667;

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
        race_step = 0;
        gate_drop_step = 0;
    }
    void TearDown() override
    {
        bike_destroy(bike);
        BikeWorldTest::TearDown();
    }
    void make(const char* model)
    {
        bike = bike_create(model, 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(bike, nullptr);
        bike_drop(bike, &ground, 256, 400, 0);
        bike->in.clutch = 1;
    }
    // Steps for the given time, recording every fourth step; control(t) may set inputs each step.
    void ride(double seconds, const std::function<void(double)>& control = nullptr)
    {
        int steps = int(std::lround(seconds * 128));
        for (int i = 0; i < steps; i++) {
            if (control) control(time);
        if (getenv("RIDE_TRACE") && race_step % 16 == 0) { RideSample r = now(); printf("    t %.2f v %.1f lean %.3f steer %.3f head %.3f rpm %.0f g %d thr %.2f\n", time, r.speed, r.lean, r.steer, r.heading, r.rpm, r.gear+1, r.throttle); }
            ride_step(bike, &ground);
            time += SIM_STEP;
            if (race_step % 4 == 0) record.add(bike, time);
        }
    }
    RideSample now() { return ride_sample(bike, time); }
};

TEST_F(RideTest, Explore3)
{
    make("450sxf(2018)");
    bike->setup.arcade = true;
    ride(0.5);
    for (int k = 0; k < 24; k++) {
        ride(0.5, [&](double) {
            RideSample r = now();
            bike->in.throttle = std::clamp((30 - r.forward_speed) * 0.1f, 0.0f, 1.0f);
            bike->in.steering = time > 5 ? (time > 9 ? -0.5f : 0.3f) : 0.0f;
        });
        RideSample r = now();
        printf("t %.1f v %.1f lean %.3f steer %.3f head %.3f\n", time, r.speed, r.lean, r.steer, r.heading);
    }
}

}  // namespace
