// The user's settings, with their defaults. The configuration file, the menus and the console read
// and write them; until those exist the values here are the defaults and what the command line sets.
#pragma once

#include "race/race_setup.h"   // SlotType, Skill

constexpr int SERVER_HISTORY = 16;
constexpr int LINEUP_GATE_SETTINGS = 40;


struct Settings {
    int xres = 640;
    int yres = 480;
    int draw_fps = 0;
    int draw_time = 0;
    int draw_ping = 1;
    int draw_speed = 0;
    int draw_render_stats = 0;
    char track[256] = "";
    int skill = SKILL_NOVICE;
    double minutes = 0;
    double laps = 5;
    int slots[LINEUP_GATE_SETTINGS] = {};
    int video_mode = 0;             // index into the video mode list; 1 is "Windowed"
    char server_name[128] = "race.loamster.net";
    char server_history[SERVER_HISTORY][127] = {};
    double ground_detail = 50;
    double ground_texture_detail = 9;
    int ground_texture_dim = 2;     // 128x128
    int ground_mipmaps = 1;
    int texture_compress = 1;
    int use_shader = 1;
    double roost_density = 250;
    int reflections = 1;
    double model_detail = 50;
    double model_texture_detail = 9;
    double fov = 110;
    int message_lines = 5;
    char bike[64] = "yz250f(2017)";
};

extern Settings settings;

// Gate 18 to 23 as a fresh configuration has them.
void settings_reset_defaults();
