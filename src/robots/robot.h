// Robot control: a robot rides an ordinary bike through the same inputs a human gives. It follows a path
// chained from the line library's recorded lines, holds and revs at the gate and launches after a
// personal reaction time, leans into the path's curves at the recorded speeds (slower for grip, jumps
// and riders in the way), and falls back to a slow recovery when it stops making progress.
#pragma once

#include "common/sim.h"

struct Bike;

struct RobotPersonality {
    const char* name;
    int plan_near, plan_far;     // plan types when leading by at most / more than the threshold
    float lead_threshold;        // s
    float reaction_min, reaction_max;   // s after the gate drop
};
constexpr int PERSONALITIES = 5;   // 0 "empty" (a human), then ash, birch, cedar, tester
extern const RobotPersonality robot_personalities[PERSONALITIES];

// Per rider, beside the bike (the path itself is the bike's robot_path).
struct RobotState {
    Bike* bike;                  // the robot's bike, null when none
    int personality;             // 0 human, 1..4 robot
    int target_index;            // path point being approached
    int plan_segment;            // next segment whose line has to be chosen
    int progress_tick;           // when it last reached a path point
    int recovery;                // 0 normal, 3 entered; counts down per point reached
    float start_timer;           // s; 0 unset, negative while revving
    int line_ring[4];            // ids of the lines chosen per segment mod 4
    float throttle_state;
    int grip_limited_tick;
    int last_gate_tick;          // when it last passed a gate (crash charging)
    bool finish_slowed;          // its path was slowed down after the finish
    bool chosen_once;            // it has made its first line choice of the race
    bool righting = false;       // standing a fallen bike up: held until it is nearly upright
    int pass_side = 0;           // passing a slow rider on its left (-1) or right (+1); 0 not passing
    int pass_tick = 0;           // when it last aimed beside a slow rider
    int blocker = -1;            // the rider it last slowed for, -1 none (diagnostics)
    float target_speed = 0;      // ft/s, the last target speed of normal driving (diagnostics)
    float lean_want = 0;         // rad, the lean it asked for last (diagnostics)
    float line_speed = 0;        // ft/s, the path's own speed there, before the slowing (diagnostics)
    unsigned slowed_by = 0;      // what lowered the target speed last (diagnostics: 1 traffic, 2 grip, 4 jump)
};
extern RobotState robot_states[MAX_RIDERS];

// What the robots ask of the race above them; app_attach fills it in. Null members: no other riders
// are seen, nobody leads, random numbers come from the robots' own generator.
struct RobotRaceHooks {
    Bike* (*rider_bike)(int rider) = nullptr;
    // Ticks by which rider leads the second rider (at the last gate the second passed); -1 when the
    // rider does not lead or rides alone.
    int (*lead_ticks)(int rider) = nullptr;
    double (*random_unit)() = nullptr;          // uniform in [0, 1) from the race's generator
};
extern RobotRaceHooks robot_race_hooks;

constexpr int ROBOT_READY_STEP = 640;   // riders get ready 5 s after the set-up

// Personality by name ("ash", "birch", "cedar", "tester"); an unknown name logs and selects "ash". Resets
// the robot's state and path.
void robot_set_personality(Bike* bike, const char* name);
int robot_personality_index(const char* name);
// Forgets a rider's robot state (a human again).
void robot_clear(int rider);
// Writes the bike's control inputs for this step (inside the physics step: the step's race clock is read
// from physics.step).
void robot_control(Bike* bike);
// robot_control for the threaded step. robot_control_ahead may run on any thread ahead of the riders
// before this one: it does what reads only the robot's own bike and the tick's traffic, and returns
// true when that was all; false when the rest reads what the other riders' steps change (a line
// choice, the start's random numbers, the log), and robot_control_turn must finish it at the
// rider's turn. Together they do exactly what robot_control does.
bool robot_control_ahead(Bike* bike);
void robot_control_turn(Bike* bike);
// Gathers every rider's frame as the tick's traffic (robot_control does it at its first call of a
// tick); before robots are driven side by side.
void robot_traffic_gather(int now);

// ---- The pieces, for the line library and the tests ----

// The plan type of the robot's next choice: its personality's far type when it leads the second rider
// by more than its lead threshold, else the near type.
int robot_plan_type(const Bike* bike);
// The line choice for the robot's plan segment (nothing when the segment has no lines); now in ticks.
void robot_choose_line(Bike* bike, int now, double race_seconds);
// Nearest path position: index plus fraction; -1 when the path is empty.
float robot_nearest_path_position(const Bike* bike);
// The avoidance weight w and gap G at race time t (s).
void robot_avoidance_gap(double t, float* w, float* gap);
// The pursuit law: the turn radius to a target at (x right, z ahead) of a bike turning on radius r_cur.
float robot_pursuit_radius(float x, float z, float r_cur);
// Whether the robot's frame is on the line it follows (the crediting test).
bool robot_on_line(const Bike* bike);
