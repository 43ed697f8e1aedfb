#include "race/race_clock.h"

int race_step = 0;
int gate_drop_step = 0;
int race_minutes_steps = 0;
int race_laps = 0;
int laps_to_finish = 0;
int halfway_lap = 0;
int ready_step = READY_STEPS;
bool time_trial_mode = false;
int erosion_amount = 0;
bool results_frozen = false;
Mt19937 game_random;
