// Rider tables and starting a race.
#pragma once

#include "common/sim.h"

// The slot type of every starting gate (the first forty mirror the gate settings).
extern int lineup[MAX_RIDERS];

// No bike in any slot, every rider kind reset, lineup all Empty, nobody in the race order.
void race_tables_reset();
// Frees every bike and the race's growable lists.
void race_free_all();

struct RaceStart {
    const char* track;
    bool playback;
    bool record;
    double minutes;
    int laps;
    int skill;
};
// Loads the track and sets up the race; 0 when the track cannot be loaded.
int race_start(const RaceStart* start);
