#include "app/frameloop_bindings.h"

#include <cstdio>

#include "common/log.h"
#include "platform/input.h"

Binding rider_controls[RIDER_CONTROLS];
Binding game_keys[GAME_KEYS];

namespace {

struct DefaultBinding {
    const char* label;
    const char* key;
    int input;
    int sign;
};

const DefaultBinding DEFAULT_CONTROLS[RIDER_CONTROLS] = {
    {"Left", "left", INPUT_STEER, +1},
    {"Right", "right", INPUT_STEER, -1},
    {"Throttle", "x", INPUT_THROTTLE, +1},
    {"Front Brake", "c", INPUT_FRONT_BRAKE, +1},
    {"Rear Brake", "v", INPUT_REAR_BRAKE, +1},
    {"Upshift", "up", INPUT_SHIFT, +1},
    {"Downshift", "down", INPUT_SHIFT, -1},
    {"Clutch", "z", INPUT_CLUTCH, +1},
    {"Sit/Dab", "right ctrl", INPUT_DAB, +1},
    {"Back up", "b", INPUT_BACK_UP, +1},
    {"Lean Forward", "n", INPUT_LEAN, -1},
    {"Lean Backward", "m", INPUT_LEAN, +1},
};

const DefaultBinding DEFAULT_GAME_KEYS[GAME_KEYS] = {
    {"Pause", "pause", -1, 0},      {"Step", ".", -1, 0},          {"Rewind", "\\", -1, 0},
    {"Skip", "/", -1, 0},           {"Next Bike", "]", -1, 0},     {"Previous Bike", "[", -1, 0},
    {"Chat", "t", -1, 0},           {"Screenshot", "s", -1, 0},
};

void reset(Binding* b, const DefaultBinding& d)
{
    *b = Binding{};
    b->label = d.label;
    binding_set_name(b, d.key);
    b->code = -1;
    b->input = d.input;
    b->sign = d.sign;
    b->low = 0;
    b->high = 1;
}

void register_one(Binding* b)
{
    b->code = -1;
    b->axis = nullptr;
    b->value = 0;
    if (!b->name[0]) return;
    if (b->input >= 0 && (b->axis = padl_axis_open(b->name))) return;
    b->code = padl_key_code(b->name);
    if (b->code < 0) log_printf("Unknown key name '%s' for %s\n", b->name, b->label);
}

}  // namespace

void binding_set_name(Binding* b, const char* name) { snprintf(b->name, sizeof b->name, "%s", name ? name : ""); }

void bindings_reset_defaults()
{
    bindings_release();
    for (int i = 0; i < RIDER_CONTROLS; i++) reset(&rider_controls[i], DEFAULT_CONTROLS[i]);
    for (int i = 0; i < GAME_KEYS; i++) reset(&game_keys[i], DEFAULT_GAME_KEYS[i]);
}

void bindings_register()
{
    if (!rider_controls[0].label) bindings_reset_defaults();
    bindings_release();
    for (Binding& b : rider_controls) register_one(&b);
    for (Binding& b : game_keys) register_one(&b);
}

void bindings_release()
{
    auto release = [](Binding& b) {
        padl_axis_close(b.axis);
        b.axis = nullptr;
        b.code = -1;
        b.value = 0;
    };
    for (Binding& b : rider_controls) release(b);
    for (Binding& b : game_keys) release(b);
}
