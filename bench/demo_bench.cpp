// Demo playback against recording, measured in the same run: 40 riders launch from the gate of the
// outdoor track and ride 10 s while the race is recorded into a demo (the live race: physics, collisions
// and the writer), then the demo is played back headless as fast as it goes (posing from the histories,
// reading ahead, gates). Counters: record_sim_s_per_s and playback_sim_s_per_s (simulated seconds per
// wall second of each) and playback_vs_record, their ratio.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "bench_world.h"
#include "common/clock.h"
#include "content/datafile.h"
#include "physics/controls.h"
#include "physics/statue_buckets.h"
#include "physics/world.h"
#include "race/demo.h"
#include "race/race_clock.h"
#include "race/race_setup.h"
#include "race/riders.h"
#include "race/world_tick.h"

namespace {

constexpr int RIDERS = 40;
constexpr int DROP = 128;
constexpr int STEPS = 1280;

std::string demo_path;

bool prepared()
{
    static int state = 0;
    if (state) return state > 0;
    std::string folder;
    state = bench_race_world(&folder) ? 1 : -1;
    demo_path = folder + "/bench.lmdemo";
    return state > 0;
}

// Wall seconds of recording STEPS steps of the launch.
double record_race()
{
    if (!bench_valley_field(RIDERS, DROP)) return -1;
    double t0 = steady_seconds();
    if (!demo_record_to(demo_path.c_str())) return -1;
    record_history(true);
    for (int s = 0; s < STEPS; s++) {
        Controls c{};
        c.clutch_lever = race.race_step <= DROP ? 1.0f : 0.0f;
        c.throttle = race.race_step <= DROP ? 0.0f : 1.0f;
        for (int i = 0; i < RIDERS; i++) apply_controls(rider_table[i].bike, c);
        world_tick();
    }
    demo_finish_recording();
    return steady_seconds() - t0;
}

// Wall seconds of playing the demo to its end (the set-up with its bikes not counted).
double play_race()
{
    if (!demo_play(demo_path.c_str())) return -1;
    double t0 = steady_seconds();
    while (!demo_playback_over()) world_tick();
    return steady_seconds() - t0;
}

void BM_DemoPlaybackAgainstRecording(benchmark::State& state)
{
    if (!prepared()) {
        state.SkipWithError("no game data");
        return;
    }
    double recording = 0, playing = 0;
    for (auto _ : state) {
        double r = record_race(), p = play_race();
        if (r < 0 || p < 0) {
            state.SkipWithError("race set-up or demo failed");
            return;
        }
        recording += r;
        playing += p;
    }
    double sim = double(state.iterations()) * STEPS * SIM_STEP;
    state.counters["record_sim_s_per_s"] = sim / recording;
    state.counters["playback_sim_s_per_s"] = sim / playing;
    state.counters["playback_vs_record"] = recording / playing;
}

BENCHMARK(BM_DemoPlaybackAgainstRecording)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace
