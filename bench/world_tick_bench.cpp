// The world tick with 1, 10, 40 and 160 riders on the outdoor track ("valley" of the generated game
// data): the riders stand at consecutive gates (and rows behind them), wait for the gate with the
// clutch pulled, then ride off together on full throttle, shifting up twice. Each iteration sets up a
// fresh race (not timed) and runs 10 s of race time (timed). Counters: sim_s_per_s, simulated seconds
// per wall second; ode_share, the share of the tick spent in dWorldStep and emptying the contact
// group; collide_share, the share of the collision pass.
//
// Game data: the build's game folder beside this benchmark's folder.
#include <benchmark/benchmark.h>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "content/datafile.h"
#include "content/model.h"
#include "content/shape.h"
#include "content/texture.h"
#include "content/track.h"
#include "physics/controls.h"
#include "physics/statue_buckets.h"
#include "physics/world.h"
#include "race/race_clock.h"
#include "race/race_setup.h"
#include "race/riders.h"
#include "race/world_tick.h"
#include "robots/robot.h"

namespace {

constexpr int DROP_STEP = 128;
constexpr int RIDE_STEPS = 1280;

bool world_ready()
{
    static int state = 0;   // 0 not tried, 1 ready, -1 failed
    if (state) return state > 0;
    // The build's game folder, whatever folders the benchmarks before this one pointed at.
    unsetenv("LM_HOME");
    data_use_build_game_folder();
    char tmpl[] = "/tmp/lmbench-tick-XXXXXX";
    if (!mkdtemp(tmpl)) return (state = -1) > 0;
    setenv("XDG_DATA_HOME", tmpl, 1);
    data_shutdown();
    physics_library_init();
    physics_world_create();
    statue_buckets_create();
    race_tables_reset();
    state = 1;
    return true;
}

bool field(int riders)
{
    static int codes[MAX_RIDERS];
    codes[0] = 1;   // the player
    RaceStart start;
    start.track = "valley";
    start.lineup = codes;
    start.laps = 1000;
    start.drop_step = DROP_STEP;
    if (!race_setup(&start)) return false;
    for (int i = 1; i < riders; i++)
        if (!race_add_local_rider(i)) return false;
    return true;
}

Controls script(int step)
{
    Controls c{};
    if (step <= DROP_STEP) {
        c.clutch_lever = 1;
        return c;
    }
    c.throttle = 1;
    c.shift = (step > 320 && step < 330) || (step > 512 && step < 522) ? 1.0f : 0.0f;
    return c;
}

// Times the same launch of `riders` riders from the gate, each iteration set up afresh (the set-up is
// not timed), with the tick profile gathering the shares of the tick's parts.
void ride_launches(benchmark::State& state, int riders)
{
    tick_profile = TickProfile{};
    for (auto _ : state) {
        state.PauseTiming();
        bool ok = field(riders);
        tick_profile.enabled = true;
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("race set-up failed");
            break;
        }
        for (int s = 0; s < RIDE_STEPS; s++) {
            Controls c = script(race.race_step);
            for (int i = 0; i < riders; i++)
                if (rider_table[i].bike) apply_controls(rider_table[i].bike, c);
            world_tick();
        }
        state.PauseTiming();
        tick_profile.enabled = false;
        state.ResumeTiming();
    }
    double sim = double(state.iterations()) * RIDE_STEPS * SIM_STEP;
    state.counters["sim_s_per_s"] = benchmark::Counter(sim, benchmark::Counter::kIsRate);
}

void BM_WorldTick(benchmark::State& state)
{
    if (!world_ready()) {
        state.SkipWithError("no game data");
        return;
    }
    ride_launches(state, int(state.range(0)));
    if (tick_profile.tick_seconds > 0) {
        state.counters["ode_share"] = tick_profile.physics_seconds / tick_profile.tick_seconds;
        state.counters["collide_share"] = tick_profile.collide_seconds / tick_profile.tick_seconds;
    }
}

BENCHMARK(BM_WorldTick)->Arg(1)->Arg(10)->Arg(40)->Arg(160)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same start with the ground eroding (amount 1): erosion_share is the share of the tick spent on
// wheel erosion and the erosion queue, gates_share the share of the gate progress of every rider.
void BM_WorldTickRaceRules(benchmark::State& state)
{
    if (!world_ready()) {
        state.SkipWithError("no game data");
        return;
    }
    int erode = race_defaults.erode;
    race_defaults.erode = 1024;
    ride_launches(state, int(state.range(0)));
    race_defaults.erode = erode;
    if (tick_profile.tick_seconds > 0) {
        state.counters["erosion_share"] = tick_profile.erosion_seconds / tick_profile.tick_seconds;
        state.counters["gates_share"] = tick_profile.gates_seconds / tick_profile.tick_seconds;
    }
}

BENCHMARK(BM_WorldTickRaceRules)->Arg(40)->Arg(160)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Robots racing on the valley's expert lines: each iteration sets up a field of robots and lets it
// get going (8 s after the drop, not timed), then times 10 s of racing. robots_share is the share of
// the tick spent in the robot driver.
void BM_WorldTickRobots(benchmark::State& state)
{
    if (!world_ready()) {
        state.SkipWithError("no game data");
        return;
    }
    robot_race_hooks.rider_bike = [](int rider) { return rider_table[rider].bike; };
    int robots = int(state.range(0));
    static int codes[MAX_RIDERS];
    for (int i = 0; i < MAX_RIDERS; i++) codes[i] = i < robots ? SLOT_ROBOT : SLOT_EMPTY;
    tick_profile = TickProfile{};
    for (auto _ : state) {
        state.PauseTiming();
        RaceStart start;
        start.track = "valley";
        start.lineup = codes;
        start.laps = 1000;
        start.drop_step = DROP_STEP;
        start.skill = SKILL_EXPERT;
        bool ok = race_setup(&start) != 0;
        while (ok && race.race_step < DROP_STEP + 8 * 128) world_tick();
        tick_profile.enabled = true;
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("race set-up failed");
            break;
        }
        for (int s = 0; s < RIDE_STEPS; s++) world_tick();
        state.PauseTiming();
        tick_profile.enabled = false;
        state.ResumeTiming();
    }
    double sim = double(state.iterations()) * RIDE_STEPS * SIM_STEP;
    state.counters["sim_s_per_s"] = benchmark::Counter(sim, benchmark::Counter::kIsRate);
    if (tick_profile.tick_seconds > 0) state.counters["robots_share"] = tick_profile.robots_seconds / tick_profile.tick_seconds;
}

BENCHMARK(BM_WorldTickRobots)->Arg(40)->Arg(160)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
