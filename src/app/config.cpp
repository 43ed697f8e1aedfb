/*
 * Reads and writes the game's settings as "key=value" text lines, through two tables of
 * SettingRecord built once. Each record binds a key, a label, a kind and limits to a field of the
 * global settings. setting_read turns text into a field according to its kind, clamping numbers
 * and matching choice names, and setting_text turns a field back into text; the file readers and
 * writers only split lines and look up keys. The configuration file holds the config records with
 * the bike setup records written just before "video_mode". A setup stream holds setup records only
 * and is applied all or nothing. Graphics presets copy one fixed column into the graphics
 * settings.
 */
#include "app/config.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/settings.h"
#include "common/intern.h"
#include "common/log.h"
#include "content/datafile.h"
#include "physics/bike.h"

namespace {

constexpr int LINE_BYTES = 1024;   // a line of up to 1023 characters; longer ones are read in pieces

// Choice names as they appear in the files: a choice is stored as its index into one of these
// arrays, and its text must match exactly to be read.
const char* const NO_YES[] = {"No", "Yes"};
const char* const NO_YES_ALWAYS[] = {"No", "Yes", "Always"};
const char* const SKILLS[] = {"Novice", "Amateur", "Expert"};
const char* const SLOT_NAMES[] = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
const char* const DIMS[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
const char* const RENDER_METHODS[] = {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy", "Shaders/Direct"};
const char* const PLAYBACK_MODES[] = {"Playback Only", "Race Against"};
const char* const BRAKES[] = {"Normal", "Antilock"};
const char* const STOP_WHEELIES[] = {"No", "Yes", "Front Only"};

// Counts of the choice arrays above, passed along with them to choice().
constexpr int N2 = 2, N3 = 3, N5 = 5, N6 = 6;

// Builders of SettingRecord, each filling only the fields its kind uses; integer records carry no
// label.
SettingRecord integer(const char* key, int* v) { return {key, SETTING_INTEGER, nullptr, v, 0, 0, 0, nullptr, 0, nullptr, 0}; }
SettingRecord number(const char* key, const char* label, double* v, double step, double lo, double hi)
{
    return {key, SETTING_NUMBER, label, v, step, lo, hi, nullptr, 0, nullptr, 0};
}
SettingRecord number_f(const char* key, const char* label, float* v, double step, double lo, double hi)
{
    return {key, SETTING_NUMBER_F, label, v, step, lo, hi, nullptr, 0, nullptr, 0};
}
SettingRecord choice(const char* key, const char* label, int* v, const char* const* names, int count)
{
    return {key, SETTING_CHOICE, label, v, 0, 0, 0, names, count, nullptr, 0};
}
SettingRecord choice_b(const char* key, const char* label, bool* v)
{
    return {key, SETTING_CHOICE_B, label, v, 0, 0, 0, NO_YES, N2, nullptr, 0};
}
// A choice whose names come from a list filled at run time. Its count stays 0, and choice_count
// takes the list size instead.
SettingRecord listed(const char* key, const char* label, int* v, const std::vector<std::string>* list)
{
    return {key, SETTING_CHOICE, label, v, 0, 0, 0, nullptr, 0, list, 0};
}
// max_length is the number of characters kept. The target needs one more byte for the terminator,
// since setting_read writes at most max_length + 1 bytes.
SettingRecord text(const char* key, const char* label, char* v, int max_length)
{
    return {key, SETTING_TEXT, label, v, 0, 0, 0, nullptr, 0, nullptr, max_length};
}
SettingRecord binding(const char* key, const char* label, BindingSetting* v)
{
    return {key, SETTING_BINDING, label, v, 0, 0, 0, nullptr, 0, nullptr, 0};
}

// Keys whose names are built from a number: kept here so their records' key texts live as long.
struct NumberedKeys {
    // Fixed buffers whose addresses become record keys and labels. The instance in
    // build_config_records is static, so these buffers outlive the records that point at them.
    char slot[LINEUP_GATE_SETTINGS][8];
    char slot_label[LINEUP_GATE_SETTINGS][8];
    char history[SERVER_HISTORY][24];
    char pad[PAD_BINDING_COUNT][32], pad_label[PAD_BINDING_COUNT][40];   // "throttle_pad", "Throttle (Gamepad)"
    NumberedKeys();
};

const char* const BINDING_KEYS[BINDING_COUNT] = {
    "throttle_key", "front_brake_key", "rear_brake_key", "left_key", "right_key", "clutch_key",
    "upshift_key", "downshift_key", "dab_key", "back_up_key", "lean_forward_key", "lean_backward_key",
    "pause_key", "step_key", "rewind_key", "skip_key", "prev_key", "next_key", "console_key", "screenshot_key",
};
const char* const BINDING_LABELS[BINDING_COUNT] = {
    "Throttle", "Front Brake", "Rear Brake", "Left", "Right", "Clutch", "Upshift", "Downshift", "Sit/Dab",
    "Back up", "Lean Forward", "Lean Backward", "Pause", "Step", "Rewind", "Skip", "Previous Bike",
    "Next Bike", "Chat", "Screenshot",
};

NumberedKeys::NumberedKeys()
{
    for (int i = 0; i < LINEUP_GATE_SETTINGS; i++) {
        // Keys count from 0 ("slot00"), while labels count from 1 ("Gate 1").
        snprintf(slot[i], sizeof slot[i], "slot%02d", i);
        snprintf(slot_label[i], sizeof slot_label[i], "Gate %d", i + 1);
    }
    for (int i = 0; i < SERVER_HISTORY; i++) snprintf(history[i], sizeof history[i], "server_name_hist%02d", i);
    // The rider controls' gamepad keys follow their keyboard keys: "throttle_key" -> "throttle_pad".
    for (int i = 0; i < PAD_BINDING_COUNT; i++) {
        std::string key = BINDING_KEYS[i];
        // Drops the last 4 characters, "_key", so "throttle_key" gives "throttle_pad". Only the
        // first PAD_BINDING_COUNT entries of BINDING_KEYS get a gamepad key.
        snprintf(pad[i], sizeof pad[i], "%s_pad", key.substr(0, key.size() - 4).c_str());
        snprintf(pad_label[i], sizeof pad_label[i], "%s (Gamepad)", BINDING_LABELS[i]);
    }
}

// The file's order: numbers 1 to 5, (the bike setup block), 7 to 11 of the writer.
std::vector<SettingRecord> build_config_records()
{
    // Static, so the key texts are made once and stay valid while the records hold pointers to
    // them.
    static NumberedKeys k;
    Settings& s = settings;
    // The order of this vector is the order in which config_write_file writes the file.
    std::vector<SettingRecord> r = {
        integer("xres", &s.xres), integer("yres", &s.yres), integer("draw_fps", &s.draw_fps),
        integer("draw_time", &s.draw_time), integer("draw_ping", &s.draw_ping), integer("draw_speed", &s.draw_speed),
        integer("spy", &s.spy),
        text("track", nullptr, s.track, int(sizeof s.track) - 1),
        choice("record", "Record Demo", &s.record, NO_YES, N2),
        choice("skill", "Robot Skill", &s.skill, SKILLS, N3),
        number("minutes", "Minutes", &s.minutes, 1, 0, 60),
        number("laps", "Laps", &s.laps, 1, 0, 50),
    };
    for (int i = 0; i < LINEUP_GATE_SETTINGS; i++) r.push_back(choice(k.slot[i], k.slot_label[i], &s.slots[i], SLOT_NAMES, N5));
    r.push_back(number("ghost_fade_distance", "Ghost Fade Distance", &s.ghost_fade_distance, 1, 0, 40));
    r.push_back(choice("time_trial_abort", "Backing Up Aborts Attempt", &s.time_trial_abort, NO_YES, N2));
    r.push_back(listed("video_mode", "Video Mode", &s.video_mode, &settings_lists.video_modes));
    // The server name keeps 127 characters and each history entry 126; config_read_stream checks
    // against the same 126.
    r.push_back(text("server_name", "Server", s.server_name, 127));
    for (int i = 0; i < SERVER_HISTORY; i++) r.push_back(text(k.history[i], nullptr, s.server_history[i], 126));
    const SettingRecord rest[] = {
        number("ground_detail", "Ground Geometric Detail", &s.ground_detail, 1, 0, 100),
        number("ground_texture_detail", "Ground Texture Levels", &s.ground_texture_detail, 1, 0, 10),
        choice("ground_texture_dim", "Ground Texture Resolution", &s.ground_texture_dim, DIMS, N6),
        choice("ground_mipmaps", "Enable Ground Mipmaps", &s.ground_mipmaps, NO_YES, N2),
        choice("texture_compress", "Compress Textures", &s.texture_compress, NO_YES_ALWAYS, N3),
        choice("render_texture", "Terrain Rendering Method", &s.render_texture, RENDER_METHODS, N5),
        choice("use_shader", "Use Shader Programs", &s.use_shader, NO_YES, N2),
        number("roost_density", "Roost Density", &s.roost_density, 10, 0, 1000),
        choice("lens_flare", "Enable Lens Flares", &s.lens_flare, NO_YES, N2),
        choice("reflections", "Enable Reflections", &s.reflections, NO_YES, N2),
        choice("hide_rider", "Hide 1st Person Rider", &s.hide_rider, NO_YES, N2),
        choice("rigid_camera", "Rigid 3rd person camera", &s.rigid_camera, NO_YES, N2),
        number("model_detail", "Model Geometric Detail", &s.model_detail, 1, 0, 100),
        number("model_texture_detail", "Model Texture Detail", &s.model_texture_detail, 1, 0, 10),
        number("fov", "Field Of View", &s.fov, 1, 10, 170),
        number("first_person_height", "1st Person Height", &s.first_person_height, 0.03125, 0, 1),
        number("first_person_angle", "1st Person Angle", &s.first_person_angle, 1, 0, 40),
        number("third_person_height", "3rd Person Height", &s.third_person_height, 1, 0, 20),
        number("third_person_distance", "3rd Person Distance", &s.third_person_distance, 1, 5, 40),
        number("volume", "Volume", &s.volume, 1, 0, 10),
        number("comp_volume", "Competitor Volume", &s.comp_volume, 1, 0, 10),
        choice("playback_mode", "Playback Mode", &s.playback_mode, PLAYBACK_MODES, N2),
        integer("billboard_optimize_lookahead", &s.billboard_optimize_lookahead),
        integer("message_lines", &s.message_lines),
        integer("demo_backups", &s.demo_backups),
        number("map_scale", nullptr, &s.map_scale, 0, 0.125, 8),
        text("telemetry_udp", nullptr, s.telemetry_udp, int(sizeof s.telemetry_udp) - 1),
        number("telemetry_rate", nullptr, &s.telemetry_rate, 0, 1, 1000),
    };
    r.insert(r.end(), std::begin(rest), std::end(rest));
    // Keys of this build: the gamepad's bindings and rumble, before the keyboard's bindings end the file.
    for (int i = 0; i < PAD_BINDING_COUNT; i++) r.push_back(binding(k.pad[i], k.pad_label[i], &s.pad_bindings[i]));
    r.push_back(number("rumble", "Controller Rumble", &s.rumble, 1, 0, 10));
    // Bindings come last, gamepad bindings before keyboard ones, and the writer keeps this order.
    for (int i = 0; i < BINDING_COUNT; i++) r.push_back(binding(BINDING_KEYS[i], BINDING_LABELS[i], &s.bindings[i]));
    return r;
}

std::vector<SettingRecord> build_setup_records()
{
    Settings& s = settings;
    SetupValues& v = s.setup;
    // The bike setup keys in write order. Only "bike" is read specially, in read_setup_value; all
    // the others go through setting_read.
    return {
        text("bike", "Bike", s.bike, int(sizeof s.bike) - 1),   // a model of the bike table: setup_read_line checks
        text("name", "Name", s.name, 63),
        text("number", "Number", s.number, 3),
        listed("rider_texture", "Riding Gear", &s.rider_texture, &settings_lists.rider_textures),
        listed("head_texture", "Helmet", &s.head_texture, &settings_lists.head_textures),
        listed("bike_texture", "Bike Graphics", &s.bike_texture, &settings_lists.bike_textures),
        listed("wheel_texture", "Wheel Graphics", &s.wheel_texture, &settings_lists.wheel_textures),
        number("stability", "Stability", &s.stability, 1, 0, 100),
        number_f("leveling", "Leveling", &v.leveling, 1, 0, 100),
        number_f("roll_damping", "Roll Damping", &v.roll_damping, 1, 0, 100),
        number_f("roll_limit_angle", "Roll Limit Angle", &v.roll_limit_angle, 1, 0, 180),
        number_f("roll_limit_factor", "Roll Limit Factor", &v.roll_limit_factor, 1, 0, 64),
        number_f("steering_damping", "Steering Damping", &v.steering_damping, 1, 0, 100),
        number_f("steering_strength", "Steering Strength", &v.steering_strength, 1, 0, 100),
        number_f("max_steering_force", "Max Steering Force", &v.max_steering_force, 5, 0, 1000),
        number_f("direct_steering", "Direct Steering", &v.direct_steering, 0.125, 0, 1),
        number_f("slow_damping_speed", "Slow Damping Speed", &v.slow_damping_speed, 1, 0, 100),
        number_f("slow_damping_factor", "Slow Damping Factor", &v.slow_damping_factor, 0.25, 1, 10),
        number_f("land_damping_falloff", "Landing Damping Falloff", &v.land_damping_falloff, 0.0625, 0, 0.5),
        number_f("land_damping_factor", "Landing Damping Factor", &v.land_damping_factor, 0.25, 1, 3),
        number_f("full_lock_speed", "Full Lock Speed", &v.full_lock_speed, 1, 1, 100),
        number_f("restricted_lock_speed", "Restricted Lock Speed", &v.restricted_lock_speed, 1, 1, 100),
        number_f("restricted_lock", "Restricted Lock Angle", &v.restricted_lock, 0.125, 0, 45),
        choice_b("arcade", "Arcade Physics", &v.arcade),
        choice("front_brake", "Front Brake", &v.front_brake, BRAKES, N2),
        choice("rear_brake", "Rear Brake", &v.rear_brake, BRAKES, N2),
        choice("stop_wheelies", "Stop Wheelies", &v.stop_wheelies, STOP_WHEELIES, N3),
        choice_b("auto_shift", "Automatic Shifting", &v.auto_shift),
        choice_b("auto_dab", "Dab When Stopped", &v.auto_dab),
        choice_b("auto_align", "Realign After Fall", &v.auto_align),
        choice("sticky_dab", "Sticky Sit/Dab", &s.sticky_dab, NO_YES, N2),
        choice("reverse_steering", "Reversed Steering", &s.reverse_steering, NO_YES, N2),
        choice("lean_indicator", "Lean Indicator", &s.lean_indicator, NO_YES, N2),
        number_f("auto_clutch_rpms", "Auto Clutch RPMs", &v.auto_clutch_rpms, 100, 0, 5000),
        number_f("brake_torque", "Braking Torque (Front)", &v.brake_torque, 10, 0, 500),
        number_f("rear_brake_torque", "Braking Torque (Rear)", &v.rear_brake_torque, 10, 0, 500),
        number_f("max_dab_speed", "Max Dab Speed (MPH)", &v.max_dab_speed, 1, 5, 60),
        number_f("front_sprocket_adjustment", "Countershaft Sprocket", &v.front_sprocket_adjustment, 1, -2, 2),
        number_f("rear_sprocket_adjustment", "Rear Sprocket", &v.rear_sprocket_adjustment, 1, -2, 2),
        number_f("fork_compression_adjustment", "Fork High Speed Compression Damping", &v.fork_compression_adjustment, 1, 0, 100),
        number_f("fork_slow_compression_adjustment", "Fork Low Speed Compression Damping", &v.fork_slow_compression_adjustment, 1, 0, 100),
        number_f("fork_rebound_adjustment", "Fork High Speed Rebound Damping", &v.fork_rebound_adjustment, 1, 0, 100),
        number_f("fork_slow_rebound_adjustment", "Fork Low Speed Rebound Damping", &v.fork_slow_rebound_adjustment, 1, 0, 100),
        number_f("fork_spring_rate_adjustment", "Fork Spring Rate", &v.fork_spring_rate_adjustment, 1, 0, 100),
        number_f("fork_preload_adjustment", "Fork Preload", &v.fork_preload_adjustment, 1, 0, 100),
        number_f("fork_oil_level_adjustment", "Fork Oil Level", &v.fork_oil_level_adjustment, 1, 0, 100),
        number_f("shock_compression_adjustment", "Shock High Speed Compression Damping", &v.shock_compression_adjustment, 1, 0, 100),
        number_f("shock_slow_compression_adjustment", "Shock Low Speed Compression Damping", &v.shock_slow_compression_adjustment, 1, 0, 100),
        number_f("shock_rebound_adjustment", "Shock High Speed Rebound Damping", &v.shock_rebound_adjustment, 1, 0, 100),
        number_f("shock_slow_rebound_adjustment", "Shock Low Speed Rebound Damping", &v.shock_slow_rebound_adjustment, 1, 0, 100),
        number_f("shock_spring_rate_adjustment", "Shock Spring Rate", &v.shock_spring_rate_adjustment, 1, 0, 100),
        number_f("shock_preload_adjustment", "Shock Preload", &v.shock_preload_adjustment, 1, 0, 100),
        number_f("rider_yspring", "Rider Vertical Spring", &v.rider_yspring, 1, 0, 100),
        number_f("rider_ydamping", "Rider Vertical Damping", &v.rider_ydamping, 1, 0, 100),
        number_f("rider_zspring", "Rider Forward Spring", &v.rider_zspring, 1, 0, 100),
        number_f("rider_zdamping", "Rider Forward Damping", &v.rider_zdamping, 1, 0, 100),
        number_f("rider_mass_distribution", "Rider Mass Distribution", &v.rider_mass_distribution, 0.01, 0.33, 0.5),
    };
}

// Built on first use and kept. The records point into settings, so reads and writes always act on
// the live settings.
const std::vector<SettingRecord>& config_records()
{
    static const std::vector<SettingRecord> records = build_config_records();
    return records;
}

const std::vector<SettingRecord>& setup_records()
{
    static const std::vector<SettingRecord> records = build_setup_records();
    return records;
}

// Linear search by exact key; the first record with that key is returned.
const SettingRecord* find_in(const std::vector<SettingRecord>& records, const char* key)
{
    for (const SettingRecord& r : records)
        if (strcmp(r.key, key) == 0) return &r;
    return nullptr;
}


// "(low,high)axis", "(k)key" or "key".
void read_binding(BindingSetting* b, const char* text)
{
    while (*text == ' ' || *text == '\t') text++;
    *b = BindingSetting{};
    // Axis form: "(-1,1)joy_x" sets low -1, high 1 and axis "joy_x". The binding was emptied
    // first, so text that reads as neither form clears what was bound.
    const char* close = text[0] == '(' ? strchr(text, ')') : nullptr;
    float low, high;
    if (close && sscanf(text, "(%f,%f)", &low, &high) == 2) {
        b->low = low;
        b->high = high;
        b->axis = intern_string(close + 1);
    }
    // Anything not read as an axis is a key: "(k)space" and "space" both bind "space". A text
    // starting with '(' that is not a valid range, such as "(x)y", is kept whole as a key name.
    if (!b->axis) b->key = intern_string(strncmp(text, "(k)", 3) == 0 ? text + 3 : text);
}

// The graphics settings of the presets and their four columns (Compatibility, High FPS, Normal,
// High Detail).
struct PresetColumn {
    double ground_detail, ground_texture_detail;
    int ground_texture_dim, ground_mipmaps, texture_compress, render_texture, use_shader;
    double model_detail, model_texture_detail, roost_density;
    int lens_flare, reflections;
};
const char* const PRESET_NAMES[] = {"Compatibility", "High FPS", "Normal", "High Detail"};
// Rows follow PRESET_NAMES, and each row's values line up with PresetColumn's fields in order.
const PresetColumn PRESETS[] = {
    {70, 9, DIM_64, 1, 0, RT_SOFTWARE, 1, 50, 9, 1000, 1, 1},
    {50, 7, DIM_64, 1, 1, RT_HARDWARE_DIRECT, 0, 25, 7, 0, 0, 0},
    {70, 9, DIM_128, 1, 1, RT_SHADERS_DIRECT, 1, 50, 9, 1000, 1, 1},
    {90, 10, DIM_256, 1, 0, RT_SHADERS_DIRECT, 1, 75, 10, 1000, 1, 1},
};

// Gathers the current graphics settings into a column so they can be compared with PRESETS field
// by field.
PresetColumn graphics_now()
{
    const Settings& s = settings;
    return {s.ground_detail, s.ground_texture_detail, s.ground_texture_dim, s.ground_mipmaps, s.texture_compress,
            s.render_texture, s.use_shader, s.model_detail, s.model_texture_detail, s.roost_density,
            s.lens_flare, s.reflections};
}

bool same(const PresetColumn& a, const PresetColumn& b)
{
    // Exact equality, doubles included. Preset values written with %f and read back, such as
    // "70.000000", compare equal to the preset.
    return a.ground_detail == b.ground_detail && a.ground_texture_detail == b.ground_texture_detail &&
           a.ground_texture_dim == b.ground_texture_dim && a.ground_mipmaps == b.ground_mipmaps &&
           a.texture_compress == b.texture_compress && a.render_texture == b.render_texture &&
           a.use_shader == b.use_shader && a.model_detail == b.model_detail &&
           a.model_texture_detail == b.model_texture_detail && a.roost_density == b.roost_density &&
           a.lens_flare == b.lens_flare && a.reflections == b.reflections;
}

void write_record(DataFile* f, const SettingRecord& r)
{
    if (r.kind == SETTING_BINDING) {
        const BindingSetting* b = static_cast<const BindingSetting*>(r.value);
        if (!b->key && !b->axis) return;   // an empty binding is not written
    }
    // setting_text gives the value in the form setting_read accepts, so a written file can be read
    // back.
    data_printf(f, "%s=%s\n", r.key, setting_text(r).c_str());
}

}  // namespace

// A list-backed choice takes its count and names from the list; any other choice takes them from
// names and count.
int choice_count(const SettingRecord& s) { return s.list ? int(s.list->size()) : s.count; }
// i must be in 0..choice_count-1; setting_text checks this before it calls here.
const char* choice_name(const SettingRecord& s, int i) { return s.list ? (*s.list)[size_t(i)].c_str() : s.names[i]; }

// Pointer and count for callers that walk the table by index. The pointer stays valid because the
// vector is never changed after it is built.
const SettingRecord* config_settings(int* count)
{
    *count = int(config_records().size());
    return config_records().data();
}

const SettingRecord* setup_settings(int* count)
{
    *count = int(setup_records().size());
    return setup_records().data();
}

// Setup keys are looked up first, then config keys. No key appears in both tables.
const SettingRecord* setting_find(const char* key)
{
    if (const SettingRecord* r = find_in(setup_records(), key)) return r;
    return find_in(config_records(), key);
}

// Returns false, leaving the field as it was, when the text does not read. Numbers are clamped
// into min..max rather than refused.
bool setting_read(const SettingRecord& s, const char* text)
{
    switch (s.kind) {
    case SETTING_INTEGER: {
        int v;
        if (sscanf(text, "%d", &v) != 1) return false;
        *static_cast<int*>(s.value) = v;
        return true;
    }
    case SETTING_NUMBER:
    case SETTING_NUMBER_F: {
        double v;
        // NaN is refused because it would pass through the clamp unchanged. "150" for a 0..100
        // record stores 100, and "abc" fails.
        if (sscanf(text, "%lf", &v) != 1 || std::isnan(v)) return false;
        v = std::clamp(v, s.min, s.max);
        if (s.kind == SETTING_NUMBER) *static_cast<double*>(s.value) = v;
        else *static_cast<float*>(s.value) = float(v);
        return true;
    }
    case SETTING_CHOICE:
    case SETTING_CHOICE_B:
        // Names must match exactly, case included, so "yes" does not read as "Yes". A CHOICE_B
        // stores whether the index is nonzero, so "Yes" sets true.
        for (int i = 0; i < choice_count(s); i++) {
            if (strcmp(choice_name(s, i), text) != 0) continue;
            if (s.kind == SETTING_CHOICE) *static_cast<int*>(s.value) = i;
            else *static_cast<bool*>(s.value) = i != 0;
            return true;
        }
        return false;
    case SETTING_TEXT:
        // Cut to max_length characters: with max_length 3, "12345" stores "123". Text never fails
        // to read.
        snprintf(static_cast<char*>(s.value), size_t(s.max_length) + 1, "%s", text);
        return true;
    case SETTING_BINDING:
        read_binding(static_cast<BindingSetting*>(s.value), text);
        return true;
    }
    return false;
}

// Gives the text setting_read parses for the same record. A choice index out of range gives an
// empty string, as does an empty binding.
std::string setting_text(const SettingRecord& s)
{
    char buf[64];
    switch (s.kind) {
    case SETTING_INTEGER:
        snprintf(buf, sizeof buf, "%d", *static_cast<const int*>(s.value));
        return buf;
    case SETTING_NUMBER:
        // %f writes six decimals, so 0.03125 becomes "0.031250" and a longer fraction is rounded.
        snprintf(buf, sizeof buf, "%f", *static_cast<const double*>(s.value));
        return buf;
    case SETTING_NUMBER_F:
        snprintf(buf, sizeof buf, "%f", double(*static_cast<const float*>(s.value)));
        return buf;
    case SETTING_CHOICE:
    case SETTING_CHOICE_B: {
        int i = s.kind == SETTING_CHOICE ? *static_cast<const int*>(s.value) : int(*static_cast<const bool*>(s.value));
        return i >= 0 && i < choice_count(s) ? choice_name(s, i) : "";
    }
    case SETTING_TEXT:
        return static_cast<const char*>(s.value);
    case SETTING_BINDING: {
        const BindingSetting* b = static_cast<const BindingSetting*>(s.value);
        // A key is written ahead of an axis when both are set, with its "(k)" prefix.
        if (b->key) return std::string("(k)") + b->key;
        if (!b->axis) return "";
        snprintf(buf, sizeof buf, "(%f,%f)", double(b->low), double(b->high));
        // For example, low -1, high 1 and axis "joy_x" give "(-1.000000,1.000000)joy_x", which
        // read_binding parses back.
        return buf + std::string(b->axis);
    }
    }
    return "";
}

namespace {

// One bike setup key: -1 when key is none, 0 when the value does not read (nothing changes), 1 read,
// 2 a choice this game does not offer (a paint or gear not installed: skipped, as the configuration does).
int read_setup_value(const char* key, const char* value)
{
    const SettingRecord* r = find_in(setup_records(), key);
    if (!r) return -1;
    if (strcmp(key, "bike") == 0) {
        // The value passes through bike_name_alias first. The model it gives must be in the bike
        // table; otherwise nothing changes and 0 is returned.
        const char* model = bike_name_alias(value);
        if (bike_table_index(model) < 0) return 0;
        snprintf(settings.bike, sizeof settings.bike, "%s", model);
        settings_lists_build_bike_textures();   // the graphics list belongs to the model
        // An index into the old graphics list is not carried over; the first entry of the rebuilt
        // list is chosen.
        settings.bike_texture = 0;
        return 1;
    }
    // An unknown choice name gives 2, so setup_read_stream accepts the line though nothing
    // changes. An unreadable number gives 0, which fails that stream.
    if (!setting_read(*r, value)) return r->kind == SETTING_CHOICE || r->kind == SETTING_CHOICE_B ? 2 : 0;
    // The stability preset rewrites settings.setup at once. Setup lines read after this one set
    // their fields over whatever the preset wrote.
    if (strcmp(key, "stability") == 0) config_apply_stability_preset();
    return 1;
}

}  // namespace

// True for any setup key, even one whose value does not read, so config_read_stream does not try
// that key again as a config key.
bool setup_read_line(const char* key, const char* value) { return read_setup_value(key, value) >= 0; }

void setup_write(DataFile* f)
{
    for (const SettingRecord& r : setup_records()) write_record(f, r);
}

bool config_read_file(const char* name)
{
    // A missing or unreadable file returns false and leaves every setting as it was.
    DataFile* f = data_open(name, "rb");
    if (!f) return false;
    config_read_stream(f);
    data_close(f);
    return true;
}

namespace {

// Splits "key=value" at its first '=', the value without its line end; false without a '='.
bool split_key_value(char* line, char** value, size_t* value_length)
{
    // Only the first '=' splits the line, so a value may itself hold '='. The key is not trimmed,
    // so "xres =640" looks up "xres " and matches nothing.
    char* eq = strchr(line, '=');
    if (!eq) return false;
    *eq = 0;
    *value = eq + 1;
    // Trailing \r and \n are removed, so files with either line ending read the same.
    size_t n = strlen(*value);
    while (n > 0 && ((*value)[n - 1] == '\n' || (*value)[n - 1] == '\r')) (*value)[--n] = 0;
    *value_length = n;
    return true;
}

// Every "key=value" line of the file to line_read (the key, the value, its length).
template <typename Line>
void read_key_values(DataFile* f, Line line_read)
{
    char line[LINE_BYTES];
    char* value;
    size_t n;
    // A line longer than LINE_BYTES - 1 arrives in pieces. A later piece without '=' is dropped by
    // split_key_value, and one with '=' is read as a line of its own.
    while (data_gets(line, sizeof line, f))
        if (split_key_value(line, &value, &n)) line_read(line, value, n);
}

}  // namespace

void config_read_stream(DataFile* f)
{
    // Each line tries the setup keys, then the old use_fbo key, then the config keys. Unknown keys
    // and values that do not read are skipped without a message.
    read_key_values(f, [](const char* key, const char* value, size_t n) {
        if (setup_read_line(key, value)) return;
        if (strcmp(key, "use_fbo") == 0) {
            // Only the exact texts "No" and "Yes" are mapped; any other value leaves
            // render_texture alone. A render_texture line later in the file overrides either one.
            if (strcmp(value, "No") == 0) settings.render_texture = RT_HARDWARE_COPY;
            if (strcmp(value, "Yes") == 0) settings.render_texture = RT_HARDWARE_DIRECT;
            return;
        }
        const SettingRecord* r = find_in(config_records(), key);
        if (!r) return;   // unknown keys (and "ground_texture_distance") are ignored
        // A history entry that does not fit is left out rather than cut.
        if (strncmp(key, "server_name_hist", 16) == 0 && n > 126) return;
        setting_read(*r, value);
    });
}

bool setup_read_stream(DataFile* f)
{
    // All or nothing: a file with a line that is not a setup key that reads leaves the settings as
    // they were.
    Settings before = settings;
    bool whole = true;
    char line[LINE_BYTES];
    char* value;
    size_t n;
    // Stops at the first bad line: one without '=', an unknown key, or a value for which
    // read_setup_value returns 0. Lines read before it have already changed settings, and the copy
    // taken above puts them back.
    while (whole && data_gets(line, sizeof line, f)) {
        // Lines holding only spaces, tabs and line ends are skipped, so an empty stream reads as
        // whole and changes nothing.
        if (strspn(line, " \t\r\n") == strlen(line)) continue;   // blank lines are fine
        whole = split_key_value(line, &value, &n) && read_setup_value(line, value) > 0;
    }
    if (!whole) settings = before;
    return whole;
}

// Its result is dropped, so a missing "@config" simply leaves the settings as they are.
void config_read() { config_read_file("@config"); }

bool config_write_file(const char* name)
{
    // The file is written through data_open_replace and only put in place by data_commit; per the
    // message below, a failed commit keeps the previous file.
    DataFile* f = data_open_replace(name);
    if (!f) {
        log_printf("Can't write '%s'\n", name);
        return false;
    }
    bool setup_written = false;
    for (const SettingRecord& r : config_records()) {
        // The bike setup block follows the time-trial setting.
        if (!setup_written && strcmp(r.key, "video_mode") == 0) {
            setup_write(f);
            setup_written = true;
        }
        write_record(f, r);
    }
    if (!data_commit(f, name)) {
        log_printf("Can't write '%s': the previous file is kept\n", name);
        return false;
    }
    return true;
}

void config_write() { config_write_file("@config"); }

// Rewrites settings.setup from the stability value, narrowed to float.
void config_apply_stability_preset() { stability_preset(float(settings.stability), &settings.setup); }

bool config_load_graphics_preset(const char* name)
{
    // Names are compared exactly with PRESET_NAMES. An unknown name changes nothing and returns
    // false.
    for (int c = 0; c < 4; c++) {
        if (strcmp(name, PRESET_NAMES[c]) != 0) continue;
        const PresetColumn& p = PRESETS[c];
        Settings& s = settings;
        s.ground_detail = p.ground_detail;
        s.ground_texture_detail = p.ground_texture_detail;
        s.ground_texture_dim = p.ground_texture_dim;
        s.ground_mipmaps = p.ground_mipmaps;
        s.texture_compress = p.texture_compress;
        s.render_texture = p.render_texture;
        s.use_shader = p.use_shader;
        s.model_detail = p.model_detail;
        s.model_texture_detail = p.model_texture_detail;
        s.roost_density = p.roost_density;
        s.lens_flare = p.lens_flare;
        s.reflections = p.reflections;
        return true;
    }
    return false;
}

const char* graphics_preset_name()
{
    static const char* const TEXTS[] = {"Current Settings: Compatibility", "Current Settings: High FPS",
                                        "Current Settings: Normal", "Current Settings: High Detail"};
    const char* found = "Current Settings: Custom";
    PresetColumn now = graphics_now();
    // Every column is compared and a later match replaces an earlier one. The four rows all
    // differ, so at most one matches; when none does, the text stays "Custom".
    for (int c = 0; c < 4; c++)
        if (same(now, PRESETS[c])) found = TEXTS[c];
    return found;
}
