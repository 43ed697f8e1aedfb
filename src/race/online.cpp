/*
 * Defines the one global network race state with its default member values.
 */
#include "race/online.h"

NetRaceState net;
