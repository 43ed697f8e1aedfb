// One full physics step of N bikes riding on flat ground (ground collision, dWorldStep, contact group
// emptied, bike_step), for 1, 10 and 40 bikes. BM_FullStep times the whole step and reports, as
// counters, the share of our own work against ODE's step measured in the same iterations:
// bike_step_per_ode = bike_step time / dWorldStep time, ours_per_ode = (collision + bike_step) /
// dWorldStep, and bike_step_us per bike. BM_OdeStep runs the same loop but times only dWorldStep
// (manual time), as the baseline on the same bodies, joints and contacts.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "content/datafile.h"
#include "content/surface.h"
#include "content/terrain.h"
#include "physics/bike.h"
#include "physics/bike_collide.h"
#include "physics/bike_step.h"
#include "physics/controls.h"
#include "physics/physics_step.h"
#include "physics/world.h"
#include "race/race_clock.h"
#include "race/race_query.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Fleet {
    Terrain ground;
    std::vector<Bike*> bikes;

    explicit Fleet(int count)
    {
        static bool folders = false;
        if (!folders) {
            // The generated game data, with a throw-away user folder.
            char tmpl[] = "/tmp/lmbench-step-XXXXXX";
            std::string dir = mkdtemp(tmpl);
            unsetenv("LM_HOME");
            data_use_build_game_folder();
            setenv("XDG_DATA_HOME", dir.c_str(), 1);
            data_shutdown();
            physics_library_init();
            folders = true;
        }
        physics_world_create();
        ground.tile_bits = 4;
        ground.tiles_per_side = 16;
        ground.points_per_side = 33;
        ground.spacing = 16;
        ground.tile_size = 32;
        ground.extent = 512;
        ground.heights.assign(33 * 33, 0.0f);
        ground.base_heights = ground.heights;
        ground.tile_map.assign(16 * 16, 0);
        Surface s = surface_defaults();
        s.friction[0] = {1.1f, 1.0f};
        ground.surfaces.items.assign(1, s);
        race_state_reset();
        // A grid of bikes 12 ft apart riding forwards with the stability a player starts with.
        for (int i = 0; i < count; i++) {
            Bike* b = bike_create("kx250f(2018)", i, "1", nullptr, nullptr, nullptr, nullptr);
            bike_drop(b, &ground, 100 + 12 * float(i % 8), 400 + 12 * float(i / 8), 0);
            setup_stability(&b->setup, 100);
            b->setup.auto_shift = true, b->setup.wheelie_aid = true;
            b->in.clutch = 1;
            bikes.push_back(b);
        }
    }
    ~Fleet()
    {
        for (Bike* b : bikes) bike_destroy(b);
        physics_world_destroy();
    }
    // Half throttle until 40 ft/s, then a gentle weave so that the steering and suspension work.
    void drive()
    {
        for (Bike* b : bikes) {
            const dReal* v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
            double speed2 = v[0] * v[0] + v[2] * v[2];
            b->in.throttle = speed2 < 1600 ? 0.5f : 0.1f;
            b->in.steering = (race.race_step / 256) % 2 ? 0.2f : -0.2f;
        }
    }
};

// The phases of one physics_step, stamped by its calls: the collision pass ends at t1, the world
// step at t2.
struct PhaseClock {
    Fleet* fleet;
    Clock::time_point t1, t2;
};

void collide_fleet(void* user)
{
    PhaseClock* c = static_cast<PhaseClock*>(user);
    for (Bike* b : c->fleet->bikes) bike_ground_collide(b, &c->fleet->ground);
    c->t1 = Clock::now();
}

void stamp_integrated(void* user) { static_cast<PhaseClock*>(user)->t2 = Clock::now(); }

void BM_FullStep(benchmark::State& state)
{
    Fleet fleet(int(state.range(0)));
    PhaseClock clock{&fleet, {}, {}};
    const PhysicsStepCalls calls = {&clock, collide_fleet, stamp_integrated};
    double collide = 0, ode = 0, step = 0;
    for (auto _ : state) {
        fleet.drive();
        auto t0 = Clock::now();
        physics_step(race_step_context(), fleet.bikes.data(), int(fleet.bikes.size()), &fleet.ground, &calls);
        auto t3 = Clock::now();
        race.race_step++;
        collide += std::chrono::duration<double>(clock.t1 - t0).count();
        ode += std::chrono::duration<double>(clock.t2 - clock.t1).count();
        step += std::chrono::duration<double>(t3 - clock.t2).count();
    }
    double n = double(state.iterations());
    state.counters["bike_step_per_ode"] = step / ode;
    state.counters["ours_per_ode"] = (collide + step) / ode;
    state.counters["bike_step_us"] = step / n / double(state.range(0)) * 1e6;
    state.counters["ode_us"] = ode / n * 1e6;
    state.counters["sim_s_per_s"] = benchmark::Counter(double(SIM_STEP), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FullStep)->Arg(1)->Arg(10)->Arg(40);

// The same steps, timing only the world step (manual time): the baseline on the same bodies, joints
// and contacts.
void BM_OdeStep(benchmark::State& state)
{
    Fleet fleet(int(state.range(0)));
    PhaseClock clock{&fleet, {}, {}};
    const PhysicsStepCalls calls = {&clock, collide_fleet, stamp_integrated};
    for (auto _ : state) {
        fleet.drive();
        physics_step(race_step_context(), fleet.bikes.data(), int(fleet.bikes.size()), &fleet.ground, &calls);
        race.race_step++;
        state.SetIterationTime(std::chrono::duration<double>(clock.t2 - clock.t1).count());
    }
}
BENCHMARK(BM_OdeStep)->Arg(1)->Arg(10)->Arg(40)->UseManualTime();

}  // namespace
