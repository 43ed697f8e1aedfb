// The frame loop: paces drawing against fixed simulation steps until a quit is requested. Each frame
// draws the view, measures the real time gone by and runs as many steps as it is worth, each step fed
// with the input events whose time stamps belong to it.
#pragma once

#include <cstdint>

#include "app/frameloop_bindings.h"
#include "app/rumble.h"
#include "common/sim.h"   // game_clock

enum ViewMode { VIEW_RIDER = 0, VIEW_EDITOR = 2, VIEW_CHASE = 3, VIEW_TRACK_CAMERA = 4, VIEW_TITLE = 5 };
constexpr int MENU_NONE = -1;
constexpr int MENU_CHAT = 16;
constexpr double MAX_FRAME_SECONDS = 0.125;
constexpr int WARP_STEPS = 100;

struct FrameLoopStart {
    int frame_width, frame_height;
    bool menu_open;
    bool windowed;      // the frame size is remembered as xres x yres
};

struct FrameLoop {
    bool quit_requested;
    int view_mode;
    int menu_state;                 // MENU_NONE, or the open menu page
    bool paused;
    double accumulated, simulated;  // seconds: steps run while simulated < accumulated
    double last_frame;              // platform clock (seconds) at the previous measurement
    float control_inputs[CONTROL_INPUTS];
    int frame_time_histogram[8];
    double shortest_frame, longest_frame;
    int selected_camera;            // -1: the free camera
    bool auto_camera;
    bool camera_chosen;             // a digit key picked the trackside camera: no section cuts
    float orbit_angle, orbit_distance, orbit_height;
    float free_camera_speed;
    bool mouse_held;
    bool spy;                       // the `spy` setting: Next/Previous Bike while riding
    double quit_after;              // "--quit-after": leave once game_clock passes it (0: never)
    long steps, ticks, frames;      // counters for the tests and the statistics
    float last_dab;                 // sit/dab of the previous step (auto camera toggle)
    unsigned devices_made;          // controllers seen when the pad bindings were last registered
    RumbleState rumble;             // the local rider's last steps, for the pads' rumble
    // Called after every step's inputs are built (tests).
    void (*step_observer)();
};
extern FrameLoop frame_loop;

// Runs until the quit flag is set, with or without a window.
void frame_loop_run(const FrameLoopStart* start);

// The loop's state at its start: views, menus, clocks, cameras and the fixed keys' codes.
void frame_loop_begin(const FrameLoopStart* start);
// One pass of the loop; false once the loop should end.
bool frame_loop_frame();
// Frame step 5: measures the frame's duration (sleeping where the pacing asks) and adds it to the
// accumulated time and game_clock. Returns the duration added.
double frame_measure_time();
// Frame step 7: runs the steps the accumulated time is worth.
void frame_run_steps();
// One input event through the dispatch of a step.
void frame_dispatch_event(int32_t code, bool pressed);

// SIGINT and SIGTERM request a quit: the loop ends and the normal shutdown runs.
void frame_loop_install_signals();
