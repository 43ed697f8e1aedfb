#include "race/race_clock.h"

int race_step = 0;
int gate_drop_step = 0;
