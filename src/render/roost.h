// Roost particles: the dirt a spinning wheel throws up and the V-shaped splash of a wheel in water.
// A fixed pool of particles, each tied for good to one of the hidden billboards at the start of the
// track's billboard table, threaded by a free list and a live list (no allocation while racing). The
// world tick emits and moves them inside the simulation step, and every random number comes from the
// pool's own generator, seeded at race set-up: the same race steps throw the same dirt on every
// replay, and the race's generator (robots, roster) never sees a draw from here.
#pragma once

#include <cstdint>

#include "common/random.h"
#include "common/sim.h"
#include "content/track_objects.h"

struct BikeWheel;

constexpr int ROOST_PARTICLES = ROOST_BILLBOARDS;    // particle i draws with billboard i
constexpr uint32_t ROOST_SEED = 0x526f6f73u;         // every race set-up starts the generator here
constexpr float ROOST_FRONT_ANGLE = 0.3926991f;      // pi/8: the front wheel's widest spread
constexpr float ROOST_REAR_ANGLE = 6.2831855f;       // 2 pi: the rear wheel's is set by its surface alone
constexpr float ROOST_GRAVITY = 32;                  // ft/s^2

struct RoostParticle {
    float position[3];       // world; also its billboard's foot point
    float velocity[3];       // ft/s
    int16_t surface;         // the roost entry that made it: surface of the track's table and entry 0..3
    int16_t entry;
};

// The links of both lists sit in an array of their own, beside the particles: walking the live list
// then chases through 8 KB that stay in cache, and the particles' own loads do not wait on each other.
struct RoostPool {
    RoostParticle particles[ROOST_PARTICLES];
    int next[ROOST_PARTICLES];   // next particle of its list, -1 at the end
    int free_head = -1;      // -1: empty
    int live_head = -1;
    int live_count = 0;
    Mt19937 random{ROOST_SEED};
    long spawned = 0;        // running totals since the last reset (benchmarks, tests)
    long dropped = 0;        // spawns refused by a full pool
    long moved = 0;          // particle steps
    int riders[MAX_RIDERS];  // this step's riders with a bike, for the budget rotation
};

// The pool as it stands (read-only: tests and benchmarks look at it).
const RoostPool& roost_pool();

// Every particle back on the free list in pool order, the live list empty, every particle's billboard
// hidden (texture 0), and the generator back at its seed.
void roost_reset();
// Takes a particle from the free list for entry `entry` of surface `surface` of the loaded track and
// shows its billboard; false (nothing happens) when the pool is full or there is no such entry.
bool roost_spawn(const float position[3], const float velocity[3], int surface, int entry);
// Up to budget particles per roost entry for one wheel. simulated: the wheel's contact is the one the
// physics found this step; otherwise (replayed riders) it is looked up against the ground here.
// max_angle caps the spread of the throw round the tyre.
void roost_emit(const BikeWheel* wheel, bool simulated, int budget, float max_angle);
// This step's roost of every rider with a bike: render_settings.roost_frequency / 100 particles per
// entry and wheel (the fraction by chance), front wheel then rear wheel.
void roost_emit_riders();
// Moves every live particle by one step; those falling below the ground go back to the free list.
void roost_step();
