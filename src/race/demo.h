// Demo files: recording and playback. Not built yet: no demo opens, records or plays.
#pragma once

struct RiderIdentity;

// Opens a demo for playback; on success writes its track directory into track (size bytes) and returns 1.
int demo_open_playback(const char* name, char* track, int size);
// Closes the demo being played, if any.
void demo_close_playback();
// Riders of the demo being played (0 when none is open).
int demo_rider_count();
// The next demo rider for an empty slot during playback: its identity; the slot is remembered for the
// demo reader. False when the demo has no more riders.
bool demo_take_rider(int slot, RiderIdentity* out);

// Recording: start a new demo, finish (close) the one being recorded.
void demo_start_recording();
void demo_finish_recording();
// Every step: snapshots of the simulated riders into their histories and demo blocks (force: now,
// whatever the step); then reading ahead in the demo being played.
void record_history(bool force);
void read_demo_ahead();
