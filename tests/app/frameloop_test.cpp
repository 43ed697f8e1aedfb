// The frame loop without a window: time measurement, steps fed by time-stamped events, the view cycle,
// pause and single step.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/cmdline.h"
#include "app/frameloop.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "race/race_fixture.h"
#include "race/world_tick.h"
#include "race/gates.h"

namespace {

struct FrameLoopTest : ::testing::Test {
    StartupOptions saved = startup_options;
    void SetUp() override
    {
        startup_options = StartupOptions{};   // offline, no warp, whatever a parse before left
        padl_input_reset_queue();
        bindings_reset_defaults();
        bindings_register();
        FrameLoopStart start{640, 480, false, false};
        frame_loop = FrameLoop{};
        frame_loop_begin(&start);
    }
    void TearDown() override
    {
        startup_options = saved;
        bindings_release();
        frame_loop = FrameLoop{};
        padl_input_reset_queue();
    }
};

TEST_F(FrameLoopTest, LockFpsAddsExactlyOneFrameOfTime)
{
    startup_options.lock_fps = 30;
    double clock_before = game_clock;
    for (int i = 1; i <= 3; i++) {
        EXPECT_EQ(frame_measure_time(), 1.0 / 30);
        EXPECT_DOUBLE_EQ(frame_loop.accumulated, i / 30.0);
    }
    // The clock may stand anywhere after the tests before: its difference is exact to its own rounding.
    EXPECT_NEAR(game_clock - clock_before, 3 / 30.0, 1e-9);
}

TEST_F(FrameLoopTest, WarpRunsOneHundredStepsPerFrame)
{
    startup_options.warp = true;
    EXPECT_EQ(frame_measure_time(), 100 * SIM_STEP);
    frame_run_steps();
    EXPECT_EQ(frame_loop.steps, 100);
    EXPECT_EQ(frame_measure_time(), 100 * SIM_STEP);
    frame_run_steps();
    EXPECT_EQ(frame_loop.steps, 200);
}

TEST_F(FrameLoopTest, AFrameNeverCountsMoreThanAnEighthOfASecond)
{
    frame_loop.last_frame = padl_time_seconds() - 3.0;   // a frame that took three seconds
    EXPECT_EQ(frame_measure_time(), MAX_FRAME_SECONDS);
    frame_run_steps();
    EXPECT_EQ(frame_loop.steps, 16);
    EXPECT_EQ(frame_loop.frame_time_histogram[7], 1);
}

std::vector<float> throttle_by_step;
void record_throttle() { throttle_by_step.push_back(frame_loop.control_inputs[INPUT_THROTTLE]); }

TEST_F(FrameLoopTest, EventsOfALongFrameGoToTheStepsOfTheirTime)
{
    // A frame of 16 steps that ended now; the throttle went down 62 ms ago and came up 20 ms ago.
    int32_t x = rider_controls[CONTROL_THROTTLE].code;
    ASSERT_EQ(x, padl_key_code("x"));
    double now = padl_time_seconds();
    uint32_t now_ms = uint32_t(std::llround(now * 1000));
    padl_queue_event(x, true, now_ms - 62);
    padl_queue_event(x, false, now_ms - 20);
    frame_loop.last_frame = now;
    frame_loop.accumulated = 16 * SIM_STEP;
    throttle_by_step.clear();
    frame_loop.step_observer = record_throttle;
    frame_run_steps();
    // Step k stands for now - (16 - k) / 128 s: steps 9..13 lie between the press and the release.
    std::vector<float> expected(16, 0.0f);
    for (int k = 9; k <= 13; k++) expected[size_t(k - 1)] = 1.0f;
    EXPECT_EQ(throttle_by_step, expected);
}

TEST_F(FrameLoopTest, TabCyclesRiderChaseCameraAndStaysOnTheTitle)
{
    int seen[4];
    frame_loop.view_mode = VIEW_RIDER;
    for (int& v : seen) {
        frame_dispatch_event(9, true);
        v = frame_loop.view_mode;
    }
    EXPECT_EQ(std::vector<int>(seen, seen + 4), (std::vector<int>{VIEW_CHASE, VIEW_TRACK_CAMERA, VIEW_RIDER, VIEW_CHASE}));
    frame_loop.view_mode = VIEW_TITLE;
    frame_dispatch_event(9, true);
    EXPECT_EQ(frame_loop.view_mode, VIEW_TITLE);
}

TEST_F(FrameLoopTest, CloseRequestAndEscape)
{
    frame_dispatch_event(padl_key_code("esc"), true);
    EXPECT_EQ(frame_loop.menu_state, 0);
    // With the menu open the game keys do nothing; esc closes it again.
    frame_loop.view_mode = VIEW_RIDER;
    frame_dispatch_event(9, true);
    EXPECT_NE(frame_loop.view_mode, VIEW_CHASE);
    frame_dispatch_event(padl_key_code("esc"), true);
    EXPECT_EQ(frame_loop.menu_state, MENU_NONE);
    EXPECT_FALSE(frame_loop.quit_requested);
    frame_dispatch_event(INPUT_CLOSE, true);
    EXPECT_TRUE(frame_loop.quit_requested);
}

TEST(FrameLoopBindings, UnknownKeyNameLeavesTheControlUnbound)
{
    bindings_reset_defaults();
    binding_set_name(&rider_controls[CONTROL_THROTTLE], "no such key");
    bindings_register();
    EXPECT_EQ(rider_controls[CONTROL_THROTTLE].code, -1);
    EXPECT_EQ(rider_controls[CONTROL_THROTTLE].axis, nullptr);
    EXPECT_EQ(rider_controls[CONTROL_FRONT_BRAKE].code, padl_key_code("c"));
    bindings_release();
    bindings_reset_defaults();
}

struct FrameLoopRace : GameRaceTest {
    StartupOptions saved = startup_options;
    void SetUp() override
    {
        GameRaceTest::SetUp();
        startup_options = StartupOptions{};
        padl_input_reset_queue();
        bindings_reset_defaults();
        bindings_register();
        FrameLoopStart start{640, 480, false, false};
        frame_loop = FrameLoop{};
        frame_loop_begin(&start);
    }
    void TearDown() override
    {
        bindings_release();
        frame_loop = FrameLoop{};
        startup_options = saved;
        GameRaceTest::TearDown();
    }
};

TEST_F(FrameLoopRace, PauseThenFiveStepPressesAdvanceFiveSteps)
{
    codes[0] = SLOT_HUMAN;
    ASSERT_EQ(start("testpad"), 1);
    int32_t pause = padl_key_code("pause"), step = padl_key_code(".");
    frame_dispatch_event(pause, true);
    ASSERT_TRUE(frame_loop.paused);
    int before = race.race_step;
    frame_loop.accumulated = 16 * SIM_STEP;   // a paused frame runs its steps without ticking
    frame_run_steps();
    EXPECT_EQ(race.race_step, before);
    for (int i = 0; i < 5; i++) {
        frame_dispatch_event(step, true);
        frame_dispatch_event(step, false);
    }
    EXPECT_EQ(race.race_step, before + 5);
    frame_dispatch_event(pause, true);
    frame_loop.accumulated += 3 * SIM_STEP;
    frame_run_steps();
    EXPECT_EQ(race.race_step, before + 8);
}

}  // namespace

namespace {

TEST_F(FrameLoopRace, NextBikeWhileRidingNeedsTheSpySetting)
{
    codes[0] = SLOT_HUMAN;
    codes[1] = SLOT_ROBOT;
    ASSERT_EQ(start("testpad"), 1);
    watched_rider = 0;
    int32_t next = padl_key_code("]"), previous = padl_key_code("[");
    frame_dispatch_event(next, true);
    EXPECT_EQ(watched_rider, 0);
    frame_loop.spy = true;
    frame_dispatch_event(next, true);
    EXPECT_EQ(watched_rider, 1);
    // Watching a robot needs no spy, and the order has ends.
    frame_loop.spy = false;
    frame_dispatch_event(next, true);
    EXPECT_EQ(watched_rider, 1);
    frame_dispatch_event(previous, true);
    EXPECT_EQ(watched_rider, 0);
}

// Watching, Next and Previous Bike go one place along the race order, not the slots, and stop at its ends.
TEST_F(FrameLoopRace, NextAndPreviousBikeFollowTheRaceOrder)
{
    for (int i = 0; i < 4; i++) codes[i] = SLOT_ROBOT;
    ASSERT_EQ(start("testpad"), 1);
    for (int i = 0; i < 8 * 128; i++) world_tick();   // through the first gates
    ASSERT_EQ(race_order_count(), 4);
    int32_t next = padl_key_code("]"), previous = padl_key_code("[");
    watched_rider = race_order_at(1).rider;
    frame_dispatch_event(next, true);
    EXPECT_EQ(watched_rider, race_order_at(2).rider);
    frame_dispatch_event(next, true);
    frame_dispatch_event(next, true);
    EXPECT_EQ(watched_rider, race_order_at(3).rider) << "the last stays the last";
    for (int i = 0; i < 4; i++) frame_dispatch_event(previous, true);
    EXPECT_EQ(watched_rider, race_order_at(0).rider);
}

}  // namespace

#include "app/frameloop_camera.h"
#include "content/terrain.h"
#include "physics/bike.h"

namespace {

TEST(FrameLoopCamera, GroundAverageWeighsTheRimByDistance)
{
    Terrain t;
    t.points_per_side = 5;
    t.spacing = 1;
    t.heights.assign(25, 0.0f);
    t.heights[2 * 5 + 2] = 10;   // one raised point at (2, 2)
    // r = 0.5: the point itself in full, its four neighbours (1 away) at 0.5, the diagonals at 1.5 - sqrt 2.
    float diagonal = 1.5f - std::sqrt(2.0f);
    EXPECT_NEAR(ground_average_height(&t, 2, 2, 0.5f), 10 / (1 + 4 * 0.5f + 4 * diagonal), 1e-5);
    EXPECT_FLOAT_EQ(ground_average_height(&t, 0, 0, 10), 10.0f / 25);   // every point inside
    EXPECT_FLOAT_EQ(ground_average_height(&t, 4, 4, 0.5f), 0.0f);      // the raise is too far away
}

// A digit key shows its trackside camera and keeps it (the player's section camera no longer cuts in)
// until Tab changes the view; watching a robot, the trackside view stays too.
TEST_F(FrameLoopRace, DigitKeysShowAndKeepTheirTracksideCamera)
{
    codes[0] = SLOT_HUMAN;
    ASSERT_EQ(start("valley"), 1);
    watched_rider = 0;
    int own = section_camera(rider_table[0].bike);
    int digit = own == 2 ? 4 : 3;   // a camera other than the section's own
    frame_dispatch_event('0' + digit, true);
    EXPECT_EQ(frame_loop.view_mode, VIEW_TRACK_CAMERA);
    EXPECT_EQ(frame_loop.selected_camera, digit - 1);
    frame_aim_camera();
    EXPECT_EQ(frame_loop.selected_camera, digit - 1);
    frame_dispatch_event(9, true);   // Tab: the rider view, then round to the trackside view again
    frame_dispatch_event(9, true);
    frame_dispatch_event(9, true);
    ASSERT_EQ(frame_loop.view_mode, VIEW_TRACK_CAMERA);
    frame_aim_camera();
    EXPECT_EQ(frame_loop.selected_camera, own);

    watched_rider = 1;
    codes[0] = SLOT_EMPTY;
    codes[1] = SLOT_ROBOT;
    ASSERT_EQ(start("valley"), 1);
    frame_dispatch_event('2', true);
    frame_loop.accumulated = frame_loop.simulated;
    frame_loop_frame();
    EXPECT_EQ(frame_loop.view_mode, VIEW_TRACK_CAMERA);
    EXPECT_EQ(frame_loop.selected_camera, 1);
}

TEST_F(FrameLoopRace, ChaseCameraSitsBehindTheStandingBike)
{
    codes[0] = SLOT_HUMAN;
    ASSERT_EQ(start("testpad"), 1);
    watched_rider = 0;
    ChaseCamera cam;
    ASSERT_TRUE(chase_camera(&cam));
    const dReal* R = dBodyGetRotation(rider_table[0].bike->bodies[BODY_FRAME]);
    float back[2] = {float(R[2]), float(R[10])};   // the body z axis points backwards
    float dx = cam.position[0] - cam.target[0], dz = cam.position[2] - cam.target[2];
    EXPECT_NEAR(std::hypot(dx, dz), camera_settings.third_person_distance, 1e-3);
    EXPECT_GT((dx * back[0] + dz * back[1]) / std::hypot(back[0], back[1]), 9.9f);
    EXPECT_GE(cam.position[1], cam.target[1] + camera_settings.third_person_height - 1e-4f);
    EXPECT_GE(cam.position[1], ground_average_height(track.terrain, cam.position[0], cam.position[2], 10) + 5 - 1e-4f);
}

}  // namespace

#include <SDL2/SDL.h>

namespace {

// The controls menu's capture: a stick pushed most of the way and held still is bound with a range
// inside its travel; a key pressed and then left alone is bound by name; esc gives up.
TEST(FrameLoopCapture, BindsATravelledAxisOrAQuietKey)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 2, 0);
    ASSERT_GE(index, 0);
    padl_input_devices_open(true);
    SDL_Joystick* j = SDL_JoystickOpen(index);
    bindings_reset_defaults();
    Binding& throttle = rider_controls[CONTROL_THROTTLE];

    // A small wobble on axis 0 is not enough; axis 1 travels to 24576 (0.75) and stays.
    binding_capture_start(&throttle, 100.0);
    SDL_JoystickSetVirtualAxis(j, 0, 8192);
    SDL_JoystickSetVirtualAxis(j, 1, 24576);
    binding_capture_step(100.01);
    binding_capture_step(100.2);
    EXPECT_TRUE(binding_capture_active());   // not still long enough yet
    binding_capture_step(100.3);
    ASSERT_FALSE(binding_capture_active());
    EXPECT_NE(throttle.axis, nullptr);
    EXPECT_EQ(throttle.code, -1);
    EXPECT_EQ(std::string(throttle.name), std::string(padl_axis_names()[1]));
    EXPECT_FLOAT_EQ(throttle.low, 0.75f / 16);
    EXPECT_FLOAT_EQ(throttle.high, 0.75f * 15 / 16);

    SDL_JoystickSetVirtualAxis(j, 1, 24576);
    binding_capture_start(&throttle, 200.0);
    int32_t y = padl_key_code("y");
    binding_capture_key(y, 200.1);
    binding_capture_step(200.3);
    EXPECT_TRUE(binding_capture_active());
    binding_capture_step(200.4);
    ASSERT_FALSE(binding_capture_active());
    EXPECT_EQ(throttle.code, y);
    EXPECT_EQ(throttle.axis, nullptr);
    EXPECT_EQ(padl_key_code(throttle.name), y);

    binding_capture_start(&throttle, 300.0);
    binding_capture_key(padl_key_code("esc"), 300.1);
    EXPECT_FALSE(binding_capture_active());
    EXPECT_EQ(throttle.code, y);

    bindings_release();
    bindings_reset_defaults();
    SDL_JoystickClose(j);
    padl_input_devices_close();
    SDL_JoystickDetachVirtual(index);
    SDL_Quit();
}

}  // namespace
