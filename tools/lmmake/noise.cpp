/*
 * Turns integer coordinates and a seed into repeatable numbers, and builds smooth noise on those
 * numbers. hash3 picks one of sixteen gradient directions for each lattice corner. gradient_noise
 * blends the four corners' dot products with a quintic fade. fbm and ridged sum such octaves, each
 * with its own seed. The tile variants wrap the corner coordinates by a period, so the pattern
 * repeats. Rng is a separate stream whose only state is its 64-bit word.
 */
#include "noise.h"

#include <cmath>

#include "fmath.h"

// Mixes the bits by alternating xor-shifts and multiplications; equal inputs always give equal
// outputs.
uint32_t hash_u32(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// Nests the hashes so that x, y and the seed each change the whole result.
uint32_t hash3(int32_t x, int32_t y, uint32_t seed)
{
    return hash_u32(uint32_t(x) * 0x8da6b343u ^ hash_u32(uint32_t(y) * 0xd8163841u ^ hash_u32(seed + 0x9e3779b9u)));
}

// Divides the top 24 bits by 2^24, giving a value in [0, 1) that never reaches 1.
double hash_unit(int32_t x, int32_t y, uint32_t seed) { return double(hash3(x, y, seed) >> 8) / 16777216.0; }

namespace {

// Sixteen unit gradient directions (no trigonometry at run time).
const double GRAD[16][2] = {
    {1, 0}, {0.92387953, 0.38268343}, {0.70710678, 0.70710678}, {0.38268343, 0.92387953},
    {0, 1}, {-0.38268343, 0.92387953}, {-0.70710678, 0.70710678}, {-0.92387953, 0.38268343},
    {-1, 0}, {-0.92387953, -0.38268343}, {-0.70710678, -0.70710678}, {-0.38268343, -0.92387953},
    {0, -1}, {0.38268343, -0.92387953}, {0.70710678, -0.70710678}, {0.92387953, -0.38268343},
};

// 6t^5 - 15t^4 + 10t^3 is 0 at 0 and 1 at 1, with flat slope and curvature at both ends; fade(0.5)
// is 0.5.
double fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

double corner(int32_t ix, int32_t iy, double fx, double fy, uint32_t seed)
{
    // The low four bits of the hash pick the gradient. The result is its dot product with the
    // offset from that corner.
    const double* g = GRAD[hash3(ix, iy, seed) & 15];
    return g[0] * fx + g[1] * fy;
}

// Gives a non-negative remainder: wrap(-1, 4) is 3.
int32_t wrap(int32_t v, int period) { return ((v % period) + period) % period; }

}  // namespace

double gradient_noise(double x, double y, uint32_t seed)
{
    // At an integer point every weight falls on a corner whose offset is zero, so the noise is 0
    // there.
    double fx0 = std::floor(x), fy0 = std::floor(y);
    int32_t ix = int32_t(fx0), iy = int32_t(fy0);
    double fx = x - fx0, fy = y - fy0;
    double u = fade(fx), v = fade(fy);
    double a = corner(ix, iy, fx, fy, seed), b = corner(ix + 1, iy, fx - 1, fy, seed);
    double c = corner(ix, iy + 1, fx, fy - 1, seed), d = corner(ix + 1, iy + 1, fx - 1, fy - 1, seed);
    return 1.4142135 * fm::lerp(fm::lerp(a, b, u), fm::lerp(c, d, u), v);
}

double fbm(double x, double y, int octaves, double gain, uint32_t seed)
{
    // Dividing by the summed amplitudes keeps the range of a single octave. For example, gain 0.5
    // over three octaves gives norm 1.75.
    double sum = 0, amp = 1, norm = 0;
    for (int o = 0; o < octaves; o++) {
        sum += amp * gradient_noise(x, y, seed + uint32_t(o) * 101u);
        norm += amp;
        amp *= gain;
        // The offsets stop each octave's integer points from landing on the previous octave's.
        x = x * 2 + 17.31;
        y = y * 2 - 9.17;
    }
    return sum / norm;
}

double ridged(double x, double y, int octaves, uint32_t seed)
{
    double sum = 0, amp = 1, norm = 0;
    for (int o = 0; o < octaves; o++) {
        // 1 - |n| peaks where the noise crosses zero. Squaring narrows those peaks into creases.
        double n = 1 - std::fabs(gradient_noise(x, y, seed + uint32_t(o) * 77u));
        sum += amp * n * n;
        norm += amp;
        amp *= 0.5;
        x *= 2;
        y *= 2;
    }
    return sum / norm;
}

double tile_noise(double x, double y, int period, uint32_t seed)
{
    double fx0 = std::floor(x), fy0 = std::floor(y);
    int32_t ix = int32_t(fx0), iy = int32_t(fy0);
    double fx = x - fx0, fy = y - fy0;
    double u = fade(fx), v = fade(fy);
    // Wrapped corners make x = period hash like x = 0, so the pattern repeats.
    int32_t x0 = wrap(ix, period), x1 = wrap(ix + 1, period), y0 = wrap(iy, period), y1 = wrap(iy + 1, period);
    double a = corner(x0, y0, fx, fy, seed), b = corner(x1, y0, fx - 1, fy, seed);
    double c = corner(x0, y1, fx, fy - 1, seed), d = corner(x1, y1, fx - 1, fy - 1, seed);
    return 1.4142135 * fm::lerp(fm::lerp(a, b, u), fm::lerp(c, d, u), v);
}

double tile_fbm(double x, double y, int period, int octaves, double gain, uint32_t seed)
{
    double sum = 0, amp = 1, norm = 0;
    for (int o = 0; o < octaves; o++) {
        sum += amp * tile_noise(x, y, period, seed + uint32_t(o) * 101u);
        norm += amp;
        amp *= gain;
        x *= 2;
        y *= 2;
        // The period doubles with the frequency, so every octave repeats over the same distance as
        // the first.
        period *= 2;
    }
    return sum / norm;
}

double tile_cells(double x, double y, int period, uint32_t seed)
{
    double fx0 = std::floor(x), fy0 = std::floor(y);
    int32_t ix = int32_t(fx0), iy = int32_t(fy0);
    // 10 is more than any squared distance to a point in the 3×3 cells (at most 8).
    double best = 10;
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
            int32_t cx = ix + dx, cy = iy + dy;
            // Only the hash input is wrapped, not the point's position, so distances stay
            // continuous across the seam.
            int32_t wx = wrap(cx, period), wy = wrap(cy, period);
            double px = cx + hash_unit(wx, wy, seed), py = cy + hash_unit(wx, wy, seed ^ 0x5bd1e995u);
            double d = (px - x) * (px - x) + (py - y) * (py - y);
            if (d < best) best = d;
        }
    return std::sqrt(best);
}

uint32_t Rng::next()
{
    // A 64-bit linear congruential step. The output below is an xor-shift of the state, rotated
    // right by its top five bits.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    uint32_t x = uint32_t(((state >> 18) ^ state) >> 27);
    uint32_t rot = uint32_t(state >> 59);
    // The & 31 avoids a shift by 32 when rot is 0.
    return (x >> rot) | (x << ((32 - rot) & 31));
}

double Rng::unit() { return double(next() >> 8) / 16777216.0; }
double Rng::range(double lo, double hi) { return lo + (hi - lo) * unit(); }
// A non-positive n returns 0 without drawing a number.
int Rng::below(int n) { return n <= 0 ? 0 : int(next() % uint32_t(n)); }
