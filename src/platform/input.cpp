/*
 * Turns keyboard, cursor and controller input into one stream of timestamped press and release
 * codes, and maps names to codes and back. Events enter a fixed ring under a mutex through
 * padl_queue_event and leave through padl_next_event, which pumps the window and, when the ring is
 * empty, polls controller buttons. A code is a special code, a keyboard scan code offset by
 * INPUT_KEY_BASE, or a device number shifted left 16 plus a button. Controller buttons are polled
 * only once padl_key_code has resolved one of that device's button names, and axes are read
 * through handles from padl_axis_open.
 */
#include "platform/input.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/log.h"
#include "platform/clock.h"
#include "platform/window.h"

namespace {

// ---- the event queue ----

constexpr uint32_t RELEASE_BIT = 0x80000000u;

// The release flag rides in the top bit, so one word carries both: a release of code 0x10003 is
// stored as 0x80010003.
struct StoredEvent {
    uint32_t code;   // bit 31: a release
    uint32_t time_ms;
};

std::mutex event_lock;
StoredEvent queue[INPUT_QUEUE_SIZE];
// A ring: queue_oldest indexes the oldest event and new ones go queue_count places after it,
// modulo INPUT_QUEUE_SIZE.
int queue_oldest = 0, queue_count = 0;

// Takes the oldest event, if any and (with a limit) not stamped after the limit.
bool take_event(bool limited, uint32_t limit, InputEvent* out)
{
    std::lock_guard<std::mutex> hold(event_lock);
    if (queue_count == 0) return false;
    // With limit 5 and a stamp of 0xFFFFFFF0, taken just before the counter wrapped, the
    // difference is 21 and the event is taken; a stamp of 10 gives -5 and it stays queued.
    const StoredEvent& e = queue[queue_oldest];
    // Wrap-safe: the stamp is at or before the limit when their difference is not negative.
    if (limited && int32_t(limit - e.time_ms) < 0) return false;
    out->code = int32_t(e.code & ~RELEASE_BIT);
    out->pressed = (e.code & RELEASE_BIT) == 0;
    out->time_ms = e.time_ms;
    queue_oldest = (queue_oldest + 1) % INPUT_QUEUE_SIZE;
    queue_count--;
    return true;
}

// ---- key names ----

// SDL scan code to set-1 scan code (extended keys + 0x100).
struct ScanPair {
    SDL_Scancode sdl;
    int set1;
};
// Searched linearly: padl_scan_code_from_sdl looks up by SDL code, and build_system_names walks it
// to name the set-1 codes.
const ScanPair SCAN_PAIRS[] = {
    {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F}, {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_R, 0x13}, {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17}, {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, 0x1D}, {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21}, {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25}, {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28}, {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B}, {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F}, {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_F1, 0x3B}, {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D}, {SDL_SCANCODE_F4, 0x3E}, {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43}, {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_PAUSE, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46}, {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49}, {SDL_SCANCODE_KP_MINUS, 0x4A}, {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C}, {SDL_SCANCODE_KP_6, 0x4D}, {SDL_SCANCODE_KP_PLUS, 0x4E}, {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53}, {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58}, {SDL_SCANCODE_KP_ENTER, 0x11C}, {SDL_SCANCODE_RCTRL, 0x11D},
    {SDL_SCANCODE_KP_DIVIDE, 0x135}, {SDL_SCANCODE_PRINTSCREEN, 0x137}, {SDL_SCANCODE_RALT, 0x138},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x145}, {SDL_SCANCODE_HOME, 0x147}, {SDL_SCANCODE_UP, 0x148},
    {SDL_SCANCODE_PAGEUP, 0x149}, {SDL_SCANCODE_LEFT, 0x14B}, {SDL_SCANCODE_RIGHT, 0x14D},
    {SDL_SCANCODE_END, 0x14F}, {SDL_SCANCODE_DOWN, 0x150}, {SDL_SCANCODE_PAGEDOWN, 0x151},
    {SDL_SCANCODE_INSERT, 0x152}, {SDL_SCANCODE_DELETE, 0x153}, {SDL_SCANCODE_LGUI, 0x15B},
    {SDL_SCANCODE_RGUI, 0x15C}, {SDL_SCANCODE_APPLICATION, 0x15D},
};

// The built-in names, in their order (the first entry of a code is its name).
struct KeyName {
    int code;
    const char* name;
};
// padl_key_code searches these only after SDL's own names, so a built-in name matches only where
// SDL gives no equal name, and padl_key_name uses one only where SDL has none. The extra " " entry
// lets a lone space name the space key.
const KeyName BUILTIN_NAMES[] = {
    {0x001, "Esc"}, {0x00B, "0"}, {0x002, "1"}, {0x003, "2"}, {0x004, "3"}, {0x005, "4"}, {0x006, "5"},
    {0x007, "6"}, {0x008, "7"}, {0x009, "8"}, {0x00A, "9"}, {0x01E, "A"}, {0x030, "B"}, {0x02E, "C"},
    {0x020, "D"}, {0x012, "E"}, {0x021, "F"}, {0x022, "G"}, {0x023, "H"}, {0x017, "I"}, {0x024, "J"},
    {0x025, "K"}, {0x026, "L"}, {0x031, "M"}, {0x032, "N"}, {0x018, "O"}, {0x019, "P"}, {0x010, "Q"},
    {0x013, "R"}, {0x01F, "S"}, {0x014, "T"}, {0x016, "U"}, {0x02F, "V"}, {0x011, "W"}, {0x02D, "X"},
    {0x015, "Y"}, {0x02C, "Z"}, {0x00C, "-"}, {0x00D, "="}, {0x01A, "["}, {0x01B, "]"}, {0x027, ";"},
    {0x028, "'"}, {0x029, "`"}, {0x02B, "\\"}, {0x033, ","}, {0x034, "."}, {0x035, "/"},
    {0x00E, "Backspace"}, {0x00F, "Tab"}, {0x01C, "Enter"}, {0x01D, "Left Ctrl"}, {0x02A, "Left Shift"},
    {0x036, "Right Shift"}, {0x039, "Space"}, {0x039, " "}, {0x03A, "Caps Lock"}, {0x11D, "Right Ctrl"},
    {0x152, "Insert"}, {0x153, "Delete"}, {0x147, "Home"}, {0x14F, "End"}, {0x149, "Page Up"},
    {0x151, "Page Down"}, {0x148, "Up"}, {0x150, "Down"}, {0x14B, "Left"}, {0x14D, "Right"},
    {0x03B, "F1"}, {0x03C, "F2"}, {0x03D, "F3"}, {0x03E, "F4"}, {0x03F, "F5"}, {0x040, "F6"},
    {0x041, "F7"}, {0x042, "F8"}, {0x043, "F9"}, {0x044, "F10"}, {0x057, "F11"}, {0x058, "F12"},
    {0x045, "Pause"}, {0x145, "Num Lock"}, {0x135, "Keypad /"}, {0x037, "Keypad *"}, {0x04A, "Keypad -"},
    {0x047, "Keypad 7"}, {0x048, "Keypad 8"}, {0x049, "Keypad 9"}, {0x04E, "Keypad +"}, {0x04B, "Keypad 4"},
    {0x04C, "Keypad 5"}, {0x04D, "Keypad 6"}, {0x04F, "Keypad 1"}, {0x050, "Keypad 2"}, {0x051, "Keypad 3"},
    {0x11C, "Keypad Enter"}, {0x052, "Keypad 0"}, {0x053, "Keypad ."},
};

// Parallel to SPECIAL_CODES by index; both name lookups walk exactly these four entries.
const char* const SPECIAL_NAMES[] = {"Close", "Mouse Left", "Mouse Middle", "Mouse Right"};
const int32_t SPECIAL_CODES[] = {INPUT_CLOSE, INPUT_MOUSE_LEFT, INPUT_MOUSE_MIDDLE, INPUT_MOUSE_RIGHT};

// The system's name of every scan code 0..511 (SDL's names, empty when it has none), built on first use.
bool system_names_built = false;
// Indexed by set-1 code with extended keys from 0x100; the first SDL name found for a code is the
// one kept.
std::string system_names[0x200];

void build_system_names()
{
    if (system_names_built) return;
    system_names_built = true;
    for (const ScanPair& p : SCAN_PAIRS) {
        const char* n = SDL_GetScancodeName(p.sdl);
        if (n && *n && system_names[p.set1].empty()) system_names[p.set1] = n;
    }
}

// Characters compared without case; blanks and '_' count as one space; both must end together.
bool loose_equal(const char* a, const char* b)
{
    // "left_shift" equals "Left Shift", but "Left  Shift" with two spaces does not, since each
    // blank folds to its own space and the lengths must match.
    auto fold = [](unsigned char c) { return (c == '_' || isspace(c)) ? ' ' : tolower(c); };
    for (; *a && *b; a++, b++)
        if (fold(static_cast<unsigned char>(*a)) != fold(static_cast<unsigned char>(*b))) return false;
    return *a == 0 && *b == 0;
}

// ---- aliases ----

std::vector<std::pair<std::string, std::string>> aliases;

// One level only: an alias whose target is itself an alias is not followed. With no alias it
// returns the very pointer it was given, which padl_input_devices_open tests for.
const char* resolve_alias(const char* name)
{
    for (const auto& a : aliases)
        if (a.first == name) return a.second.c_str();
    return name;
}

// ---- devices ----

struct InputDevice {
    std::string name;         // unique: the SDL name without spaces and dots, "#n" added for twins
    std::string system_name;  // SDL's name: a controller plugged in again is matched by it
    // Button n of the device has code base_code + n.
    int32_t base_code = 0;    // device number << 16
    // Raised by padl_axis_open, lowered by padl_axis_close, zeroed when the devices close.
    int axis_users = 0;
    // Set when padl_key_code resolves one of its buttons; only such devices are polled and get
    // release events when pulled out.
    bool buttons_active = false;
    int buttons = 0, axes = 0;
    // Marks the device padl_input_devices_open makes for the mouse cursor: two axes read from
    // cursor_x and cursor_y, no buttons, no SDL handle.
    bool cursor = false;
    SDL_Joystick* joystick = nullptr;   // null while pulled out: its axes read 0
    SDL_GameController* pad = nullptr;  // a "Gamepad" device: the controller (it owns joystick)
    // Matched by removal events; -1 while pulled out.
    int instance_id = -1;
    // Last polled state, one byte per button, so poll_device queues only changes.
    std::vector<uint8_t> button_state;
};

std::vector<InputDevice*> devices;   // newest first
std::vector<std::string> axis_name_store;
// Null-terminated pointers into axis_name_store for padl_axis_names; it starts as just the
// terminator, so the list is empty before any device exists, and it is remade whenever the store
// changes because the pointers go with it.
std::vector<const char*> axis_name_list{nullptr};
bool controllers_on = false;
int cursor_x = 0, cursor_y = 0;
// Counts devices created by attach_device; reattached controllers and the cursor don't add to it.
unsigned devices_made = 0;

// Hashes the name: even-indexed and odd-indexed signed chars are summed apart and combined modulo
// 32768. For "cursor": even 99+114+111 = 324, odd 117+115+114 = 346, 324 + 256 × 346 = 88900, and
// 88900 mod 32768 = 23364. The same name gets the same number whenever no other device already
// holds it.
int device_number(const std::string& name)
{
    long even = 0, odd = 0;
    for (size_t i = 0; i < name.size(); i++) (i % 2 ? odd : even) += static_cast<signed char>(name[i]);
    long n = ((even + 256 * odd) % 32768 + 32768) % 32768;
    // Linear probe past 0 and numbers in use, so device codes never clash and never fall below
    // 0x10000; the largest, 32767 << 16, is 0x7FFF0000.
    for (int tries = 0; tries < 65535; tries++) {
        bool used = n == 0;
        for (const InputDevice* d : devices) used = used || d->base_code == int32_t(n << 16);
        if (!used) break;
        n = (n + 1) % 32768;
    }
    return int(n);
}

InputDevice* device_by_name(const char* name)
{
    for (InputDevice* d : devices)
        if (d->name == name) return d;
    return nullptr;
}

// Oldest device first, since devices is newest first, and the cursor is left out; each name takes
// the spaced form padl_axis_open accepts, such as "Gamepad axis 2", with the device name cut at
// 200 characters.
void rebuild_axis_names()
{
    axis_name_store.clear();
    for (auto it = devices.rbegin(); it != devices.rend(); ++it) {
        if ((*it)->cursor) continue;
        for (int i = 0; i < (*it)->axes; i++) {
            char buf[256];
            snprintf(buf, sizeof buf, "%.200s axis %d", (*it)->name.c_str(), i);
            axis_name_store.push_back(buf);
        }
    }
    axis_name_list.clear();
    for (const std::string& s : axis_name_store) axis_name_list.push_back(s.c_str());
    axis_name_list.push_back(nullptr);
}

// Queues an event for every button whose state differs from the previous poll (current time).
void poll_device(InputDevice* d)
{
    // A pulled-out device has nothing to read; its held buttons were released when it went.
    if (!d->joystick) return;
    // Refreshes SDL's joystick state so the reads below see current values.
    SDL_JoystickUpdate();
    uint32_t now = padl_time_ms();
    // Only buttons 0..255 are polled, the range padl_key_code accepts; events carry the poll time,
    // not the moment of the press.
    for (int b = 0; b < d->buttons && b < 256; b++) {
        uint8_t s = (d->pad ? SDL_GameControllerGetButton(d->pad, SDL_GameControllerButton(b))
                            : SDL_JoystickGetButton(d->joystick, b)) ? 1 : 0;
        if (s == d->button_state[size_t(b)]) continue;
        d->button_state[size_t(b)] = s;
        padl_queue_event(d->base_code + b, s != 0, now);
    }
}

// Runs only for devices with a resolved button name, so unbound controllers cost nothing per call.
void poll_active_devices()
{
    for (InputDevice* d : devices)
        if (d->buttons_active) poll_device(d);
}

// "Dev.key[3]" or "Dev button 3": the device (exact name) and the number; false when it matches none.
bool parse_device_part(const char* name, const char* dotted, const char* spaced, InputDevice** dev, int* n)
{
    // The width 63 keeps the name within the 64-byte buffer, and device names hold no spaces or
    // dots, so both forms read them: "Joystick1.key[0]" and "Joystick1 button 0" both give
    // Joystick1 and 0. *n means something only when true is returned.
    char device[64];
    if (sscanf(name, dotted, device, n) != 2 && sscanf(name, spaced, device, n) != 2) return false;
    *dev = device_by_name(device);
    return *dev != nullptr;
}

}  // namespace

// Made with new by padl_axis_open and owned by the caller until padl_axis_close deletes it; device
// is checked against the live list before each use, so a handle can outlive its device and then
// reads 0.
struct AxisHandle {
    InputDevice* device;
    int index;
};

// ---- the queue ----

void padl_queue_event(int32_t code, bool pressed, uint32_t time_ms)
{
    // When the ring is full the new event is dropped and the older ones are kept.
    std::lock_guard<std::mutex> hold(event_lock);
    if (queue_count == INPUT_QUEUE_SIZE) return;
    queue[(queue_oldest + queue_count) % INPUT_QUEUE_SIZE] = {uint32_t(code) | (pressed ? 0 : RELEASE_BIT), time_ms};
    queue_count++;
}

bool padl_next_event(InputEvent* out)
{
    // Pumps the window first so its events are queued; controllers are polled only when the ring
    // is empty, and at most one event comes back per call.
    padl_window_pump();
    if (take_event(false, 0, out)) return true;
    poll_active_devices();
    return take_event(false, 0, out);
}

// Like padl_next_event but leaves events stamped after time_ms queued; polled button events carry
// the current time, so they may wait for a later limit.
bool padl_next_event_until(uint32_t time_ms, InputEvent* out)
{
    padl_window_pump();
    if (take_event(true, time_ms, out)) return true;
    poll_active_devices();
    return take_event(true, time_ms, out);
}

// Drains through padl_next_event, so window and polled events are pumped in and dropped too.
void padl_input_discard_events()
{
    InputEvent e;
    while (padl_next_event(&e)) {}
}

// Drops queued events without pumping the window or polling.
void padl_input_reset_queue()
{
    std::lock_guard<std::mutex> hold(event_lock);
    queue_oldest = queue_count = 0;
}

// ---- names ----

int padl_scan_code_from_sdl(int sdl_scancode)
{
    // 0 for an SDL code missing from the table; no entry maps to 0.
    for (const ScanPair& p : SCAN_PAIRS)
        if (p.sdl == sdl_scancode) return p.set1;
    return 0;
}

// After one alias step, tries an exact pass then a loose one, each over special names, SDL's key
// names and built-in names; then a "0x" hex scan code up to 0x1FF; then a device button. -1 when
// nothing matches.
int32_t padl_key_code(const char* name)
{
    if (!name) return -1;
    name = resolve_alias(name);
    build_system_names();
    for (int pass = 0; pass < 2; pass++) {
        auto same = [pass](const char* a, const char* b) { return pass == 0 ? strcmp(a, b) == 0 : loose_equal(a, b); };
        for (int i = 0; i < 4; i++)
            if (same(SPECIAL_NAMES[i], name)) return SPECIAL_CODES[i];
        for (int s = 0; s < 0x200; s++)
            if (!system_names[s].empty() && same(system_names[s].c_str(), name)) return INPUT_KEY_BASE + s;
        for (const KeyName& k : BUILTIN_NAMES)
            if (same(k.name, name)) return INPUT_KEY_BASE + k.code;
    }
    // "0x1c" gives INPUT_KEY_BASE + 0x1C; "0x200" or trailing characters give -1; "0x" followed by
    // a non-hex character falls through to the device forms.
    if (name[0] == '0' && (name[1] == 'x' || name[1] == 'X') && isxdigit(static_cast<unsigned char>(name[2]))) {
        char* end;
        unsigned long v = strtoul(name + 2, &end, 16);
        if (*end == 0 && v <= 0x1FF) return INPUT_KEY_BASE + int32_t(v);
        return -1;
    }
    InputDevice* d;
    int n;
    if (parse_device_part(name, "%63[^.].key[%d]", "%63s button %d", &d, &n)) {
        // n must fit both the low byte padl_key_name decodes and the device's button count.
        if (n < 0 || n > 255 || n >= d->buttons) return -1;
        // Resolving a button name is what switches on polling for its device.
        d->buttons_active = true;
        return d->base_code + n;
    }
    return -1;
}

// Gives names in forms padl_key_code reads: a special name, SDL's or a built-in key name, "0x.."
// hex, or "Device button n". Null for a code in no range, or whose device is no longer in the
// list.
const char* padl_key_name(int32_t code)
{
    for (int i = 0; i < 4; i++)
        if (code == SPECIAL_CODES[i]) return SPECIAL_NAMES[i];
    // Names made here live until the program ends; a set's nodes never move, so the pointers stay good.
    static std::set<std::string> made;
    auto keep = [](const char* text) -> const char* { return made.insert(text).first->c_str(); };
    if (code >= INPUT_KEY_BASE && code < INPUT_KEY_BASE + 0x200) {
        build_system_names();
        int s = code - INPUT_KEY_BASE;
        if (!system_names[s].empty()) return system_names[s].c_str();
        for (const KeyName& k : BUILTIN_NAMES)
            if (k.code == s) return k.name;
        char buf[16];
        snprintf(buf, sizeof buf, "0x%x", s);
        return keep(buf);
    }
    // The bits masked by 0x7FFF0000 pick the device and the low byte the button: base_code + 5 of
    // a device named Gamepad gives "Gamepad button 5".
    if (code >= 0x10000) {
        for (const InputDevice* d : devices)
            if (d->base_code == (code & 0x7FFF0000)) {
                char buf[1100];
                snprintf(buf, sizeof buf, "%.1000s button %d", d->name.c_str(), code & 0xFF);
                return keep(buf);
            }
    }
    return nullptr;
}

// The first alias for a name stays; the target is stored as given and not checked until a lookup
// uses it.
int padl_alias(const char* alias, const char* target)
{
    for (const auto& a : aliases)
        if (a.first == alias) {
            log_printf("Second alias for '%s' ('%s') ignored\n", alias, target);
            return 0;
        }
    aliases.emplace_back(alias, target);
    return 1;
}

// ---- axes ----

AxisHandle* padl_axis_open(const char* name)
{
    // Accepts "Dev.axis[n]" or "Dev axis n" after one alias step, with n within the device's axes;
    // null otherwise.
    if (!name) return nullptr;
    name = resolve_alias(name);
    InputDevice* d;
    int n;
    if (!parse_device_part(name, "%63[^.].axis[%d]", "%63s axis %d", &d, &n)) return nullptr;
    if (n < 0 || n >= d->axes) return nullptr;
    // Counted per device; padl_axis_close undoes it.
    d->axis_users++;
    return new AxisHandle{d, n};
}

int32_t padl_axis_read(const AxisHandle* h)
{
    if (!h || std::find(devices.begin(), devices.end(), h->device) == devices.end()) return 0;   // closed since
    const InputDevice* d = h->device;
    // The cursor device reads index 0 as x and any other index as y.
    if (d->cursor) return h->index == 0 ? cursor_x : cursor_y;
    // A pulled-out controller keeps its handles but reads 0 until it comes back.
    if (!d->joystick) return 0;
    SDL_JoystickUpdate();
    int v = d->pad ? SDL_GameControllerGetAxis(d->pad, SDL_GameControllerAxis(h->index)) : SDL_JoystickGetAxis(d->joystick, h->index);
    return v < -32767 ? -32767 : v;   // SDL reaches -32768; the range is symmetric
}

void padl_axis_close(AxisHandle* h)
{
    if (!h) return;
    // The devices may have closed first (shut down before the bindings let go): only a device still
    // there counts its users.
    if (std::find(devices.begin(), devices.end(), h->device) != devices.end() && h->device->axis_users > 0)
        h->device->axis_users--;
    delete h;
}

// Valid until a device is attached or the devices are opened or closed, each of which rebuilds the
// list.
const char* const* padl_axis_names() { return axis_name_list.data(); }

int padl_rumble(float low, float high, int ms)
{
    // Maps 0..1 to a motor speed, clamping values outside: 0.5 gives lround(32767.5) = 32768.
    auto motor = [](float v) { return Uint16(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f)); };
    int took = 0;
    for (InputDevice* d : devices)
        if (d->pad && SDL_GameControllerRumble(d->pad, motor(low), motor(high), Uint32(std::max(ms, 0))) == 0) took++;
    return took;
}

unsigned padl_input_devices_made() { return devices_made; }

// ---- devices ----

namespace {

// A new device for a controller: named from its system name without spaces and dots ("#n" added for
// twins), or the old device when one of that system name was pulled out (it comes back under its old
// name and number, so its bindings hold).
void attach_device(const std::string& system_name, const std::string& base_name, SDL_Joystick* j, SDL_GameController* pad)
{
    // A pulled-out device with the same system name takes the new handles and keeps its name,
    // code, bindings and button state; axis names and devices_made stay as they were.
    for (InputDevice* d : devices) {
        if (d->cursor || d->joystick || d->system_name != system_name) continue;
        d->joystick = j;
        d->pad = pad;
        d->instance_id = SDL_JoystickInstanceID(j);
        log_printf("%s is back\n", d->name.c_str());
        return;
    }
    // Gamepads get SDL's fixed standard counts, which are never zero, so only raw joysticks can be
    // ignored below.
    int axes = pad ? SDL_CONTROLLER_AXIS_MAX : SDL_JoystickNumAxes(j);
    int buttons = pad ? SDL_CONTROLLER_BUTTON_MAX : SDL_JoystickNumButtons(j);
    if (axes <= 0 && buttons <= 0) {
        log_printf("Ignoring Dunsel device\n");
        SDL_JoystickClose(j);
        return;
    }
    // Spaces and dots are dropped so both name forms in parse_device_part can read the name back.
    std::string name;
    for (char c : base_name)
        if (c != ' ' && c != '.') name.push_back(c);
    std::string unique = name;
    // Twins become "Gamepad", "Gamepad#2", "Gamepad#3" and so on.
    for (int k = 2; device_by_name(unique.c_str()); k++) unique = name + "#" + std::to_string(k);
    auto* d = new InputDevice;
    d->name = unique;
    d->system_name = system_name;
    d->base_code = int32_t(device_number(unique)) << 16;
    // Axes are capped at 100 and buttons at 500; only the first 256 buttons can be named or
    // polled.
    d->axes = axes < 100 ? axes : 100;
    d->buttons = buttons < 500 ? buttons : 500;
    d->joystick = j;
    d->pad = pad;
    d->instance_id = SDL_JoystickInstanceID(j);
    d->button_state.assign(size_t(d->buttons), 0);
    log_printf("%d axes, %d keys\n", d->axes, d->buttons);
    for (int i = 0; i < d->axes; i++) {
        log_printf("axis %d is %s\n", i, "absolute");
        log_printf("Adding axis \"%.200s axis %d\"\n", unique.c_str(), i);
    }
    // Newest first, then the axis list is rebuilt to take in the new axes.
    devices.insert(devices.begin(), d);
    devices_made++;
    rebuild_axis_names();
}

}  // namespace

// device_index is SDL's current index. A controller with a gamepad mapping becomes two devices
// sharing one instance id: the raw joystick under its system name, and a "Gamepad" device under
// "Gamepad " plus that name.
void padl_input_joystick_added(int device_index)
{
    if (!controllers_on) return;
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    for (InputDevice* d : devices)
        if (d->joystick && d->instance_id == id) return;   // already open (the roll call saw it)
    const char* sys = SDL_JoystickNameForIndex(device_index);
    std::string system_name = sys ? sys : "Joystick";
    log_printf("%s (%s)\n", system_name.c_str(), system_name.c_str());
    SDL_Joystick* j = SDL_JoystickOpen(device_index);
    if (!j) {
        log_printf("Can't create \"%s\"\n", system_name.c_str());
        return;
    }
    attach_device(system_name, system_name, j, nullptr);
    // The same controller in the standard layout, when SDL knows its mapping.
    if (!SDL_IsGameController(device_index)) return;
    // The game controller subsystem starts on the first mapped controller; if it can't, only the
    // raw device is kept.
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0 && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return;
    SDL_GameController* pad = SDL_GameControllerOpen(device_index);
    if (!pad) return;
    log_printf("%s is a game controller: \"Gamepad\"\n", system_name.c_str());
    attach_device("Gamepad " + system_name, "Gamepad", SDL_GameControllerGetJoystick(pad), pad);
}

void padl_input_joystick_removed(int instance_id)
{
    // The loop goes on past the first match, since the raw and Gamepad devices of one controller
    // share the id. Devices stay in the list so attach_device can hand them back and their axis
    // handles remain.
    for (InputDevice* d : devices) {
        if (!d->joystick || d->instance_id != instance_id) continue;
        if (d->pad) SDL_GameControllerClose(d->pad);
        else SDL_JoystickClose(d->joystick);
        d->joystick = nullptr;
        d->pad = nullptr;
        d->instance_id = -1;
        // Buttons held when it went are let go, so no control stays on.
        uint32_t now = padl_time_ms();
        for (size_t b = 0; b < d->button_state.size(); b++)
            if (d->button_state[b]) {
                d->button_state[b] = 0;
                if (d->buttons_active) padl_queue_event(d->base_code + int32_t(b), false, now);
            }
        log_printf("%s was pulled out\n", d->name.c_str());
    }
}

// Controllers are taken in first, then the cursor device is added whatever controllers is, so it
// ends up newest.
void padl_input_devices_open(bool controllers)
{
    controllers_on = controllers;
    if (controllers) {
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
            log_printf("Can't start SDL joysticks: %s\n", SDL_GetError());
            controllers_on = false;
        } else {
            log_printf("Joystick roll call...\n");
            for (int i = 0; i < SDL_NumJoysticks(); i++) padl_input_joystick_added(i);
            log_printf("End of joystick roll call\n");
            const char* const pairs[][2] = {
                {"mouse-x", "Mouse.axis[0]"}, {"mouse-y", "Mouse.axis[1]"}, {"mouse-left", "Mouse.key[0]"},
                {"mouse-right", "Mouse.key[1]"}, {"mouse-middle", "Mouse.key[2]"},
                {"joystick-a-x", "Joystick1.axis[0]"}, {"joystick-a-y", "Joystick1.axis[1]"},
                {"joystick-a-1", "Joystick1.key[0]"}, {"joystick-a-2", "Joystick1.key[1]"},
                {"joystick-b-x", "Joystick2.axis[0]"}, {"joystick-b-y", "Joystick2.axis[1]"},
                {"joystick-b-1", "Joystick2.key[0]"}, {"joystick-b-2", "Joystick2.key[1]"}};
            // Aliases set before this call win over these defaults: a name is aliased here only
            // when resolve_alias returns the very same pointer, meaning it has no alias yet.
            for (const auto& p : pairs)
                if (resolve_alias(p[0]) == p[0]) padl_alias(p[0], p[1]);
        }
    } else {
        log_printf("Joysticks disabled\n");
    }
    // The cursor device exists after every call and is named "cursor" for the cursor-x and
    // cursor-y aliases below; with no buttons it is never polled.
    auto* cursor = new InputDevice;
    cursor->name = "cursor";
    cursor->cursor = true;
    cursor->axes = 2;
    cursor->base_code = int32_t(device_number(cursor->name)) << 16;
    devices.insert(devices.begin(), cursor);
    rebuild_axis_names();
    const char* const pairs[][2] = {{"cursor-x", "cursor.axis[0]"}, {"cursor-y", "cursor.axis[1]"},
                                    {"cursor-left", "Mouse Left"}, {"cursor-middle", "Mouse Middle"},
                                    {"cursor-right", "Mouse Right"}};
    for (const auto& p : pairs)
        if (resolve_alias(p[0]) == p[0]) padl_alias(p[0], p[1]);
}

// Deletes every device, the cursor included; axis handles still held stay allocated and read 0
// because their device is gone from the list, and device button codes lose their names. Subsystems
// are quit only if padl_input_devices_open started them.
void padl_input_devices_close()
{
    if (devices.empty()) return;
    log_printf("Closing input devices\n");
    for (InputDevice* d : devices) {
        d->axis_users = 0;
        if (d->joystick) {
            log_printf("Killing %s\n", d->name.c_str());
            if (d->pad) SDL_GameControllerClose(d->pad);
            else SDL_JoystickClose(d->joystick);
        }
        delete d;
    }
    devices.clear();
    rebuild_axis_names();
    if (controllers_on && SDL_WasInit(SDL_INIT_GAMECONTROLLER)) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (controllers_on) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    controllers_on = false;
}

// Values reported by the cursor device's axes and by padl_input_cursor.
void padl_input_set_cursor(int x, int y)
{
    cursor_x = x;
    cursor_y = y;
}

void padl_input_cursor(int* x, int* y)
{
    *x = int(cursor_x);
    *y = int(cursor_y);
}
