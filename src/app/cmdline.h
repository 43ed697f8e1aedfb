// The command line: options are read left to right against the option table, first match wins.
#pragma once

#include <cstdio>

struct StartupOptions {
    bool fugly = false;
    bool nosound = false;
    bool learn = false;
    bool nommx = false;
    bool practice = false;
    bool warp = false;
    int erode = 0;                      // floor(amount x 1024), amount 0..100
    double max_detail_distance = 0;
    double lock_fps = 0;
    double fake_lag = 0;                // seconds, 0..1
    int fake_loss = 0;                  // percent
    const char* record_audio = nullptr;
    bool record_video = false;
    int rotate_lineup = 0;
    bool editor = false;
    bool hidden_pause = false;
    bool hidden_hud = false;
    int depth = 16;
    int zdepth = 16;
    bool accurate_skip = false;
    const char* track = nullptr;
    bool connect = false;
    const char* password = nullptr;
    float chase_center[3] = {0.0f, 2.52f, 0.52f};
    bool open_home = false;
    bool glfinish = false;
    bool print_orientation = false;
    bool headless = false;              // no window, audio or OpenGL
    bool race = false;                  // start the New Race menu's race, no menu open
    bool time_trial = false;            // start a time trial on the track (--track or the saved one)
    const char* series = nullptr;       // start the next event of this points series
    bool series_practice = false;       // ... as practice: its result does not count
    bool series_reset = false;          // ... after starting the series over
    double quit_after = 0;              // leave once game_clock passes it; 0: never
    const char* telemetry = nullptr;    // CSV of the watched rider every step
    const char* telemetry_udp = nullptr;   // live datagrams to HOST:PORT (else the setting's)
    bool windowed = false;              // a window of --width x --height instead of full screen
    int threads = 0;                    // physics threads; 0: one per processor core
    bool record = false;                // races of this run record a demo (the record setting, not saved)
    const char* file_argument = nullptr;
};

extern StartupOptions startup_options;

enum CmdlineResult { CMDLINE_OK = 0, CMDLINE_ERROR = 1, CMDLINE_OPEN_HOME = 2, CMDLINE_HELP = 3 };

// Parses argv[1..argc-1] into startup_options, the settings and the render settings.
// Error messages go to err; the caller ends the program on anything but CMDLINE_OK.
CmdlineResult cmdline_parse(int argc, char** argv, FILE* err);
void cmdline_print_help(FILE* out);
