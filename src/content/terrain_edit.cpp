// Height writes and the two smooth brushes (raise, deposit) that erosion and the editor use.
#include <algorithm>
#include <cmath>

#include "content/terrain.h"

namespace {

// The brush window, clamped to the grid: columns c0..c1 and rows r0..r1 (inclusive).
struct Window {
    int c0, c1, r0, r1;
    double cx, cz;      // centre in grid units
    double radius;      // in grid units
};

// Window of 2R x 2R points starting at floor(centre) - R + 1, R = ceil(radius / spacing); false when
// the brush has nothing to do (zero amount, no radius, unusable numbers or no point of the grid).
bool brush_window(const Terrain* t, float x, float z, float radius, float amount, Window* w)
{
    if (amount == 0 || !(radius > 0) || !std::isfinite(x) || !std::isfinite(z) || !std::isfinite(radius) ||
        !std::isfinite(amount) || t->points_per_side <= 0)
        return false;
    const double s = t->spacing;
    const double last = t->points_per_side - 1;
    w->cx = x / s;
    w->cz = z / s;
    w->radius = radius / s;
    // A window wider than the grid covers it anyway; bounding R keeps the arithmetic small.
    double big_r = std::min(std::ceil(w->radius), 2 * last + 2);
    double c0 = std::floor(w->cx) - big_r + 1, r0 = std::floor(w->cz) - big_r + 1;
    double c1 = c0 + 2 * big_r - 1, r1 = r0 + 2 * big_r - 1;
    if (c1 < 0 || r1 < 0 || c0 > last || r0 > last) return false;
    w->c0 = int(std::max(c0, 0.0));
    w->r0 = int(std::max(r0, 0.0));
    w->c1 = int(std::min(c1, last));
    w->r1 = int(std::min(r1, last));
    return true;
}

float weight_at(const Window& w, int col, int row)
{
    double dx = col - w.cx, dz = row - w.cz;
    double t = std::sqrt(dx * dx + dz * dz) / w.radius;
    if (t > 1) return 0;
    return float(2 * t * t * t - 3 * t * t + 1);
}

// What every brush does after writing: the renderer learns the window, the edit counter moves on.
void brush_done(Terrain* t, const Window& w)
{
    TerrainRect& e = t->edited;
    if (e.col0 > e.col1) {
        e = {w.c0, w.r0, w.c1, w.r1};
    } else {
        e.col0 = std::min(e.col0, w.c0);
        e.row0 = std::min(e.row0, w.r0);
        e.col1 = std::max(e.col1, w.c1);
        e.row1 = std::max(e.row1, w.r1);
    }
    t->edit_count++;
}

void mark_around(TerrainBits* bits, int g, int column, int row)
{
    for (int r = std::max(row - 1, 0); r <= std::min(row + 1, g - 1); r++)
        for (int c = std::max(column - 1, 0); c <= std::min(column + 1, g - 1); c++) bits_set(bits, r * g + c);
}

}  // namespace

void terrain_set_height(Terrain* t, int column, int row, float h)
{
    const int g = t->points_per_side;
    // A height that is not a number would poison every later sample; it is ignored like a locked write.
    if (column < 0 || row < 0 || column >= g || row >= g || t->deformation_lock || !std::isfinite(h)) return;
    t->change_flags = TERRAIN_CHANGED;
    if (h > t->max_height) t->max_height = h;
    if (h < t->min_height) t->min_height = h;
    t->heights[size_t(row) * size_t(g) + size_t(column)] = h;
    if (!t->shading_dirty.words.empty()) mark_around(&t->shading_dirty, g, column, row);
    if (!t->normal_map.empty() && !t->normal_dirty.words.empty()) mark_around(&t->normal_dirty, g, column, row);
}

float terrain_raise(Terrain* t, float x, float z, float radius, float amount)
{
    Window w;
    if (!brush_window(t, x, z, radius, amount, &w)) return 0;
    float total = 0;
    for (int row = w.r0; row <= w.r1; row++)
        for (int col = w.c0; col <= w.c1; col++) {
            float add = amount * weight_at(w, col, row);
            if (add == 0) continue;
            terrain_set_height(t, col, row, terrain_grid_height(t, col, row) + add);
            total += add;
        }
    brush_done(t, w);
    return total;
}

void terrain_deposit(Terrain* t, float x, float z, float radius, float volume)
{
    Window w;
    if (!brush_window(t, x, z, radius, volume, &w)) return;
    float sum = 0;
    for (int row = w.r0; row <= w.r1; row++)
        for (int col = w.c0; col <= w.c1; col++) sum += weight_at(w, col, row);
    if (sum < 1) sum = 1;
    for (int row = w.r0; row <= w.r1; row++)
        for (int col = w.c0; col <= w.c1; col++) {
            float add = volume * weight_at(w, col, row) / sum;
            if (add != 0) terrain_set_height(t, col, row, terrain_grid_height(t, col, row) + add);
        }
    brush_done(t, w);
}

Digest terrain_current_height_hash(const Terrain* t)
{
    DigestState d;
    digest_init(&d);
    if (!t->heights.empty()) digest_update(&d, t->heights.data(), t->heights.size() * sizeof(float));
    return digest_final(&d);
}
