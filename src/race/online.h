// The network race state as the world tick and race set-up read it. The network client fills it in;
// until it does, the game is never connected.
#pragma once

#include "common/sim.h"

struct NetRaceState {
    bool connected = false;
    int local_slot = MAX_RIDERS;        // the local player's rider number, MAX_RIDERS when none
    int race_slot = MAX_RIDERS;         // MAX_RIDERS while the local player warms up outside the race
    float off_course_bias = 10.0f;      // seconds ("off_course_bias")
    float off_course_scale = 1.5f;      // "off_course_scale"
    int gate_drop_step = 0;             // the server's drop step of the announced race
    int erode = 0;                      // the server's erosion amount (amount x 1024)
    const char* track = nullptr;        // the server's track folder, null when none
};

extern NetRaceState net;
