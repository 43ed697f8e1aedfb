// The player's bindings: the twelve rider controls, each a key or an analog axis contributing to one of
// the nine control inputs with a sign, and the eight rebindable game keys. This is the one place that
// holds the binding records and their defaults; the configuration file stores them on top.
#pragma once

#include <cstdint>

struct AxisHandle;
struct BindingSetting;

// The nine control inputs the loop rebuilds before every step.
enum ControlInput {
    INPUT_STEER = 0, INPUT_THROTTLE, INPUT_FRONT_BRAKE, INPUT_REAR_BRAKE, INPUT_SHIFT, INPUT_CLUTCH,
    INPUT_DAB, INPUT_BACK_UP, INPUT_LEAN, CONTROL_INPUTS
};

enum RiderControl {
    CONTROL_LEFT, CONTROL_RIGHT, CONTROL_THROTTLE, CONTROL_FRONT_BRAKE, CONTROL_REAR_BRAKE, CONTROL_UPSHIFT,
    CONTROL_DOWNSHIFT, CONTROL_CLUTCH, CONTROL_DAB, CONTROL_BACK_UP, CONTROL_LEAN_FORWARD, CONTROL_LEAN_BACKWARD,
    RIDER_CONTROLS
};

enum GameKey {
    GAME_KEY_PAUSE, GAME_KEY_STEP, GAME_KEY_REWIND, GAME_KEY_SKIP, GAME_KEY_NEXT_BIKE, GAME_KEY_PREVIOUS_BIKE,
    GAME_KEY_CHAT, GAME_KEY_SCREENSHOT, GAME_KEYS
};

constexpr int BINDING_NAME_SIZE = 128;

struct Binding {
    const char* label;               // the menu's label, e.g. "Front Brake"
    char name[BINDING_NAME_SIZE];    // the key or axis name
    int32_t code;                    // event code of the key; -1 when none
    AxisHandle* axis;                // open axis handle, or null
    float low, high;                 // an axis's range: (position / 32768 - low) / (high - low)
    int input;                       // ControlInput of a rider control; -1 for a game key
    int sign;                        // +1 or -1
    float value;                     // the control's current value 0..1
};

extern Binding rider_controls[RIDER_CONTROLS];
extern Binding game_keys[GAME_KEYS];
// A second binding of each rider control for a game controller ("Gamepad" axes and buttons, in SDL's
// standard layout), added to the first: triggers for throttle and front brake, the left stick steers,
// the right stick leans, shoulder buttons shift, A dab, B rear brake, X clutch, Y back up. A pad that
// is not there leaves them unbound without a word.
extern Binding pad_controls[RIDER_CONTROLS];

// Every binding back to its default key and not yet registered.
void bindings_reset_defaults();
// Turns every binding's name into a key code or an axis handle. A name that names nothing is logged
// ("Unknown key name '%s' for %s") and leaves that binding unbound.
void bindings_register();
// Closes the axis handles and forgets the codes.
void bindings_release();
// The configuration's bindings (BindingSetting, in the file's order: the twelve rider controls from
// Throttle, then the eight game keys) give each binding its key or axis name and range; register
// again to use them. binding_default_key is the default key of the file's i-th binding.
void bindings_apply_settings(const BindingSetting* stored, int count);
const char* binding_default_key(int i);
// The same for the pad bindings (the twelve rider controls in the file's order); the default of the
// i-th as a stored setting.
void pad_bindings_apply_settings(const BindingSetting* stored, int count);
void pad_binding_default(int i, BindingSetting* out);
// Registers the pad bindings again (a pad was plugged in).
void pad_bindings_register();
// Sets a binding's name (the configuration and the controls menu); register again to use it.
void binding_set_name(Binding* b, const char* name);

// Capturing a binding for the controls menu: every controller axis is watched from the start; an axis
// that travels more than half of one side and then stays still for a quarter second is bound with a
// range 1/16 and 15/16 along its travel; otherwise a key pressed (and then a quarter second of quiet)
// is bound. Times are game_clock seconds.
void binding_capture_start(Binding* b, double now);
bool binding_capture_active();
// A key pressed while capturing (the frame loop's dispatch): esc cancels, any key with a name is taken.
void binding_capture_key(int32_t code, double now);
// The per-step part: the axes are read and the capture may end with a binding.
void binding_capture_step(double now);
