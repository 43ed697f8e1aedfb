// The race's clock and settings: steps since race set-up, the step the gate drops, the race length,
// the erosion amount and the one random generator of races and robots.
#pragma once

#include "common/random.h"
#include "common/sim.h"

extern int race_step;             // steps since race set-up (a time trial starts at TIME_TRIAL_START_STEP)
extern int gate_drop_step;        // the step the starting gate falls
extern int race_minutes_steps;    // time limit in steps, 0 for a race on laps only
extern int race_laps;             // laps, or the extra laps of a timed race
extern int laps_to_finish;
extern int halfway_lap;
extern int ready_step;            // when riders get ready (robots rev, the display counts down)
extern bool time_trial_mode;
extern int erosion_amount;        // amount x 1024; 0: the ground never changes
extern bool results_frozen;

// MT19937 seeded at every race set-up; robots draw from it too.
extern Mt19937 game_random;

constexpr int READY_STEPS = 640;                 // 5 s after the set-up
constexpr int TIME_TRIAL_START_STEP = 38400;     // 300 s: the starting gate is long gone
constexpr int TIMED_RACE_LAPS = 1000000;         // laps_to_finish and halfway_lap of a timed race

// A uniform value in [0, 1) from 31 random bits.
inline double game_random_unit() { return double(game_random() >> 1) * (1.0 / 2147483648.0); }
