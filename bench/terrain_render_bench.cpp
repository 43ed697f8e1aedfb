// Frames of the ground alone at 1280 x 720 from three cameras of the valley (start gate, high view,
// ground level), against the same height field drawn as one full-resolution mesh by the same code
// (every node split) in the same run: compare the frame rates as a ratio, and the triangles per frame.
// Needs an X display (xvfb-run); without one the benchmarks report an error and do not run.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <cmath>

#include "app/attach.h"
#include "content/datafile.h"
#include "content/terrain.h"
#include "content/track.h"
#include "content/track_objects.h"
#include "render/gl_caps.h"
#include "render/ground_view.h"
#include "render/render_settings.h"
#include "render/terrain_renderer.h"

namespace {

constexpr int W = 1280, H = 720;

struct GroundBench {
    bool ready = false;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
};

GroundBench& bench_world()
{
    static GroundBench b;
    static bool tried = false;
    if (tried) return b;
    tried = true;
    app_attach();
    data_use_build_game_folder();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return b;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    b.window = SDL_CreateWindow("bench", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (b.window) b.context = SDL_GL_CreateContext(b.window);
    if (!b.context) return b;
    gl_caps_init();
    b.ready = track_load("valley") == 1;
    return b;
}

enum View { VIEW_GATE, VIEW_HIGH, VIEW_GROUND };

GroundCamera camera_for(const Terrain* t, int view)
{
    const TimingData& timing = track_objects.timing;
    float x = t->extent / 2, z = t->extent / 2;
    if (view == VIEW_GATE && timing.slot_count > 0) {
        const StartSlot& s = timing.slots[0];
        float dx = -std::sin(s.angle), dz = -std::cos(s.angle);
        x = s.x - 12 * dx;
        z = s.z - 12 * dz;
        return ground_camera_look(x, terrain_height_at(t, x, z) + 7, z, std::atan2(dx, dz), -0.12f, 90);
    }
    if (view == VIEW_HIGH) return ground_camera_look(x, t->max_height + 300, z + 500, float(M_PI), -0.6f, 90);
    return ground_camera_look(x, terrain_height_at(t, x, z) + 2, z, 0.7f, 0, 90);
}

// range(0): the view; range(1): 1 for the full-resolution mesh.
void BM_GroundFrame(benchmark::State& state)
{
    GroundBench& b = bench_world();
    if (!b.ready) {
        state.SkipWithError("no OpenGL display (run under xvfb-run)");
        return;
    }
    Terrain* t = track.terrain;
    t->renderer->full_mesh = state.range(1) != 0;
    GroundCamera c = camera_for(t, int(state.range(0)));
    for (int i = 0; i < 3; i++) ground_view_render(t, c, W, H);   // rings and blocks composed
    for (auto _ : state) {
        ground_view_render(t, c, W, H);
        glFinish();
    }
    state.counters["triangles"] = terrain_stats.triangles;
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    t->renderer->full_mesh = false;
}
BENCHMARK(BM_GroundFrame)
    ->ArgNames({"view", "full"})
    ->Args({VIEW_GATE, 0})
    ->Args({VIEW_GATE, 1})
    ->Args({VIEW_HIGH, 0})
    ->Args({VIEW_HIGH, 1})
    ->Args({VIEW_GROUND, 0})
    ->Args({VIEW_GROUND, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
