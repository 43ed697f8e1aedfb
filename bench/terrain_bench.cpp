// Terrain sampling and brushes on a 1025 x 1025 field (tile bits 9, spacing 2 ft). Compare the
// sampling figures with BM_TerrainBaselineGridRead, a plain read of one grid height per point from the
// same random positions: the ratio is the cost of the triangle rule and the border clamping.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "content/terrain.h"

namespace {

constexpr int TILE_BITS = 9;
constexpr float SPACING = 2;
constexpr int POINTS = 4096;

// A field with gentle relief, four surfaces and clear dirty sets, built in memory.
void make_field(Terrain* t)
{
    t->tile_bits = TILE_BITS;
    t->tiles_per_side = 1 << TILE_BITS;
    t->points_per_side = 2 * t->tiles_per_side + 1;
    t->spacing = SPACING;
    t->tile_size = 2 * SPACING;
    t->extent = SPACING * float(2 * t->tiles_per_side);
    const int g = t->points_per_side;
    const size_t points = size_t(g) * size_t(g);
    t->heights.resize(points);
    for (int row = 0; row < g; row++)
        for (int col = 0; col < g; col++)
            t->heights[size_t(row) * size_t(g) + size_t(col)] = 10 * std::sin(col * 0.05f) * std::cos(row * 0.03f);
    t->base_heights = t->heights;
    t->min_height = -10;
    t->max_height = 10;
    t->shading.assign(points * 3, 100);
    t->shadow.assign(points, 0);
    t->tile_map.resize(size_t(t->tiles_per_side) * size_t(t->tiles_per_side));
    for (size_t i = 0; i < t->tile_map.size(); i++) t->tile_map[i] = uint8_t(i * 7 % 4);
    t->shading_dirty.words.assign((points + 63) / 64, 0);
    t->normal_dirty.words.assign((points + 63) / 64, 0);
}

struct Positions {
    std::vector<float> x, z;
};

// Pseudo-random positions over the field and a little beyond it.
Positions random_positions(const Terrain& t)
{
    Positions p;
    uint32_t seed = 12345;
    for (int i = 0; i < POINTS; i++) {
        seed = seed * 1664525u + 1013904223u;
        p.x.push_back(float(seed >> 8) / float(1 << 24) * t.extent * 1.02f - t.extent * 0.01f);
        seed = seed * 1664525u + 1013904223u;
        p.z.push_back(float(seed >> 8) / float(1 << 24) * t.extent * 1.02f - t.extent * 0.01f);
    }
    return p;
}

void BM_TerrainBaselineGridRead(benchmark::State& state)
{
    Terrain t;
    make_field(&t);
    Positions p = random_positions(t);
    const int last = t.points_per_side - 1;
    size_t i = 0;
    for (auto _ : state) {
        int col = std::clamp(int(p.x[i] / t.spacing), 0, last);
        int row = std::clamp(int(p.z[i] / t.spacing), 0, last);
        benchmark::DoNotOptimize(t.heights[size_t(row) * size_t(t.points_per_side) + size_t(col)]);
        i = (i + 1) % POINTS;
    }
}
BENCHMARK(BM_TerrainBaselineGridRead);

void BM_TerrainHeightAt(benchmark::State& state)
{
    Terrain t;
    make_field(&t);
    Positions p = random_positions(t);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(terrain_height_at(&t, p.x[i], p.z[i]));
        i = (i + 1) % POINTS;
    }
}
BENCHMARK(BM_TerrainHeightAt);

void BM_TerrainTileAt(benchmark::State& state)
{
    Terrain t;
    make_field(&t);
    Positions p = random_positions(t);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(terrain_tile_at(&t, p.x[i], p.z[i]));
        i = (i + 1) % POINTS;
    }
}
BENCHMARK(BM_TerrainTileAt);

// The brushes as the erosion uses them: 4 ft radius, alternating sign so the ground stays bounded.
void BM_TerrainRaise4ft(benchmark::State& state)
{
    Terrain t;
    make_field(&t);
    Positions p = random_positions(t);
    size_t i = 0;
    float amount = 0.01f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(terrain_raise(&t, p.x[i], p.z[i], 4, amount));
        amount = -amount;
        i = (i + 1) % POINTS;
    }
}
BENCHMARK(BM_TerrainRaise4ft);

void BM_TerrainDeposit4ft(benchmark::State& state)
{
    Terrain t;
    make_field(&t);
    Positions p = random_positions(t);
    size_t i = 0;
    float volume = 0.05f;
    for (auto _ : state) {
        terrain_deposit(&t, p.x[i], p.z[i], 4, volume);
        volume = -volume;
        i = (i + 1) % POINTS;
    }
}
BENCHMARK(BM_TerrainDeposit4ft);

}  // namespace

namespace {

// Sampling along a wheel's path: consecutive points 0.05 ft apart, as the physics asks for them.
void BM_TerrainHeightAtAlongPath(benchmark::State& state)
{
    Terrain t;
    make_field(&t);
    float x = 100, z = 100;
    for (auto _ : state) {
        benchmark::DoNotOptimize(terrain_height_at(&t, x, z));
        x += 0.05f;
        z += 0.02f;
        if (x > 900) x = 100, z = 100;
    }
}
BENCHMARK(BM_TerrainHeightAtAlongPath);

}  // namespace
