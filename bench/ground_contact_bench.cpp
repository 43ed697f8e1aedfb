// Wheel and sphere contacts with the ground on 513 x 513 fields at 2 ft spacing: flat, a steady slope,
// and rough (rolling hills with fine bumps). Compare with BM_GroundBaselineHeight, one terrain_height_at
// per query at the same points: the ratio is what the triangle tests of a search window cost over a
// plain height lookup.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "content/terrain.h"
#include "physics/ground_contact.h"

namespace {

constexpr int QUERIES = 1024;

enum Relief { FLAT, SLOPED, ROUGH };

struct Field {
    Terrain t;
    std::vector<double> xs, zs;
    explicit Field(Relief relief)
    {
        t.tile_bits = 8;
        t.tiles_per_side = 256;
        t.points_per_side = 513;
        t.spacing = 2;
        t.tile_size = 4;
        t.extent = 1024;
        t.heights.resize(513 * 513);
        for (int r = 0; r < 513; r++)
            for (int c = 0; c < 513; c++) {
                float h = 0;
                if (relief == SLOPED) h = 0.3f * c + 0.1f * r;
                if (relief == ROUGH) h = 6 * std::sin(c * 0.07f) * std::cos(r * 0.05f) + 0.4f * std::sin(c * 1.3f + r * 0.7f);
                t.heights[r * 513 + c] = h;
            }
        uint32_t seed = 12345;
        for (int i = 0; i < QUERIES; i++) {
            seed = seed * 1664525u + 1013904223u;
            xs.push_back(20 + (seed >> 8) % 980);
            seed = seed * 1664525u + 1013904223u;
            zs.push_back(20 + (seed >> 8) % 980);
        }
    }
};

const Field& field(Relief relief = ROUGH)
{
    static Field fields[3] = {Field(FLAT), Field(SLOPED), Field(ROUGH)};
    return fields[relief];
}

void BM_GroundBaselineHeight(benchmark::State& state)
{
    const Field& f = field();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(terrain_height_at(&f.t, float(f.xs[i]), float(f.zs[i])));
        i = (i + 1) & (QUERIES - 1);
    }
}
BENCHMARK(BM_GroundBaselineHeight);

// A wheel sunk 0.1 ft into the ground wherever it stands; the argument picks flat, sloped or rough.
void BM_TorusGroundContact(benchmark::State& state)
{
    const Field& f = field(static_cast<Relief>(state.range(0)));
    int i = 0;
    ContactResult c;
    for (auto _ : state) {
        double y = terrain_height_at(&f.t, float(f.xs[i]), float(f.zs[i])) + 1.05 + 0.15 - 0.1;
        Torus w{{f.xs[i], y, f.zs[i]}, {1, 0, 0}, 1.05, 0.15};
        benchmark::DoNotOptimize(torus_ground_contact(&f.t, w, &c));
        i = (i + 1) & (QUERIES - 1);
    }
}
BENCHMARK(BM_TorusGroundContact)->Arg(FLAT)->Arg(SLOPED)->Arg(ROUGH);

void BM_TorusGroundProbe(benchmark::State& state)
{
    const Field& f = field();
    int i = 0;
    ContactResult c;
    for (auto _ : state) {
        double y = terrain_height_at(&f.t, float(f.xs[i]), float(f.zs[i])) + 1.05 + 0.15 - 0.1;
        Torus w{{f.xs[i], y, f.zs[i]}, {1, 0, 0}, 1.05, 0.15};
        benchmark::DoNotOptimize(torus_ground_probe(&f.t, w, &c));
        i = (i + 1) & (QUERIES - 1);
    }
}
BENCHMARK(BM_TorusGroundProbe);

void BM_SphereGroundContact(benchmark::State& state)
{
    const Field& f = field();
    int i = 0;
    ContactResult c;
    for (auto _ : state) {
        double centre[3] = {f.xs[i], terrain_height_at(&f.t, float(f.xs[i]), float(f.zs[i])) + 0.3, f.zs[i]};
        benchmark::DoNotOptimize(sphere_ground_contact(&f.t, centre, 0.5, &c));
        i = (i + 1) & (QUERIES - 1);
    }
}
BENCHMARK(BM_SphereGroundContact);

}  // namespace
