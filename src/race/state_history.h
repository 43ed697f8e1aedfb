// Per-rider state history: the ring of recent rider snapshots that replayed riders are posed from.
// The snapshots come with the history module; until then the rings are always empty.
#pragma once

// Empties the rings of all riders.
void history_clear();
// Places a replayed rider's bodies at its state interpolated for step (clamped to >= 0).
void set_from_history(int slot, int step);
