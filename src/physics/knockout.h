// How long a crashed rider stays down: the process-wide knockout list. Entry min(n, 15) is added to
// the countdown of a rider's crash after his n crashes since the last reset. All 0 at start and after
// a disconnect; a race server may replace the list.
#pragma once

constexpr int KNOCKOUT_ENTRIES = 16;
constexpr int KNOCKOUT_MAX_STEPS = 460800;   // one hour

extern int knockout[KNOCKOUT_ENTRIES];

// Every entry back to 0.
void knockout_reset();
// Fills the list in order from count values, each clamped to 0..KNOCKOUT_MAX_STEPS; entries beyond the
// values given repeat the last one (0 when none is given).
void knockout_set(const int* values, int count);
// The extra steps of a crash after crash_count earlier ones.
int knockout_steps(int crash_count);
