/*
 * Holds the one definition of game_clock, which starts at zero seconds.
 */
#include "common/sim.h"

double game_clock = 0;
