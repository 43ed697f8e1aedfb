// The race record: the clock, the length and the rules of the race under way, which every race set-up
// starts afresh (race_state_reset), and the one random generator of races and robots, which lives
// across races (each set-up seeds it from the step the last race ended with).
#pragma once

#include "common/random.h"
#include "common/sim.h"

// False-start state of the local player in an online race: where race set-up placed the bike and how
// many more steps the bike is held.
struct FalseStart {
    float start_position[3];
    int hold;
};

constexpr int READY_STEPS = 640;                 // 5 s after the set-up
constexpr int TIME_TRIAL_START_STEP = 38400;     // 300 s: the starting gate is long gone
constexpr int TIMED_RACE_LAPS = 1000000;         // laps_to_finish and halfway_lap of a timed race

struct RaceState {
    int race_step = 0;             // steps since race set-up (a time trial starts at TIME_TRIAL_START_STEP)
    int gate_drop_step = 0;        // the step the starting gate falls
    int race_minutes_steps = 0;    // time limit in steps, 0 for a race on laps only
    int race_laps = 0;             // laps, or the extra laps of a timed race
    int laps_to_finish = 0;
    int halfway_lap = 0;
    int ready_step = READY_STEPS;  // when riders get ready (robots rev, the display counts down)
    bool time_trial_mode = false;
    int erosion_amount = 0;        // amount x 1024; 0: the ground never changes
    bool results_frozen = false;
    FalseStart false_start = {};
};
extern RaceState race;

// Everything of the race record back to a race that has not begun.
void race_state_reset();

// MT19937 seeded at every race set-up; robots draw from it too.
extern Mt19937 game_random;

// A uniform value in [0, 1) from 31 random bits.
inline double game_random_unit() { return double(game_random() >> 1) * (1.0 / 2147483648.0); }
