/*
 * Defines the global race record and generator; reset restores every default.
 */
#include "race/race_clock.h"

RaceState race;
Mt19937 game_random;

void race_state_reset() { race = RaceState{}; }
