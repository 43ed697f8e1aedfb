#include "race/results.h"

// The results module fills these in.
void results_update() {}
void time_trial_lap_turnover() {}
void time_trial_clear_last_lap() {}
void series_update_at_exit() {}
