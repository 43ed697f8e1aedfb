// Results, points series and time trial: what the world tick and race set-up call of them. The
// results module fills these in; until then there are no results and no ghosts.
#pragma once

// Recomputes the standings (online, every 512 steps).
void results_update();
// Time trial: the player completed a lap (ghost and demos replaced).
void time_trial_lap_turnover();
// Time trial: forgets the player's last lap time (a new attempt).
void time_trial_clear_last_lap();
// At shutdown: brings the points series up to date.
void series_update_at_exit();
