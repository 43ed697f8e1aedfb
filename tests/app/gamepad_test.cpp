// Game controllers: a pad SDL knows rides the bike out of the box through the "Gamepad" bindings
// (triggers, stick, shoulder buttons), and the bike's landings, crashes, limiter and wheelspin ask it to
// rumble, scaled by the setting. The pad is SDL's virtual joystick, its rumble caught by its callback.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <vector>

#include "app/cmdline.h"
#include "app/frameloop.h"
#include "app/rumble.h"
#include "app/settings.h"
#include "common/maths.h"
#include "physics/bike.h"
#include "platform/input.h"
#include "race/race_fixture.h"

namespace {

struct Rumbled {
    int calls = 0;
    Uint16 low = 0, high = 0;
};
Rumbled rumbled;

// A standard pad on SDL's virtual joystick, seen by the input layer.
struct VirtualPad {
    int index = -1;
    SDL_Joystick* joystick = nullptr;
    VirtualPad()
    {
        rumbled = Rumbled{};
        SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
        padl_input_devices_open(true);
        SDL_VirtualJoystickDesc d;
        SDL_zero(d);
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.name = "Test Pad";
        d.Rumble = [](void*, Uint16 low, Uint16 high) {
            rumbled.calls++;
            rumbled.low = low;
            rumbled.high = high;
            return 0;
        };
        index = SDL_JoystickAttachVirtualEx(&d);
        if (index < 0) return;
        padl_input_joystick_added(index);   // plugged in while the game runs
        joystick = SDL_JoystickOpen(index);
    }
    ~VirtualPad()
    {
        if (joystick) SDL_JoystickClose(joystick);
        padl_input_devices_close();
        if (index >= 0) SDL_JoystickDetachVirtual(index);
        SDL_Quit();
    }
    void axis(SDL_GameControllerAxis a, int v) { SDL_JoystickSetVirtualAxis(joystick, a, Sint16(v)); }
    void button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joystick, b, down ? 1 : 0); }
};

std::vector<float> inputs;
void keep_inputs() { inputs.assign(frame_loop.control_inputs, frame_loop.control_inputs + CONTROL_INPUTS); }

struct GamepadTest : ::testing::Test {
    StartupOptions saved = startup_options;
    void SetUp() override
    {
        startup_options = StartupOptions{};
        padl_input_reset_queue();
        bindings_reset_defaults();
        FrameLoopStart start{640, 480, false, false};
        frame_loop = FrameLoop{};
        frame_loop_begin(&start);
        frame_loop.step_observer = keep_inputs;
    }
    void TearDown() override
    {
        bindings_release();
        bindings_reset_defaults();
        frame_loop = FrameLoop{};
        padl_input_reset_queue();
        startup_options = saved;
    }
    // One step's control inputs.
    std::vector<float> step()
    {
        frame_loop.accumulated = frame_loop.simulated + SIM_STEP / 2;
        frame_run_steps();
        return inputs;
    }
};

TEST_F(GamepadTest, APadRidesOutOfTheBoxAndRumbles)
{
    VirtualPad pad;
    ASSERT_GE(pad.index, 0) << SDL_GetError();
    bindings_register();
    std::vector<float> in = step();   // the pad's bindings take hold (a device was made)
    EXPECT_NE(pad_controls[CONTROL_THROTTLE].axis, nullptr);
    EXPECT_GE(pad_controls[CONTROL_UPSHIFT].code, 0);
    EXPECT_EQ(in[INPUT_THROTTLE], 0);

    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);   // half the travel (a trigger's raw axis spans both sides)
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);         // full left
    pad.button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    in = step();
    EXPECT_NEAR(in[INPUT_THROTTLE], 1, 1e-3);
    EXPECT_NEAR(in[INPUT_FRONT_BRAKE], 0.5, 0.02);
    EXPECT_NEAR(in[INPUT_STEER], 1, 1e-3);    // Left steers positive, as the key does
    EXPECT_FLOAT_EQ(in[INPUT_SHIFT], 1);
    pad.button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 1500);   // inside the dead zone
    in = step();
    EXPECT_FLOAT_EQ(in[INPUT_SHIFT], 0);
    EXPECT_FLOAT_EQ(in[INPUT_STEER], 0);

    EXPECT_EQ(padl_rumble(0.5f, 0.25f, 100), 1);
    EXPECT_EQ(rumbled.calls, 1);
    EXPECT_NEAR(rumbled.low, 32768, 1);
    EXPECT_NEAR(rumbled.high, 16384, 1);
    bindings_release();   // the axis handles go before the pad's device does
}

// The rumble's reasons on a real bike, its state set by hand.
struct RumbleTest : GameRaceTest {};

TEST_F(RumbleTest, LandingsCrashesLimiterAndWheelspin)
{
    codes[0] = SLOT_HUMAN;
    ASSERT_EQ(start("testpad"), 1);
    Bike* b = rider_table[0].bike;
    RumbleState s;
    RumbleRequest r;
    auto ground = [&](bool on) { b->wheels[0].contact_depth = b->wheels[1].contact_depth = on ? 0.1f : 0.0f; };
    ground(true);
    EXPECT_FALSE(rumble_step(&s, b, 1, &r)) << "standing still asks nothing";

    // A jump: half a second in the air falling at 24 ft/s, then the wheels touch.
    ground(false);
    dBodySetLinearVel(b->bodies[BODY_FRAME], 0, -24, -40);
    for (int i = 0; i < 64; i++) EXPECT_FALSE(rumble_step(&s, b, 1, &r));
    ground(true);
    ASSERT_TRUE(rumble_step(&s, b, 0.5f, &r));
    EXPECT_NEAR(r.low, 0.5 * 24 / 30, 1e-3);
    EXPECT_GT(r.ms, 120);
    // A hop of a few steps is no landing.
    ground(false);
    for (int i = 0; i < 4; i++) rumble_step(&s, b, 1, &r);
    ground(true);
    EXPECT_FALSE(rumble_step(&s, b, 1, &r));

    b->crash_count++;
    ASSERT_TRUE(rumble_step(&s, b, 0.8f, &r));
    EXPECT_FLOAT_EQ(r.low, 0.8f);
    EXPECT_FLOAT_EQ(r.high, 0.8f);

    // On the limiter with the throttle open: short pulses of the high motor, 16 a second.
    dBodySetLinearVel(b->bodies[BODY_FRAME], 0, 0, 0);
    b->in.throttle = 1;
    b->engine_speed = b->info.ceiling_rpm / float(RPM_PER_RAD_S);
    int pulses = 0;
    for (int i = 0; i < 64; i++)
        if (rumble_step(&s, b, 1, &r)) {
            pulses++;
            EXPECT_EQ(r.low, 0.0f);
            EXPECT_GT(r.high, 0.0f);
        }
    EXPECT_EQ(pulses, 8);
    EXPECT_FALSE(rumble_step(&s, b, 0, &r)) << "the setting at 0 asks nothing";

    // Wheelspin: the rear tyre sliding at 30 ft/s under throttle.
    b->engine_speed = 0;
    b->wheels[1].contact_velocity[0] = 30;
    for (int i = 0; i < 8; i++) rumble_step(&s, b, 1, &r);
    ASSERT_TRUE(rumble_step(&s, b, 1, &r));
    EXPECT_NEAR(r.low, 0.25 * 30 / 40, 1e-3);
}

}  // namespace
