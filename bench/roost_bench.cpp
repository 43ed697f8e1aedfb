// Roost particles in a full field: 40 riders on the outdoor track ("valley") rev at the gate with the
// clutch pulled and launch at full throttle when it drops, then ride on flat out for five seconds:
// the spinning rear tyres fill the pool. Each iteration sets up a fresh race (not timed) and times
// the world ticks from the drop on, with the roost frequency of the default settings (250), the
// emission and the particle update timed inside the same ticks. Counters, per simulated second:
// spawned_per_sim_s, moved_per_sim_s (particle steps) and dropped_per_sim_s (spawns refused by the
// full pool); live_mean, the particles alive on average; roost_share, the share of the world tick
// spent on roost (goal: below 0.03) and emit_part, the emission's part of that; sim_s_per_s,
// simulated seconds per wall second of the ticks.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_world.h"
#include "common/clock.h"
#include "physics/controls.h"
#include "physics/physics_threads.h"
#include "race/race_clock.h"
#include "race/race_hooks.h"
#include "race/riders.h"
#include "race/world_tick.h"
#include "render/render_settings.h"
#include "render/roost.h"

namespace {

constexpr int RIDERS = 40;
constexpr int DROP = 128;
constexpr int RIDE_STEPS = 5 * 128;

bool prepared()
{
    static int state = 0;
    if (state) return state > 0;
    std::string folder;
    state = bench_race_world(&folder) ? 1 : -1;
    return state > 0;
}

// Wall time spent in the roost hooks, gathered by wrappers round them.
double roost_seconds = 0, emit_seconds = 0;
void timed_emit()
{
    double t0 = steady_seconds();
    roost_emit_riders();
    roost_seconds += steady_seconds() - t0;
    emit_seconds += steady_seconds() - t0;
}
void timed_step()
{
    double t0 = steady_seconds();
    roost_step();
    roost_seconds += steady_seconds() - t0;
}

void flat_out(bool before_drop)
{
    Controls c{};
    c.throttle = 1;
    c.clutch_lever = before_drop ? 1.0f : 0.0f;
    c.lean = -1;
    for (int i = 0; i < RIDERS; i++) apply_controls(rider_table[i].bike, c);
}

void BM_RoostFullField(benchmark::State& state)
{
    if (!prepared()) {
        state.SkipWithError("no game data");
        return;
    }
    const RaceHooks saved = race_hooks;
    const int frequency = render_settings.roost_frequency;
    race_hooks.roost_reset = roost_reset;
    race_hooks.roost_emit = timed_emit;
    race_hooks.roost_step = timed_step;
    render_settings.roost_frequency = 250;
    physics_threads_set(1);
    double tick_seconds = 0, roost_timed = 0, live_sum = 0;
    long spawned = 0, moved = 0, dropped = 0;
    roost_seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bool ok = bench_valley_field(RIDERS, DROP);
        while (ok && race.race_step <= DROP) {
            flat_out(true);
            world_tick();
        }
        const double roost_before = roost_seconds;
        const RoostPool& pool = roost_pool();
        const long spawned_before = pool.spawned, moved_before = pool.moved, dropped_before = pool.dropped;
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("race set-up failed");
            break;
        }
        double t0 = steady_seconds();
        for (int s = 0; s < RIDE_STEPS; s++) {
            flat_out(false);
            world_tick();
            live_sum += pool.live_count;
        }
        tick_seconds += steady_seconds() - t0;
        roost_timed += roost_seconds - roost_before;
        state.PauseTiming();
        spawned += pool.spawned - spawned_before;
        moved += pool.moved - moved_before;
        dropped += pool.dropped - dropped_before;
        state.ResumeTiming();
    }
    race_hooks = saved;
    render_settings.roost_frequency = frequency;
    const double sim = double(state.iterations()) * RIDE_STEPS * SIM_STEP;
    if (sim <= 0 || tick_seconds <= 0) return;
    state.counters["spawned_per_sim_s"] = double(spawned) / sim;
    state.counters["moved_per_sim_s"] = double(moved) / sim;
    state.counters["dropped_per_sim_s"] = double(dropped) / sim;
    state.counters["live_mean"] = live_sum / (double(state.iterations()) * RIDE_STEPS);
    state.counters["roost_share"] = roost_timed / tick_seconds;
    state.counters["emit_part"] = emit_seconds / roost_seconds;
    state.counters["sim_s_per_s"] = sim / tick_seconds;
}

BENCHMARK(BM_RoostFullField)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
