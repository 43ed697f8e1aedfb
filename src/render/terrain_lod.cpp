// Node metrics of the level-of-detail tree: how far each node's heights stand from its own two-
// triangle simplification, grown by the node's size and by its neighbours' metrics so that leaves
// next to each other never differ by more than one level. Measured incrementally into a second array
// that replaces the one in use when a pass completes.
#include <algorithm>
#include <cmath>

#include "render/render_settings.h"
#include "render/terrain_renderer.h"

namespace {

int side_of(int level) { return 1 << level; }

// Largest vertical distance of grid point row z of node (level, col, row) from the node's plane pair,
// folded into partial.
float row_deviation(const Terrain* t, int level, int col, int row, int point_row, float partial)
{
    const int n = t->tile_bits;
    const int s = 2 << (n - level);   // cells per node side
    const int x0 = col * s, z0 = row * s;
    const int g = t->points_per_side;
    const float* h = t->heights.data();
    auto H = [&](int x, int z) { return h[size_t(z) * size_t(g) + size_t(x)]; };
    const float h00 = H(x0, z0), h10 = H(x0 + s, z0), h01 = H(x0, z0 + s), h11 = H(x0 + s, z0 + s);
    const bool even = ((col + row) & 1) == 0;
    const float fv = float(point_row) / float(s);
    const int z = z0 + point_row;
    for (int k = 0; k <= s; k++) {
        float fu = float(k) / float(s), plane;
        if (even) {
            float a = 1.0f - fu;
            plane = a + fv <= 1.0f ? h10 + a * (h00 - h10) + fv * (h11 - h10)
                                   : h01 + (1.0f - a) * (h11 - h01) + (1.0f - fv) * (h00 - h01);
        } else {
            plane = fu + fv <= 1.0f ? h00 + fu * (h10 - h00) + fv * (h01 - h00)
                                    : h11 + (1.0f - fu) * (h01 - h11) + (1.0f - fv) * (h10 - h11);
        }
        partial = std::max(partial, std::fabs(H(x0 + k, z) - plane));
    }
    return partial;
}

float metric_at(const TerrainRenderer* r, const std::vector<float>& m, int level, int col, int row)
{
    int side = side_of(level);
    if (col < 0 || row < 0 || col >= side || row >= side) return 0;
    return m[size_t(r->level_offset[size_t(level)] + row * side + col)];
}

// The node's metric from its own deviation, its children and the finer nodes around them.
void finish_node(const Terrain* t, TerrainRenderer* r, int level, int col, int row, float deviation)
{
    const int n = t->tile_bits;
    const double extent = t->extent;
    double detail = render_settings.terrain_detail > 0 ? render_settings.terrain_detail : 1e-6;
    double radius = extent * std::sqrt(0.5) * std::ldexp(1.0, -level);
    double own = deviation / detail + radius;
    double value = own * own;
    if (level < n) {
        static const int around[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
        const int c0 = 2 * col, r0 = 2 * row;
        double m = 0;
        for (const auto& o : around) m = std::max(m, double(metric_at(r, r->next_metric, level + 1, c0 + o[0], r0 + o[1])));
        double grown = std::sqrt(m) + std::sqrt(10.0) * 0.50048828125 * extent * std::ldexp(1.0, -(level + 1));
        value = std::max(value, grown * grown);
        for (int k = 0; k < 4; k++)
            value = std::max(value, double(metric_at(r, r->next_metric, level + 1, c0 + (k & 1), r0 + (k >> 1))));
    }
    int side = side_of(level);
    r->next_metric[size_t(r->level_offset[size_t(level)] + row * side + col)] = float(value);
}

}  // namespace

int terrain_node_count(int tile_bits)
{
    int total = 0;
    for (int i = 0; i <= tile_bits; i++) total += 1 << (2 * i);
    return total;
}

void terrain_lod_update(Terrain* t, int budget)
{
    TerrainRenderer* r = t->renderer;
    if (!r || r->levels == 0) return;
    LodPass& p = r->pass;
    if (!p.running) {
        if (t->edit_count == r->done_edit_count) return;
        p = LodPass{};
        p.running = true;
        p.level = t->tile_bits;
        p.edit_count = t->edit_count;
    }
    const int n = t->tile_bits;
    long spent = 0;
    while (p.level >= 0) {
        const int side = side_of(p.level);
        const int s = 2 << (n - p.level);
        while (p.row < side) {
            while (p.col < side) {
                while (p.point_row <= s) {
                    if (budget > 0 && spent >= budget) return;
                    p.partial = row_deviation(t, p.level, p.col, p.row, p.point_row, p.partial);
                    spent += s + 1;
                    p.point_row++;
                }
                finish_node(t, r, p.level, p.col, p.row, p.partial);
                p.point_row = 0;
                p.partial = 0;
                p.col++;
            }
            p.col = 0;
            p.row++;
        }
        p.row = 0;
        p.level--;
    }
    r->metric.swap(r->next_metric);
    r->done_edit_count = p.edit_count;
    p.running = false;
}
