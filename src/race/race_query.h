// What the rider physics asks of the race: whether a race is under way and when its leader finished.
// The race rules answer from their race state; until they run, a race is under way once the gate has
// dropped on a track with timing, and nobody has finished.
#pragma once

bool race_running();
// The race step at which the leader took the chequered flag; -1 while nobody has.
int race_leader_finish_step();
