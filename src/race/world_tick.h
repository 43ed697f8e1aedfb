// The world tick: the one thing that advances simulated time, by one step of SIM_STEP, for every
// rider, the starting gate, the physics world, the ground, the roost, the clock and the demos.
#pragma once

#include "common/digest.h"

struct Bike;

void world_tick();

constexpr int FALSE_START_HOLD_STEPS = 1920;    // 15 s
constexpr float FALSE_START_DISTANCE2 = 9.0f;   // moving 3 ft before the drop is a false start

// Has not finished, has passed a gate and was on course at each of its last four gates (online, the
// collision pass and the hidden riders leave out those who are not while the local rider is).
bool racing_normally(Bike* bike);

// The rule for the local player's bike in one step (online only; exposed for the tests).
void false_start_rule(Bike* bike);

// Suspension telemetry of the watched rider for the head-up display's graph ("togglegraph").
constexpr int TELEMETRY_SIZE = 1024;
struct SuspensionTelemetry {
    bool on;
    int write;     // the next entry; the rings start again from empty when it reaches TELEMETRY_SIZE
    float fork_travel[TELEMETRY_SIZE], fork_velocity[TELEMETRY_SIZE], fork_damping[TELEMETRY_SIZE];
    float shock_travel[TELEMETRY_SIZE], shock_velocity[TELEMETRY_SIZE], shock_damping[TELEMETRY_SIZE];
};
extern SuspensionTelemetry suspension_telemetry;

// Wall time spent in the tick and in its physics world step, gathered while enabled (benchmarks).
struct TickProfile {
    bool enabled;
    long ticks;
    double tick_seconds;
    double physics_seconds;     // dWorldStep and emptying the contact group
    double collide_seconds;     // track objects, gate and bike-against-bike collisions
    double erosion_seconds;     // wheel erosion and the erosion queue
    double gates_seconds;       // gate progress (with the race order updates it causes) and line recording
    double robots_seconds;      // the robot driver
    double physics_started;     // when this tick's world step began
};
extern TickProfile tick_profile;

// The digest of every bike body's position, orientation (quaternion) and linear and angular velocity,
// in rider order: two runs of the same race with the same inputs give the same digest, bit for bit.
Digest world_state_digest();
