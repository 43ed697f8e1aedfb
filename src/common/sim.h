// Constants of the simulation shared by physics, racing and the rest: the fixed step and the size of
// the rider table.
#pragma once

constexpr int MAX_RIDERS = 160;           // also "no rider" where a rider number is stored
constexpr double SIM_STEP = 1.0 / 128.0;  // seconds per world step

// Seconds of game time, advanced by the frame loop; message expiry, animations and the mechanic's
// refusals read it.
extern double game_clock;
