// Drawing the whole scene at 1280 x 720 on the generated valley track with 1, 10 and 40 bikes at the
// gate in view, in a hidden window (run under xvfb-run; without a display the benchmarks are skipped).
// BM_SceneFrame reports frames per second with draw calls and triangles per frame; BM_RidersFortyToOne
// times drawing the 40 riders against drawing one, in the same run, and reports the ratio.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <chrono>
#include <cmath>

#include "content/track.h"
#include "physics/bike.h"
#include "physics/statue_buckets.h"
#include "race/race_setup.h"
#include "race/riders.h"
#include "render/bike_draw.h"
#include "render/cameras.h"
#include "render/gl_caps.h"
#include "render/model_draw.h"
#include "render/scene.h"
#include "bench_world.h"

namespace {

constexpr int W = 1280, H = 720;

// The valley with `bikes` riders at their gates, a GL window and the physics world.
struct SceneWorld {
    BenchWorld data;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool ready = false;
    Camera camera{};

    explicit SceneWorld(int bikes)
    {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window = SDL_CreateWindow("bench", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) return;
        context = SDL_GL_CreateContext(window);
        if (!context) return;
        gl_caps_init();
        statue_buckets_create();
        if (track_load("valley") != 1) return;
        float cx = 0, cz = 0, heading = 0;
        for (int i = 0; i < bikes; i++) {
            float x, z;
            start_position(i, &x, &z, &heading);
            Bike* b = bike_create("yz250f(2017)", i, "17", nullptr, nullptr, nullptr, nullptr);
            if (!b) return;
            bike_drop(b, track.terrain, x, z, heading);
            rider_table[i].bike = b;
            rider_table[i].kind = i == 0 ? RIDER_HUMAN : RIDER_ROBOT;
            cx += x / float(bikes), cz += z / float(bikes);
        }
        // Behind and above the field, looking at its middle: every bike is in view.
        const float target[3] = {cx, track_ground_height(cx, cz) + 2, cz};
        const float eye[3] = {cx + 45 * std::sin(heading), target[1] + 14, cz + 45 * std::cos(heading)};
        camera_look_at(eye, target, 110, &camera);
        ready = true;
    }

    ~SceneWorld()
    {
        for (Rider& r : rider_table)
            if (r.bike) {
                bike_destroy(r.bike);
                r.bike = nullptr;
            }
        track_unload();
        statue_buckets_free();
        model_sweep(MODEL_SWEEP_ALL);      // while the context takes the deletions
        texture_sweep(TEXTURE_SWEEP_ALL);
        gl_caps_reset();
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

void BM_SceneFrame(benchmark::State& state)
{
    SceneWorld world(int(state.range(0)));
    if (!world.ready) {
        state.SkipWithError("no GL window or no game data (run under xvfb-run)");
        return;
    }
    scene_render(world.camera, W, H);   // display lists and textures made once
    glFinish();
    for (auto _ : state) {
        scene_render(world.camera, W, H);
        glFinish();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["riders_drawn"] = scene_stats.riders_drawn;
    state.counters["draw_calls"] = double(scene_stats.draw_calls);
    state.counters["triangles"] = double(scene_stats.polygons);
}
BENCHMARK(BM_SceneFrame)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();

// Seconds for `rounds` passes of bike_draw over the first n riders.
double draw_riders_seconds(const Camera& c, int n, int rounds)
{
    auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; r++) {
        for (int i = 0; i < n; i++) bike_draw(rider_table[i].bike, BIKE_DRAW_OUTSIDE, c.position, 1, 0);
        glFinish();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RidersFortyToOne(benchmark::State& state)
{
    SceneWorld world(40);
    if (!world.ready) {
        state.SkipWithError("no GL window or no game data (run under xvfb-run)");
        return;
    }
    scene_render(world.camera, W, H);
    double one = 0, forty = 0;
    for (auto _ : state) {
        one += draw_riders_seconds(world.camera, 1, 8);
        forty += draw_riders_seconds(world.camera, 40, 8);
    }
    state.counters["forty_to_one"] = one > 0 ? forty / one : 0;
}
BENCHMARK(BM_RidersFortyToOne)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
