// What the rider physics asks of the race: whether a race is under way and when its leader finished.
// A race is under way once the gate has dropped on a track with timing.
#pragma once

#include "physics/world.h"

struct Bike;

bool race_running();
// The race step at which the leader took the chequered flag; -1 while nobody has.
int race_leader_finish_step();
// Whether the rider's race is over: he finished, or the leader has and the rider completed a lap
// since (then it stays over: the bike remembers it).
bool rider_race_over(Bike* bike);
// The race facts of the physics step now: the race clock and the answers above.
StepContext race_step_context();
