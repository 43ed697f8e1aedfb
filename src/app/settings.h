// The user's settings: every choice the menus show, the configuration file "@config" stores and the
// console reads and writes. Settings holds the values (the member initialisers are the defaults);
// the records of app/config.h describe each one (file key, kind, label, limits, choice names).
#pragma once

#include <string>
#include <vector>

#include "physics/controls.h"   // SetupValues
#include "race/race_setup.h"    // SlotType, Skill

constexpr int SERVER_HISTORY = 16;
constexpr int LINEUP_GATE_SETTINGS = 40;

// A rebindable control: a key (by its key name) or an analog axis (by its axis name) with the part
// low..high of its travel that maps to 0..1. Names are interned; null when none.
struct BindingSetting {
    const char* key = nullptr;
    const char* axis = nullptr;
    float low = 0, high = 1;
};

// The rebindable controls in the configuration file's order.
enum BindingIndex {
    BIND_THROTTLE, BIND_FRONT_BRAKE, BIND_REAR_BRAKE, BIND_LEFT, BIND_RIGHT, BIND_CLUTCH, BIND_UPSHIFT,
    BIND_DOWNSHIFT, BIND_DAB, BIND_BACK_UP, BIND_LEAN_FORWARD, BIND_LEAN_BACKWARD,
    BIND_PAUSE, BIND_STEP, BIND_REWIND, BIND_SKIP, BIND_PREV, BIND_NEXT, BIND_CONSOLE, BIND_SCREENSHOT,
    BINDING_COUNT
};
constexpr int PAD_BINDING_COUNT = BIND_PAUSE;   // the rider controls: a gamepad binding each

// Indices of the ground texture resolutions (32x32 .. 1024x1024) and terrain rendering methods.
enum TextureDim { DIM_32, DIM_64, DIM_128, DIM_256, DIM_512, DIM_1024 };
enum RenderTexture { RT_SOFTWARE, RT_HARDWARE_COPY, RT_HARDWARE_DIRECT, RT_SHADERS_COPY, RT_SHADERS_DIRECT };

struct Settings {
    int xres = 640;
    int yres = 480;
    int draw_fps = 0;
    int draw_time = 0;
    int draw_ping = 1;
    int draw_speed = 0;
    int draw_render_stats = 0;      // "--draw-render-stats" only; not stored
    int spy = 0;
    char track[256] = "";
    int record = 0;                 // No, Yes
    int skill = SKILL_NOVICE;
    double minutes = 0;
    double laps = 5;
    int slots[LINEUP_GATE_SETTINGS] = {};   // SlotType; settings_reset_defaults fills gates 18 to 23
    double ghost_fade_distance = 10;
    int time_trial_abort = 1;       // No, Yes
    int video_mode = 0;             // index into the video mode list; 1 is "Windowed"
    char server_name[128] = "race.loamster.net";
    char server_history[SERVER_HISTORY][127] = {};
    double ground_detail = 50;
    double ground_texture_detail = 9;
    int ground_texture_dim = DIM_128;
    int ground_mipmaps = 1;
    int texture_compress = 1;       // No, Yes, Always
    int render_texture = RT_HARDWARE_DIRECT;
    int use_shader = 1;
    double roost_density = 250;
    int lens_flare = 1;
    int reflections = 1;
    int hide_rider = 0;
    int rigid_camera = 0;
    double model_detail = 50;
    double model_texture_detail = 9;
    double fov = 110;
    double first_person_height = 0;
    double first_person_angle = 0;
    double third_person_height = 5;
    double third_person_distance = 10;
    double volume = 10;
    double comp_volume = 8;
    int playback_mode = 0;          // Playback Only, Race Against
    int billboard_optimize_lookahead = 8;
    int message_lines = 5;
    int demo_backups = 0;
    double map_scale = 1.0;
    char telemetry_udp[128] = "";     // live telemetry datagrams to HOST:PORT; empty: none
    double telemetry_rate = 60;       // at most this many datagrams a second

    // The bike setup block.
    char bike[64] = "yz250f(2017)";
    char name[64] = "Joe Motocross";
    char number[4] = "999";
    int rider_texture = 0;          // indices into the lists start-up builds (settings_lists)
    int head_texture = 0;
    int bike_texture = 0;
    int wheel_texture = 0;
    double stability = 100;
    SetupValues setup = {};         // settings_reset_defaults fills the table's defaults
    int sticky_dab = 0;             // No, Yes
    int reverse_steering = 1;
    int lean_indicator = 1;

    BindingSetting bindings[BINDING_COUNT];
    BindingSetting pad_bindings[PAD_BINDING_COUNT];   // the rider controls' gamepad bindings, same order
    double rumble = 5;                // controller rumble strength 0..10; 0: none
};

extern Settings settings;

// Choice lists that start-up fills (empty before): video modes and the texture choices. The texture
// lists hold the labels the menus and the configuration use; the *_files lists beside them the data
// name of each entry ("" for the first, "default").
struct SettingsLists {
    std::vector<std::string> video_modes;
    std::vector<std::string> rider_textures, head_textures, bike_textures, wheel_textures;
    std::vector<std::string> rider_files, head_files, bike_files, wheel_files;
};
extern SettingsLists settings_lists;

struct RiderIdentity;

// The riding gear, helmet and wheel lists from the installed pictures, and the bike graphics list.
void settings_lists_build_skins();
// The bike graphics list for settings.bike (its paints: "yz250f-alt1" and the like).
void settings_lists_build_bike_textures();
// An address connected to goes to the top of the server history (unless it is there already).
void settings_push_server_history(const char* address);
// The player as configured, on the bike out->bike holds: name, number and the chosen gear and graphics
// (empty: the model's own); the chosen bike graphics only when that bike is the configured one.
void settings_player_identity(RiderIdentity* out);

// Every setting back to its default: gates 18, 19, 21 to 23 robots and 20 the human, the bike setup
// table's values (before the stability preset), the default keys.
void settings_reset_defaults();
// The bike setup values a fresh configuration holds, before start-up applies the stability preset.
SetupValues setup_defaults();
