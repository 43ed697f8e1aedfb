// The flag marshals' pictures brought up to date with the race before each frame: the start flagger
// walks off once the gate has dropped, the lap flagger shows the halfway, last-lap and finish flags,
// and a gate flagger waves its warning flag while a rider lies settled at one of its gates.
#pragma once

// Updates every flagger's billboard (texture, and the start flagger's position). online: replayed
// riders whose last state is a second old or more are left out of the gate flaggers' marks, except
// local_slot.
void flaggers_update(bool online, int local_slot);

// The pictures' rules, for tests: the start flagger's picture (0..4) and walking progress at race time
// t (seconds since set-up) with a walk of duration seconds; the lap flagger's picture (0..3).
int start_flagger_picture(float t, float duration, float* walked);
int lap_flagger_picture();
