// The order in which a rider passes the track's timing gates: his sequence positions 0, 1, 2, ...
// map to the first-lap entries and then, lap after lap, to the normal-lap entries of the loaded
// track's timing data (track_objects.timing).
#pragma once

// The checkpoint of sequence position g; -1 when the track has no timing or g is negative.
int gate_checkpoint(int g);
// Whether position g is the last gate of a lap.
bool gate_is_lap_end(int g);
// Whether position g is a segment gate of the robots' line library (an unmarked entry).
bool gate_is_segment_gate(int g);
// The running segment number of a rider who has passed `progress` positions: the segment gates among
// them.
int gate_segment(int progress);
