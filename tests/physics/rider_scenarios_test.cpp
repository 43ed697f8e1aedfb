// Whole bikes with their riders on the generated proving ground ("testpad" of build/game): riding into
// its crash wall and recovering, the automatic dab holding a stopped bike, leaning along the bike under
// throttle, and the realignment of a fallen bike. Stepped like the world tick (ground and statues, ODE
// step, contact group emptied, bike step); each scenario prints the figures it measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "content/datafile.h"
#include "content/model.h"
#include "content/shape.h"
#include "content/terrain.h"
#include "content/texture.h"
#include "content/track.h"
#include "content/track_objects.h"
#include "physics/bike.h"
#include "physics/bike_collide.h"
#include "physics/bike_step.h"
#include "physics/controls.h"
#include "physics/crash.h"
#include "physics/knockout.h"
#include "physics/physics_step.h"
#include "physics/rider.h"
#include "physics/statue_buckets.h"
#include "physics/world.h"
#include "race/race_clock.h"
#include "race/race_query.h"
#include "support/ride_loop.h"
#include "support/game_world.h"
#include "support/temp_dir.h"

namespace {

constexpr float GROUND = 10;   // height of every riding area of the proving ground


float speed_of(dBodyID body)
{
    return float(length3(dBodyGetLinearVel(body)));
}


struct TestpadRide : GameWorldTest {
    Bike* bike = nullptr;
    double time = 0;

    void SetUp() override
    {
        GameWorldTest::SetUp();
        ASSERT_EQ(track_load("testpad"), 1);
        statue_buckets_rebuild();
        knockout_reset();
        race_state_reset();
    }
    void TearDown() override
    {
        bike_destroy(bike);
        GameWorldTest::TearDown();
    }
    // A kx250f at (x, z) facing heading (0 faces -z, -pi/2 faces +x), settled on its wheels for a second.
    void make(float x, float z, float heading)
    {
        bike_destroy(bike);
        time = 0;
        bike = bike_create("kx250f(2018)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(bike, nullptr);
        bike_drop(bike, track.terrain, x, z, heading);
        setup_stability(&bike->setup, 100);
        bike->in.clutch = 1;
        ride(1);
    }
    // One world tick for the bike: ground and statues, the ODE step, the bike step.
    void step()
    {
        const PhysicsStepCalls calls = {
            this, [](void* self) { bike_track_collide(static_cast<TestpadRide*>(self)->bike, track.terrain); }};
        physics_step(race_step_context(), &bike, 1, track.terrain, &calls);
        race.race_step++;
        time += SIM_STEP;
    }
    // Steps for up to the given time; control() sets inputs before each step and returns false to stop
    // early. True when it stopped early.
    bool ride(double seconds, const std::function<bool()>& control = nullptr)
    {
        int steps = int(std::lround(seconds * 128));
        for (int i = 0; i < steps; i++) {
            if (control && !control()) return true;
            step();
        }
        return false;
    }
    RideSample now() const { return ride_sample(bike, time); }
    void hold_speed(float v)
    {
        bike->setup.auto_shift = true;
        bike->in.throttle = std::clamp((v - now().forward_speed) * 0.2f, 0.0f, 1.0f);
    }
    // The rider's offset from his seat in the frame's axes (x right, y up, z rearwards).
    void rider_offset(float out[3]) const
    {
        const BikeInfo& b = bike->info;
        const dReal* p = dBodyGetPosition(bike->bodies[BODY_RIDER]);
        dVector3 rel;
        dBodyGetPosRelPoint(bike->bodies[BODY_FRAME], p[0], p[1], p[2], rel);
        for (int k = 0; k < 3; k++) out[k] = float(rel[k]) - (b.rider_centre[k] - b.frame_centre[k]);
    }
    float rider_seat_distance() const
    {
        float o[3];
        rider_offset(o);
        return length3(o);
    }
    bool mounted() const
    {
        dJointID mount = bike->joints[JOINT_RIDER_MOUNT];
        return dJointGetBody(mount, 0) == bike->bodies[BODY_RIDER] && dJointGetBody(mount, 1) == bike->bodies[BODY_FRAME];
    }
    // Rides east along the wall lane at the given speed until the rider is thrown or the bike stops at
    // the wall (x 587); the peak crash loads on the way.
    CrashLoads ride_into_wall(float speed)
    {
        make(120, 940, -PI / 2);
        CrashLoads peak{0, 0};
        ride(20, [&] {
            hold_speed(speed);
            CrashLoads l = crash_loads(bike);
            peak.relative_speed = std::max(peak.relative_speed, l.relative_speed);
            peak.felt_acceleration = std::max(peak.felt_acceleration, l.felt_acceleration);
            return !bike_crashed(bike) && !(now().x > 570 && now().speed < 1);
        });
        return peak;
    }
};

// The crash limits (31 ft/s against the bike, 1376 ft/s^2 felt, both times 1.5 on the flat) are not
// reached at 30 mph: the bike stops against the wall within two steps and pitches onto its nose, the
// rider stays mounted. From about 35 mph the rider is thrown; he then comes to rest beside the bike,
// the countdown runs, he is pulled back and re-seated, lifts the bike with a dab, walks it round and
// rides away.
TEST_F(TestpadRide, WallCrashRestRecoveryAndRideOn)
{
    CrashLoads at30 = ride_into_wall(30 * MPH_TO_FTS);
    EXPECT_FALSE(bike_crashed(bike));
    EXPECT_EQ(bike->crash_count, 0);
    EXPECT_GT(now().x, 580);   // it did reach the wall
    EXPECT_LT(at30.relative_speed, CRASH_RELATIVE_SPEED * 1.5f);
    printf("[ figures  ] wall at 30 mph: rider stays on; peak relative speed %.1f ft/s, felt %.0f ft/s^2\n",
           at30.relative_speed, at30.felt_acceleration);

    CrashLoads at40 = ride_into_wall(40 * MPH_TO_FTS);
    ASSERT_TRUE(bike_crashed(bike));
    EXPECT_EQ(bike->crash_count, 1);
    EXPECT_GT(at40.relative_speed, CRASH_RELATIVE_SPEED * 1.5f);
    EXPECT_FALSE(mounted());
    float crash_x = now().x;
    double t_crash = time;

    // Down: the countdown holds in every step in which the rider moves at 2 ft/s or more and runs
    // otherwise; below 512 the pull brings him back to the seat.
    int held = 0, wrong = 0, last = bike->crash_countdown;
    double t_last_held = t_crash;
    float max_seat = 0;
    ride(30, [&] {
        bike->in = BikeInputs{};
        bike->in.clutch = 1;
        int k = bike->crash_countdown;
        if (time > t_crash) {
            bool tumbling = speed_of(bike->bodies[BODY_RIDER]) >= 2;
            wrong += k != (tumbling ? last : last - 1);
            if (tumbling) held++, t_last_held = time;
        }
        max_seat = std::max(max_seat, rider_seat_distance());
        last = k;
        return bike_crashed(bike);
    });
    ASSERT_FALSE(bike_crashed(bike));
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(held, 0);
    double t_seated = time;
    EXPECT_NEAR(t_seated - t_crash, (CRASH_DOWN_STEPS + held) * SIM_STEP, 2 * SIM_STEP);
    EXPECT_TRUE(mounted());
    EXPECT_LT(rider_seat_distance(), 0.2f);
    EXPECT_LT(speed_of(bike->bodies[BODY_FRAME]), 1);
    float lean_down = now().lean;
    EXPECT_GT(std::fabs(lean_down), 1.2f);   // the bike lies on its side by the wall

    // Sit/dab lifts the bike, backing up with the bars turned walks it round, and it rides away.
    bool lifted = ride(6, [&] {
        bike->in.dab = 1;
        return std::fabs(now().lean) > 0.05f;
    });
    EXPECT_TRUE(lifted);
    double t_up = time;
    bike->in.dab = 0;
    float heading0 = now().heading;
    ride(4, [&] {
        bike->in.back_up = 1;
        bike->in.steering = 1;
        return true;
    });
    float turned = std::fabs(wrap_angle(now().heading - heading0));
    EXPECT_GT(turned, 2.5f);
    bike->in.back_up = 0;
    bike->in.steering = 0;
    float x0 = now().x, z0 = now().z, max_lean = 0;
    ride(5, [&] {
        hold_speed(20);
        max_lean = std::max(max_lean, std::fabs(now().lean));
        return true;
    });
    float travelled = std::hypot(now().x - x0, now().z - z0);
    EXPECT_FALSE(bike_crashed(bike));
    EXPECT_EQ(bike->crash_count, 1);
    EXPECT_GT(now().speed, 17);
    EXPECT_GT(travelled, 60);
    EXPECT_LT(max_lean, 0.8f);
    EXPECT_LT(std::fabs(now().lean), 0.2f);
    printf("[ figures  ] wall at 40 mph: peak relative speed %.1f ft/s (limit %.1f), felt %.0f ft/s^2; thrown at x %.1f; "
           "countdown held %d steps while the rider "
           "tumbled (last %.2f s after the crash; up to %.2f ft from the seat); re-seated %.2f s after the crash with the "
           "bike lying at lean %.2f; dab lifted it in %.2f s; backing up turned it %.0f deg in 4 s; rode %.0f ft in 5 s, "
           "%.1f ft/s at the end\n",
           at40.relative_speed, CRASH_RELATIVE_SPEED * 1.5f, at40.felt_acceleration, crash_x, held, t_last_held - t_crash,
           max_seat, t_seated - t_crash, lean_down, t_up - t_seated, turned * 180 / PI, travelled, now().speed);
}

// Braking to a stop with the bars slightly turned: without the aid the bike falls over; with "Dab When
// Stopped" a foot goes down and the bike stands upright without any input.
TEST_F(TestpadRide, AutomaticDabHoldsAStoppedBikeUpright)
{
    for (bool aid : {false, true}) {
        SCOPED_TRACE(aid);
        make(150, 600, -PI / 2);
        bike->setup.auto_dab = aid;
        ride(4, [&] {
            hold_speed(20);
            return true;
        });
        ride(5, [&] {
            bike->in.throttle = 0;
            bike->in.front_brake = bike->in.rear_brake = 0.6f;
            bike->in.steering = 0.05f;
            return now().speed > 0.3f;
        });
        bike->in = BikeInputs{};
        bike->in.clutch = 1;
        float max_lean = 0;
        ride(6, [&] {
            max_lean = std::max(max_lean, std::fabs(now().lean));
            return true;
        });
        if (!aid) {
            EXPECT_GT(std::fabs(now().lean), 1.2f);
            continue;
        }
        EXPECT_LT(max_lean, 0.1f);
        EXPECT_LT(now().speed, 0.1f);
        EXPECT_FALSE(bike_crashed(bike));
        EXPECT_GT(bike->dab_amount, 0.9f);
        float foot = std::min(bike->foot_position[0][1], bike->foot_position[1][1]) - GROUND;
        EXPECT_LT(foot, 0.3f);
        printf("[ figures  ] auto-dab stop: largest lean over 6 s %.3f rad, dab amount %.2f, lowest foot %.2f ft above "
               "the ground, creep %.2f ft/s\n",
               max_lean, bike->dab_amount, foot, now().speed);
    }
}

// Lean Forward (-1) and Lean Backward (+1) move the rider 0.75 ft along the bike; under full throttle in
// first gear the rider leaning back takes weight off the front wheel and lets the nose rise further.
TEST_F(TestpadRide, LeaningMovesTheRiderAndChangesTheWheelieUnderThrottle)
{
    float offset[3], front_load[3], pitch_rise[3];
    const float leans[3] = {-1, 0, 1};
    for (int i = 0; i < 3; i++) {
        make(150, 600, -PI / 2);
        float rest_pitch = now().pitch;
        ride(1, [&] {
            bike->in.lean = leans[i];
            return true;
        });
        float o[3];
        rider_offset(o);
        offset[i] = o[2];
        double load = 0, max_pitch = -1;
        int n = 0;
        ride(1.5, [&] {
            bike->in.lean = leans[i];
            bike->in.throttle = 1;
            const dJointFeedback& f = bike->wheels[0].contact_feedback;
            load += f.f1[1] + f.f2[1];
            n++;
            max_pitch = std::max(max_pitch, double(now().pitch));
            return true;
        });
        front_load[i] = float(load / n);
        pitch_rise[i] = float(max_pitch) - rest_pitch;
        printf("[ figures  ] lean %+.0f: rider %.2f ft along the bike (+ rearwards); full throttle from rest for 1.5 s: "
               "mean front wheel load %.0f lbf, nose up %.3f rad\n",
               leans[i], offset[i], front_load[i], pitch_rise[i]);
    }
    EXPECT_NEAR(offset[0], -0.75f, 0.1f);
    EXPECT_NEAR(offset[1], 0, 0.1f);
    EXPECT_NEAR(offset[2], 0.75f, 0.1f);
    EXPECT_GT(front_load[0], front_load[1] + 5);
    EXPECT_GT(front_load[1], front_load[2] + 5);
    EXPECT_GT(pitch_rise[2], pitch_rise[0]);
}

// A bike fallen at a standstill on the loop, facing north while the next gate lies east: with "Realign
// After Fall" the dab turns it towards the gate as it lifts it; without, it is lifted where it faces.
TEST_F(TestpadRide, RealignAfterFallTurnsTheBikeTowardsTheCourse)
{
    const TimingData& t = track_objects.timing;
    ASSERT_TRUE(t.valid);
    const int progress = 2;   // positions passed; the next gate is the loop's checkpoint 3, east of here
    const float* gate = t.checkpoints[t.first_lap[progress] % LAP_MARKER].position;
    for (bool align : {false, true}) {
        SCOPED_TRACE(align);
        make(500, 417, 0);
        bike->setup.auto_align = align;
        bike->gate_progress = progress;
        ride(3, [&] {   // pushed over to the left
            dBodyAddRelTorque(bike->bodies[BODY_FRAME], 0, 0, now().lean < 0.8f ? 300 : 0);
            return true;
        });
        RideSample fallen = now();
        ASSERT_GT(fallen.lean, 1.1f);
        ride(6, [&] {
            bike->in.dab = 1;
            return true;
        });
        RideSample up = now();
        float to_gate = std::atan2(-(gate[0] - up.x), -(gate[2] - up.z));   // heading that faces the gate
        EXPECT_LT(std::fabs(up.lean), 0.05f);
        EXPECT_FALSE(bike_crashed(bike));
        if (!align) {
            EXPECT_NEAR(up.heading, fallen.heading, 0.1f);
            continue;
        }
        EXPECT_LT(std::fabs(wrap_angle(up.heading - to_gate)), 0.15f);
        printf("[ figures  ] realign: fallen at lean %.2f facing %.0f deg off the gate; lifted upright within 6 s "
               "facing %.1f deg off it\n",
               fallen.lean, std::fabs(wrap_angle(fallen.heading - to_gate)) * 180 / PI, std::fabs(wrap_angle(up.heading - to_gate)) * 180 / PI);
    }
}

}  // namespace
