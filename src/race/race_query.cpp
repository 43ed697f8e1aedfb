#include "race/race_query.h"

#include "content/track_objects.h"
#include "race/race_clock.h"

bool race_running() { return track_objects.timing.valid && race_step >= gate_drop_step; }

// The race order comes with the race rules.
int race_leader_finish_step() { return -1; }
