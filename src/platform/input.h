// Input of keyboard, mouse, window and controllers: time-stamped events in a queue of 256, the names
// of keys, buttons and axes, aliases, axis handles and the controllers (SDL joysticks, plugged in or
// pulled out while the game runs).
#pragma once

#include <cstdint>

// Event codes.
constexpr int32_t INPUT_KEY_BASE = 0x1000;       // + set-1 scan code (0x100 = extended key)
constexpr int32_t INPUT_MOUSE_LEFT = 0x2000;
constexpr int32_t INPUT_MOUSE_MIDDLE = 0x2001;
constexpr int32_t INPUT_MOUSE_RIGHT = 0x2002;
constexpr int32_t INPUT_CLOSE = 0xDEAD;
constexpr int INPUT_QUEUE_SIZE = 256;

struct InputEvent {
    int32_t code;
    bool pressed;
    uint32_t time_ms;   // platform clock (padl_time_ms)
};

// Queues one event; a full queue drops it. Safe from any thread (event_lock).
void padl_queue_event(int32_t code, bool pressed, uint32_t time_ms);
// The oldest pending event (after processing the window's pending messages and, when nothing is
// waiting, polling the controllers whose buttons are bound). False when there is none.
bool padl_next_event(InputEvent* out);
// As padl_next_event, but only an event whose time stamp is not later than time_ms.
bool padl_next_event_until(uint32_t time_ms, InputEvent* out);
// Reads and drops every pending input event.
void padl_input_discard_events();
// Empties the queue without touching the window (tests).
void padl_input_reset_queue();

// Names. padl_key_code returns -1 for a name that names nothing; padl_key_name returns null for a code
// without a name. Names returned are stored for the program's lifetime.
int32_t padl_key_code(const char* name);
const char* padl_key_name(int32_t code);
// Adds an alias; refused (0) when the alias already has a target.
int padl_alias(const char* alias, const char* target);
// The set-1 scan code of an SDL scan code, or 0 when the key has none.
int padl_scan_code_from_sdl(int sdl_scancode);

// Axes.
struct AxisHandle;
AxisHandle* padl_axis_open(const char* name);
int32_t padl_axis_read(const AxisHandle* h);
void padl_axis_close(AxisHandle* h);
// The names of every absolute controller axis now known, a list ending with null.
const char* const* padl_axis_names();

// Devices: set up when the window opens, closed with it. Controllers come from SDL's joystick API when
// the option "dinput" is on; the cursor device always exists.
void padl_input_devices_open(bool controllers);
void padl_input_devices_close();
// A controller SDL knows as a game controller (the usual console pads) also appears as a device named
// "Gamepad" ("Gamepad#2", ...) with its axes and buttons in SDL's standard order, the same on every
// pad: axes 0 left x, 1 left y, 2 right x, 3 right y (-32767..32767, y down positive), 4 left trigger,
// 5 right trigger (0..32767); buttons 0 A, 1 B, 2 X, 3 Y, 4 back, 5 guide, 6 start, 7 left stick,
// 8 right stick, 9 left shoulder, 10 right shoulder, 11-14 d-pad up, down, left, right.
// Rumbles every open game controller that can: motor strengths 0..1 (low and high frequency) for ms
// milliseconds, replacing any rumble under way. Returns how many took it.
int padl_rumble(float low, float high, int ms);
// Counts the devices made so far: bindings are registered again when it changes (a pad plugged in).
unsigned padl_input_devices_made();
// SDL's joystick added and removed notifications (hot-plug), from the window's event processing.
void padl_input_joystick_added(int device_index);
void padl_input_joystick_removed(int instance_id);
// The cursor position in the window's client area (the cursor device's axes).
void padl_input_set_cursor(int x, int y);
void padl_input_cursor(int* x, int* y);
