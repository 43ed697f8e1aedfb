// The starting gate: one hinged plate per gate slot of the track, standing until the drop step and
// then falling forward, held up for as long as a bike touches it. The plates are the track's gate
// statues; the gate rewrites their orientation, the collision pass stamps their last touched step.
#pragma once

#include "content/track_objects.h"

struct Bike;

constexpr float GATE_FULL_TILT = 0.5890486f;      // radians about the plate's x axis when standing
constexpr float GATE_GRAVITY = 32.0f;             // growth of the fall speed, tilt per s^2
constexpr float GATE_MAX_FALL_SPEED = 8.0f;       // tilt per s
constexpr int GATE_ACTIVE_STEPS = 1280;           // the gate moves and reacts until 10 s after the drop

struct StartGate {
    int statue;           // index into track_objects.statues
    float rest[9];        // resting orientation (row-major, columns are the plate's axes)
    float tilt;           // 1 standing .. 0 fallen
    float fall_speed;
};

struct StartingGate {
    StartGate gates[MAX_GATE_SLOTS];
    int count;
};

extern StartingGate starting_gate;

// Builds the gate list from the loaded track's slots (gates whose statue does not exist are left out)
// and stands every gate up.
void starting_gate_setup();
// Whether the gate still moves and reacts at race_step for a drop at drop_step.
bool starting_gate_active(int drop_step);
// A bike that is not simulated touches the gates without being pushed: every gate it touches records
// race_step. For bikes of riders who are only replayed (the physics stamps the others).
void starting_gate_stamp(Bike* bike);
// One step of the gate's animation for a drop at drop_step.
void starting_gate_step(int drop_step);
// The orientation of a plate at a tilt: rest times a turn about the plate's own x axis.
void gate_orientation(const float rest[9], float tilt, float out[9]);
