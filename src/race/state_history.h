// Per-rider state history: a ring of the 128 most recent (step, snapshot) entries per rider slot. The
// demo writer fills the local riders' rings, the demo reader and the network client the replayed
// riders'; the world tick poses every replayed rider from its ring, interpolated to the step.
#pragma once

#include "common/sim.h"
#include "race/snapshot.h"

constexpr int HISTORY_SIZE = 128;
constexpr int HISTORY_EXTRAPOLATE_STEPS = 64;   // at most half a second past the newest entry
constexpr int HISTORY_HIDE_STEPS = 128;         // a replayed rider shows up to 1 s outside its entries

// Walking back from head the steps strictly decrease until an empty entry (step -1) or all 128.
struct StateHistory {
    int steps[HISTORY_SIZE];
    RiderSnapshot snapshots[HISTORY_SIZE];
    int head;      // the newest entry
    int pending;   // entries added since the demo writer last wrote them (0..128)
};
extern StateHistory state_history[MAX_RIDERS];

// Empties the rings of all riders.
void history_clear();
// Puts a snapshot for step into the slot's ring in step order; the first one stored for a step wins.
void add_state_to_history(int slot, const RiderSnapshot& s, int step);
// Places a replayed rider's bodies at its state interpolated for step (clamped to >= 0).
void set_from_history(int slot, int step);
// Whether the rider is neither drawn nor heard now.
bool rider_hidden(int slot);

// The entries around step: older a and newer b (ring indices; a == b when only one fits); false when
// the ring is empty.
bool history_bracket(int slot, int step, int* a, int* b);
// The step of the slot's newest entry, -1 when the ring is empty.
int history_newest_step(int slot);

// The demo version whose snapshots are being replayed (4, 5 or 6; 5 when no demo plays); the demo
// reader sets it.
extern int history_version;
