// Normals, shading and the dirty-point bookkeeping that keeps shading and the normal map current while
// the ground changes.
#include <algorithm>
#include <bit>
#include <cmath>

#include "content/terrain.h"

namespace {

TerrainVec sub(TerrainVec a, TerrainVec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
TerrainVec cross(TerrainVec a, TerrainVec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
TerrainVec normalised(TerrainVec v)
{
    float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero-length or NaN vector gives straight up, so a degenerate triangle adds a vertical
    // normal instead of NaN.
    if (!(len > 0)) return {0, 1, 0};
    return {v.x / len, v.y / len, v.z / len};
}

// Grid point position with unclamped column and row and the clamped height.
TerrainVec point(const Terrain* t, int column, int row)
{
    // Only the height is clamped, so a point beyond the border sits at its true x and z with the
    // border height. This is the flat continuation that terrain_sample gives.
    return {float(column) * t->spacing, terrain_grid_height(t, column, row), float(row) * t->spacing};
}

}  // namespace

int bits_count(const TerrainBits& b)
{
    int n = 0;
    for (uint64_t w : b.words) n += std::popcount(w);
    return n;
}

void terrain_set_light(Terrain* t, const float sun[3], const float sun_colour[3], const float ambient[3])
{
    TerrainVec s{sun[0], sun[1], sun[2]};
    float len = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
    // A zero, infinite or NaN sun vector falls back to the default diagonal sun of TerrainLight;
    // the colours are copied unchecked.
    t->light.sun = std::isfinite(len) && len > 0 ? TerrainVec{s.x / len, s.y / len, s.z / len} : TerrainLight{}.sun;
    for (int i = 0; i < 3; i++) {
        t->light.sun_colour[i] = sun_colour[i];
        t->light.ambient[i] = ambient[i];
    }
}

TerrainVec terrain_face_normal(const Terrain* t, float x, float z)
{
    // The same cell and triangle choice as terrain_sample.
    const float top = float(t->points_per_side);
    // The same clamp to [-1, G] as terrain_sample keeps the integer conversion defined. Here floor
    // is the library call rather than truncate-and-step, which gives the same cell.
    float u = std::fmin(std::fmax(x / t->spacing, -1.0f), top);
    float v = std::fmin(std::fmax(z / t->spacing, -1.0f), top);
    float fi = std::floor(u), fj = std::floor(v);
    int i = int(fi), j = int(fj);
    float fu = u - fi, fv = v - fj;
    TerrainVec p00 = point(t, i, j), p10 = point(t, i + 1, j), p01 = point(t, i, j + 1), p11 = point(t, i + 1, j + 1);
    TerrainVec a, b, c;
    // Even i + j splits the cell along the (i, j)-(i+1, j+1) diagonal and odd along the other. In
    // each branch a is the corner terrain_sample interpolates from, so both functions pick the
    // same triangle.
    if (((i + j) & 1) == 0) {
        if ((1.0f - fu) + fv <= 1.0f) {
            a = p10, b = p00, c = p11;
        } else {
            a = p01, b = p11, c = p00;
        }
    } else if (fu + fv <= 1.0f) {
        a = p00, b = p10, c = p01;
    } else {
        a = p11, b = p01, c = p10;
    }
    TerrainVec n = cross(sub(b, a), sub(c, a));
    // Flipping keeps y non-negative whatever the winding of the chosen corners.
    if (n.y < 0) n = {-n.x, -n.y, -n.z};
    return n;
}

TerrainVec terrain_point_normal(const Terrain* t, int column, int row)
{
    // The neighbours go round the point in order; each consecutive pair forms one fan triangle
    // with the centre, and the last pair wraps back to the first.
    static const int RING[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
    TerrainVec centre = point(t, column, row);
    TerrainVec sum{0, 0, 0};
    for (int k = 0; k < 8; k++) {
        const int* p = RING[k];
        const int* q = RING[(k + 1) % 8];
        TerrainVec a = sub(point(t, column + p[0], row + p[1]), centre);
        TerrainVec b = sub(point(t, column + q[0], row + q[1]), centre);
        // Each face normal is normalised before summing, so all eight triangles count equally
        // whatever their area. With this ring order, cross(b, a) points up on flat ground: a =
        // (-s, 0, -s) and b = (0, 0, -s) give (0, s², 0).
        TerrainVec n = normalised(cross(b, a));
        sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
    }
    return normalised(sum);
}

void terrain_shade_point(const Terrain* t, int column, int row, uint8_t rgb[3])
{
    TerrainVec n = terrain_point_normal(t, column, row);
    const TerrainVec& l = t->light.sun;
    // Example: n straight up, the default sun, no shadow, white sun and 0.5 ambient give lit ≈
    // 0.577, then v = 255 * 1.077 * 0.5 ≈ 137.3, stored as 137, which reads as brightness 2 * 137
    // / 255 ≈ 1.07.
    float lit = std::clamp(n.x * l.x + n.y * l.y + n.z * l.z, 0.0f, 1.0f);
    int last = t->points_per_side - 1;
    size_t index = size_t(std::clamp(row, 0, last)) * size_t(t->points_per_side) + size_t(std::clamp(column, 0, last));
    // Shadow dims only the sun term; ambient light stays.
    lit *= 1.0f - float(t->shadow[index]) / 255.0f;
    for (int c = 0; c < 3; c++) {
        float v = 255.0f * (t->light.sun_colour[c] * lit + t->light.ambient[c]) * 0.5f;
        rgb[c] = uint8_t(v > 0 ? std::min(v, 255.0f) : 0.0f);   // the cast truncates
    }
}

void terrain_normal_entry(const Terrain* t, int column, int row, uint8_t out[3])
{
    TerrainVec n = terrain_point_normal(t, column, row);
    // c * 127 is truncated toward zero, kept in -127..127 and shifted by 128, so 1.0 gives 255, 0
    // gives 128 and -1.0 gives 1.
    auto encode = [](float c) { return uint8_t(std::clamp(int(c * 127.0f), -127, 127) + 128); };
    int last = t->points_per_side - 1;
    size_t index = size_t(std::clamp(row, 0, last)) * size_t(t->points_per_side) + size_t(std::clamp(column, 0, last));
    out[0] = encode(n.x);
    out[1] = uint8_t(255 - t->shadow[index]);
    out[2] = encode(n.z);
}

void terrain_refresh_point(Terrain* t, int column, int row)
{
    const int g = t->points_per_side;
    // Points outside the grid are ignored, so the index below stays inside the bit sets and
    // arrays.
    if (column < 0 || row < 0 || column >= g || row >= g) return;
    int index = row * g + column;
    if (bits_test(t->shading_dirty, index)) {
        terrain_shade_point(t, column, row, &t->shading[size_t(index) * 3]);
        bits_clear(&t->shading_dirty, index);
    }
    if (bits_test(t->normal_dirty, index)) {
        // The normal bit is cleared even without a normal map, so it does not stay pending.
        if (!t->normal_map.empty()) terrain_normal_entry(t, column, row, &t->normal_map[size_t(index) * 3]);
        bits_clear(&t->normal_dirty, index);
    }
}

void terrain_update_dirty(Terrain* t)
{
    const int g = t->points_per_side;
    // Both sets are walked together by OR-ing them word by word; a set with no words contributes
    // zeros.
    const size_t words = std::max(t->shading_dirty.words.size(), t->normal_dirty.words.size());
    for (size_t w = 0; w < words; w++) {
        uint64_t bits = (w < t->shading_dirty.words.size() ? t->shading_dirty.words[w] : 0) |
                        (w < t->normal_dirty.words.size() ? t->normal_dirty.words[w] : 0);
        while (bits) {
            // countr_zero finds the lowest set bit and bits &= bits - 1 clears it, so each dirty
            // point is visited once. terrain_refresh_point re-tests each set, so a point dirty in
            // one set updates only that entry. For example, with g = 5, index 12 is column 2, row
            // 2.
            int index = int(w * 64) + std::countr_zero(bits);
            bits &= bits - 1;
            terrain_refresh_point(t, index % g, index / g);
        }
    }
}
