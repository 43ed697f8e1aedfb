// The simulation step of the bikes, written once: the collision pass adds the step's contact joints,
// ODE steps the world once by SIM_STEP, the contact group is emptied, then every bike takes its own
// step (suspension, steering, engine, tyres, rider) in order. The world tick, the tests and the
// benchmarks all step through here. On several physics threads the bikes whose before_bike_ahead
// allows it take their own steps side by side first, their joints kept back and made at each bike's
// turn, so the world ends up exactly as after the serial loop.
#pragma once

struct Bike;
struct StepContext;
struct Terrain;

// What the caller adds around the step's phases. Every member may be null.
struct PhysicsStepCalls {
    void* user = nullptr;
    // Adds every contact joint of the step. Null: each bike against the ground only.
    void (*collide)(void* user) = nullptr;
    // After the world step, before the bikes' own steps (the ground erodes here).
    void (*integrated)(void* user) = nullptr;
    // Just before and just after each bike's own step (robot control, gate progress).
    void (*before_bike)(void* user, Bike* bike) = nullptr;
    void (*after_bike)(void* user, Bike* bike) = nullptr;
    // On several threads: what of before_bike may run ahead of the riders before this one, on any
    // thread, reading nothing the others' steps and after_bike change. True when that was all of
    // before_bike: the bike's own step then runs ahead too, and only after_bike waits for its turn.
    // False: before_bike runs at the bike's turn and finishes what this left. Null: nothing runs ahead.
    bool (*before_bike_ahead)(void* user, Bike* bike) = nullptr;
};

// One step of count bikes on terrain t with the race facts ctx (kept in physics.step for the step's
// parts to read). It does not advance ctx.race_step: the caller's clock does.
void physics_step(const StepContext& ctx, Bike* const* bikes, int count, const Terrain* t,
                  const PhysicsStepCalls* calls = nullptr);

// Only the world step: dWorldStep by SIM_STEP and the contact group emptied (for tests of bodies and
// joints without the bikes' own step).
void physics_integrate();
