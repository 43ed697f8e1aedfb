/*
 * Keeps three binding tables: the keyboard rider controls, the game keys and the pad rider
 * controls, each entry mapping a key or axis name onto a control input with a sign and an axis
 * range. Defaults come from the tables below, stored settings overwrite names and ranges in the
 * configuration file's order, and registering turns names into key codes or open axis handles.
 * frame_dispatch_event sets values from key events, and frame_run_steps reads axes and sums sign
 * times value per input. A capture watches every axis and the next key, then binds whichever
 * settles first to one chosen binding.
 */
#include "app/frameloop_bindings.h"

#include "app/settings.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/log.h"
#include "platform/input.h"

// Indexed by RiderControl and GameKey, not by configuration order; rider_controls[0].label stays
// null until the defaults are first applied.
Binding rider_controls[RIDER_CONTROLS];
Binding game_keys[GAME_KEYS];
Binding pad_controls[RIDER_CONTROLS];

namespace {

struct DefaultBinding {
    const char* label;
    const char* key;
    int input;
    int sign;
};

// Pairs of controls share an input with opposite signs, so Left and Right held together add +1 and
// -1 into INPUT_STEER and cancel.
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

// The pads' defaults, by RiderControl: a name and the axis range (the sticks with a tenth of dead zone
// in the middle, the lean a quarter).
struct DefaultPadBinding {
    const char* name;
    float low, high;
};
// With low -0.1 and high -1 the left stick fully left reads -1, giving (-1 + 0.1) / -0.9 = 1, and
// anything between 0 and -0.1 clamps to 0.
const DefaultPadBinding DEFAULT_PAD_CONTROLS[RIDER_CONTROLS] = {
    {"Gamepad axis 0", -0.1f, -1},   // Left: the left stick to the left
    {"Gamepad axis 0", 0.1f, 1},     // Right
    {"Gamepad axis 5", 0.02f, 1},    // Throttle: right trigger
    {"Gamepad axis 4", 0.02f, 1},    // Front Brake: left trigger
    {"Gamepad button 1", 0, 1},      // Rear Brake: B
    {"Gamepad button 10", 0, 1},     // Upshift: right shoulder
    {"Gamepad button 9", 0, 1},      // Downshift: left shoulder
    {"Gamepad button 2", 0, 1},      // Clutch: X
    {"Gamepad button 0", 0, 1},      // Sit/Dab: A
    {"Gamepad button 3", 0, 1},      // Back up: Y
    {"Gamepad axis 3", -0.25f, -1},  // Lean Forward: the right stick pushed up
    {"Gamepad axis 3", 0.25f, 1},    // Lean Backward: pulled down
};

// Input -1 keeps game keys out of the control sums and stops register_one from trying them as
// axes.
const DefaultBinding DEFAULT_GAME_KEYS[GAME_KEYS] = {
    {"Pause", "pause", -1, 0},      {"Step", ".", -1, 0},          {"Rewind", "\\", -1, 0},
    {"Skip", "/", -1, 0},           {"Next Bike", "]", -1, 0},     {"Previous Bike", "[", -1, 0},
    {"Chat", "t", -1, 0},           {"Screenshot", "s", -1, 0},
};

// The configuration file's order of the bindings.
const int CONFIG_CONTROLS[] = {
    CONTROL_THROTTLE, CONTROL_FRONT_BRAKE, CONTROL_REAR_BRAKE, CONTROL_LEFT, CONTROL_RIGHT, CONTROL_CLUTCH,
    CONTROL_UPSHIFT, CONTROL_DOWNSHIFT, CONTROL_DAB, CONTROL_BACK_UP, CONTROL_LEAN_FORWARD, CONTROL_LEAN_BACKWARD,
};
const int CONFIG_GAME_KEYS[] = {
    GAME_KEY_PAUSE, GAME_KEY_STEP, GAME_KEY_REWIND, GAME_KEY_SKIP, GAME_KEY_PREVIOUS_BIKE, GAME_KEY_NEXT_BIKE,
    GAME_KEY_CHAT, GAME_KEY_SCREENSHOT,
};
constexpr int CONFIG_BINDINGS = RIDER_CONTROLS + GAME_KEYS;

// Key defaults span 0..1, so a pressed key's value of 1 passes through unscaled.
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

// Clears axis without closing it, so callers release first or the old handle stays open. Quiet
// hides unknown-name logs, used for pads that may not be plugged in.
void register_one(Binding* b, bool quiet = false)
{
    b->code = -1;
    b->axis = nullptr;
    b->value = 0;
    if (!b->name[0]) return;
    // Only control bindings try an axis first; a name that opens no axis falls back to a key code,
    // which stays -1 when unknown.
    if (b->input >= 0 && (b->axis = padl_axis_open(b->name))) return;
    b->code = padl_key_code(b->name);
    if (b->code < 0 && !quiet) log_printf("Unknown key name '%s' for %s\n", b->name, b->label);
}

void release_one(Binding& b)
{
    padl_axis_close(b.axis);
    b.axis = nullptr;
    b.code = -1;
    b.value = 0;
}

// Label, input and sign come from the keyboard default at the same index, so the pad and keyboard
// drive the same input for each control.
void reset_pad(int control)
{
    Binding& b = pad_controls[control];
    const DefaultPadBinding& d = DEFAULT_PAD_CONTROLS[control];
    b = Binding{};
    b.label = DEFAULT_CONTROLS[control].label;
    binding_set_name(&b, d.name);
    b.code = -1;
    b.input = DEFAULT_CONTROLS[control].input;
    b.sign = DEFAULT_CONTROLS[control].sign;
    b.low = d.low;
    b.high = d.high;
}

}  // namespace

const char* binding_default_key(int i)
{
    if (i < 0 || i >= CONFIG_BINDINGS) return nullptr;
    // The index is a configuration position: 0..RIDER_CONTROLS-1 are rider controls mapped through
    // CONFIG_CONTROLS, the rest game keys.
    return i < RIDER_CONTROLS ? DEFAULT_CONTROLS[CONFIG_CONTROLS[i]].key : DEFAULT_GAME_KEYS[CONFIG_GAME_KEYS[i - RIDER_CONTROLS]].key;
}

void bindings_apply_settings(const BindingSetting* stored, int count)
{
    // Without a prior reset the labels, inputs and signs would be empty, so the stored names alone
    // would drive nothing.
    if (!rider_controls[0].label) bindings_reset_defaults();
    for (int i = 0; i < count && i < CONFIG_BINDINGS; i++) {
        Binding* b = i < RIDER_CONTROLS ? &rider_controls[CONFIG_CONTROLS[i]] : &game_keys[CONFIG_GAME_KEYS[i - RIDER_CONTROLS]];
        const BindingSetting& s = stored[i];
        binding_set_name(b, s.key ? s.key : s.axis);
        // A stored key always gets the 0..1 range; only axes keep the stored range.
        b->low = s.key ? 0 : s.low;
        b->high = s.key ? 1 : s.high;
    }
}

void binding_set_name(Binding* b, const char* name) { snprintf(b->name, sizeof b->name, "%s", name ? name : ""); }

void pad_binding_default(int i, BindingSetting* out)
{
    *out = BindingSetting{};
    if (i < 0 || i >= RIDER_CONTROLS) return;
    // i is a configuration position, translated to a RiderControl before indexing the pad
    // defaults.
    const DefaultPadBinding& d = DEFAULT_PAD_CONTROLS[CONFIG_CONTROLS[i]];
    // The buttons are stored as keys, the axes with their range (the file's two forms).
    if (strstr(d.name, " button ")) out->key = d.name;
    else out->axis = d.name, out->low = d.low, out->high = d.high;
}

void pad_bindings_apply_settings(const BindingSetting* stored, int count)
{
    if (!pad_controls[0].label) bindings_reset_defaults();
    for (int i = 0; i < count && i < RIDER_CONTROLS; i++) {
        Binding* b = &pad_controls[CONFIG_CONTROLS[i]];
        const BindingSetting& s = stored[i];
        binding_set_name(b, s.key ? s.key : s.axis);
        b->low = s.key ? 0 : s.low;
        b->high = s.key ? 1 : s.high;
    }
}

void pad_bindings_register()
{
    // Re-run when a controller appears, so each axis handle is closed before its name is opened
    // again.
    for (Binding& b : pad_controls) {
        release_one(b);
        register_one(&b, true);
    }
}

void bindings_reset_defaults()
{
    bindings_release();
    for (int i = 0; i < RIDER_CONTROLS; i++) reset(&rider_controls[i], DEFAULT_CONTROLS[i]);
    for (int i = 0; i < RIDER_CONTROLS; i++) reset_pad(i);
    for (int i = 0; i < GAME_KEYS; i++) reset(&game_keys[i], DEFAULT_GAME_KEYS[i]);
}

void bindings_register()
{
    if (!rider_controls[0].label) bindings_reset_defaults();
    // Release before registering, since register_one drops handles without closing them.
    bindings_release();
    for (Binding& b : rider_controls) register_one(&b);
    for (Binding& b : game_keys) register_one(&b);
    for (Binding& b : pad_controls) register_one(&b, true);
}

void bindings_release()
{
    for (Binding& b : rider_controls) release_one(b);
    for (Binding& b : game_keys) release_one(b);
    for (Binding& b : pad_controls) release_one(b);
}

namespace {

// start is the axis reading when the capture began, extreme the reading farthest from it so far,
// both scaled to about -1..1.
struct WatchedAxis {
    std::string name;
    AxisHandle* handle;
    float start, extreme;
};

struct Capture {
    Binding* binding = nullptr;
    std::vector<WatchedAxis> axes;
    int32_t key = -1;
    double last_change = 0;
};
Capture capture;

// The handle passed as keep now belongs to the binding and is the only one left open.
void capture_end(AxisHandle* keep)
{
    for (WatchedAxis& a : capture.axes)
        if (a.handle != keep) padl_axis_close(a.handle);
    capture.axes.clear();
    capture.binding = nullptr;
    log_debug(1, "Done watching pots\n");
}

}  // namespace

void binding_capture_start(Binding* b, double now)
{
    // A capture already running is dropped with all its handles closed.
    if (capture.binding) capture_end(nullptr);
    capture.binding = b;
    capture.key = -1;
    capture.last_change = now;
    log_debug(1, "Watching pots\n");
    for (const char* const* n = padl_axis_names(); *n; n++) {
        AxisHandle* h = padl_axis_open(*n);
        log_debug(1, "\t%s %s\n", *n, h ? "Ok" : "Failed");
        if (!h) continue;
        float v = float(padl_axis_read(h)) / 32768.0f;
        capture.axes.push_back({*n, h, v, v});
    }
}

bool binding_capture_active() { return capture.binding != nullptr; }

void binding_capture_key(int32_t code, double now)
{
    if (!capture.binding) return;
    // Esc cancels without changing the binding; a code with no name is ignored.
    if (code == padl_key_code("esc")) {
        capture_end(nullptr);
        return;
    }
    if (!padl_key_name(code)) return;
    capture.key = code;
    capture.last_change = now;
}

void binding_capture_step(double now)
{
    if (!capture.binding) return;
    // Any axis still moving further pushes last_change on, so neither an axis nor a pending key is
    // bound while something moves.
    for (WatchedAxis& a : capture.axes) {
        float v = float(padl_axis_read(a.handle)) / 32768.0f;
        if (std::fabs(v - a.start) > std::fabs(a.extreme - a.start)) {
            a.extreme = v;
            capture.last_change = now;
        } else if (capture.last_change + 0.25 < now && std::fabs(a.extreme - a.start) > 0.5f) {
            Binding* b = capture.binding;
            padl_axis_close(b->axis);
            binding_set_name(b, a.name.c_str());
            b->axis = a.handle;
            b->code = -1;
            // The range trims a sixteenth at each end: start 0 and extreme 0.8 give low 0.05 and
            // high 0.75.
            b->low = a.start + (a.extreme - a.start) / 16;
            b->high = a.start + (a.extreme - a.start) * 15 / 16;
            capture_end(a.handle);
            return;
        }
    }
    // A key is bound only after a quarter second with no later key or axis change, and takes over
    // from any axis the binding held.
    if (capture.key >= 0 && capture.last_change + 0.25 < now) {
        Binding* b = capture.binding;
        padl_axis_close(b->axis);
        b->axis = nullptr;
        binding_set_name(b, padl_key_name(capture.key));
        b->code = capture.key;
        b->value = 0;
        capture_end(nullptr);
    }
}
