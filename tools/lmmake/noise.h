// Seeded hash noise for the content generator: integer hashes, value and gradient noise, fractal sums
// and a small random stream. Everything is a pure function of its arguments and the seed, so the
// generated content is the same on every run.
#pragma once

#include <cstdint>

uint32_t hash_u32(uint32_t x);
uint32_t hash3(int32_t x, int32_t y, uint32_t seed);
// Uniform in [0, 1) from a hash.
double hash_unit(int32_t x, int32_t y, uint32_t seed);

// Smooth noise in about -1..1 with features one unit apart.
double gradient_noise(double x, double y, uint32_t seed);
// Sum of octaves: frequency doubles, amplitude falls by gain per octave; normalised to about -1..1.
double fbm(double x, double y, int octaves, double gain, uint32_t seed);
// Ridged variant (sharp creases), 0..1.
double ridged(double x, double y, int octaves, uint32_t seed);
// Tileable gradient noise: the pattern repeats every `period` units in x and y (integer period).
double tile_noise(double x, double y, int period, uint32_t seed);
double tile_fbm(double x, double y, int period, int octaves, double gain, uint32_t seed);
// Cellular noise: distance to the nearest of one jittered point per cell, tileable with period.
double tile_cells(double x, double y, int period, uint32_t seed);

// A small deterministic random stream.
struct Rng {
    uint64_t state;
    explicit Rng(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint32_t next();
    double unit();                       // [0, 1)
    double range(double lo, double hi);  // [lo, hi)
    int below(int n);                    // 0 .. n-1
};
