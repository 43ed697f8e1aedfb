// Results and time trial: the final classification a race ends with (and "@results.txt"), and the
// time trial's best and last laps with the ghost of the fastest lap.
#pragma once

#include "common/sim.h"

// One rider of the final classification.
struct FinalEntry {
    int rider;
    int gate_progress;   // positions passed after the cutting penalty took whole laps away
    int final_time;      // race step of its last passed position plus the remaining penalty; 0: none
    int penalty;         // steps of cutting penalty that remain after whole laps were taken
    int laps_taken;      // whole laps the cutting penalty took away
};

// What results_finish made: the riders sorted like the race order. Lives from results_finish until
// the next race set-up (results_clear) or a demo rewind.
struct FinalClassification {
    FinalEntry entries[MAX_RIDERS];
    int count = 0;
};
extern FinalClassification final_classification;

// The race is over: makes the final classification, writes "@results.txt" when the leader has
// finished, freezes the results and records the points-series result.
void results_finish();
// Forgets the final classification (race set-up).
void results_clear();
// The "@results.txt" text of the final classification, dated date (seconds since 1970), into out
// (at most size bytes, always terminated); the length it needs.
int results_text(char* out, int size, long date);

// Time trial: best and last lap in steps (0: none yet).
struct TimeTrial {
    int best_lap = 0;
    int last_lap = 0;
    int laps = 0;        // timed laps the player completed
};
extern TimeTrial time_trial;

// Recomputes the standings (online, every 512 steps).
void results_update();
// Time trial: the player completed a lap (ghost and demos replaced).
void time_trial_lap_turnover();
// Time trial: forgets the player's last lap time (a new attempt).
void time_trial_clear_last_lap();
// Time trial: the ghost completed a lap, whose time may lower best_lap.
void time_trial_ghost_lap();
// Time trial: no best or last lap yet (race set-up).
void time_trial_reset();
