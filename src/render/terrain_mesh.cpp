// Choosing and drawing the ground mesh each frame: the split bits from the metrics, the camera's
// window and the coarse levels, then a far-to-near walk that draws every leaf as a fan around its
// centre, with the vertices of finer neighbours on its edges so that no crack opens.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "render/gl_caps.h"
#include "render/render_settings.h"
#include "render/shaders.h"
#include "render/terrain_renderer.h"

TerrainStats terrain_stats;

namespace {

// Quadrant orders: row q (camera quadrant) walked in reverse so the camera's quadrant comes last.
const int QUADRANT_ORDER[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};

struct Walk {
    Terrain* t;
    TerrainRenderer* r;
    int n;
    int cam_cell[2];
    double cam[3], view[3];
    unsigned bound = ~0u;          // texture of the vertices waiting in r->vertices
    GroundTexture* bound_ground = nullptr;
};

size_t node_index(const TerrainRenderer* r, int level, int col, int row)
{
    return size_t(r->level_offset[size_t(level)] + (row << level) + col);
}

bool is_split(const TerrainRenderer* r, int level, int col, int row)
{
    int side = 1 << level;
    if (col < 0 || row < 0 || col >= side || row >= side) return false;
    size_t i = node_index(r, level, col, row);
    return (r->split[i >> 6] >> (i & 63)) & 1;
}

void set_split(TerrainRenderer* r, int level, int col, int row)
{
    size_t i = node_index(r, level, col, row);
    r->split[i >> 6] |= uint64_t(1) << (i & 63);
}

// Cells per node side at a level.
int cells(const Walk& w, int level) { return 2 << (w.n - level); }

bool wants_split(const Walk& w, int level, int col, int row)
{
    if (level >= w.n) return false;
    if (w.r->full_mesh) return true;
    const int s = cells(w, level);
    // Coarse levels: a leaf never spans more than one block.
    if ((s / 2) > w.r->block_tiles) return true;
    // The camera's window of four nodes each way (only its part inside the field).
    int cc = int(std::floor(double(w.cam_cell[0]) / s)), cr = int(std::floor(double(w.cam_cell[1]) / s));
    if (std::abs(col - cc) <= 4 && std::abs(row - cr) <= 4) return true;
    double sp = w.t->spacing;
    double dx = (col + 0.5) * s * sp - w.cam[0], dz = (row + 0.5) * s * sp - w.cam[2];
    return w.r->metric[node_index(w.r, level, col, row)] > dx * dx + dz * dz;
}

void select(Walk& w, int level, int col, int row)
{
    if (!wants_split(w, level, col, row)) return;
    set_split(w.r, level, col, row);
    for (int k = 0; k < 4; k++) select(w, level + 1, 2 * col + (k & 1), 2 * row + (k >> 1));
}

// Whole node behind the eye plane: its corner furthest along the view lies behind the eye.
bool behind(const Walk& w, int level, int col, int row)
{
    const double sp = w.t->spacing, s = cells(w, level) * sp;
    double best = -1e300;
    for (int k = 0; k < 8; k++) {
        double x = (col + (k & 1)) * s, z = (row + ((k >> 1) & 1)) * s;
        double y = (k & 4) ? w.t->max_height : w.t->min_height;
        best = std::max(best, (x - w.cam[0]) * w.view[0] + (y - w.cam[1]) * w.view[1] + (z - w.cam[2]) * w.view[2]);
    }
    return best < 0;
}

// Grid points strictly inside the edge a node shares with its split neighbour, in order along the
// edge: side 0 north (z low), 1 east, 2 south, 3 west; the points are appended as (x, z) pairs.
void edge_points(const Walk& w, int level, int col, int row, int side, bool reverse, std::vector<int>* out)
{
    if (!is_split(w.r, level, col, row)) return;
    const int s = cells(w, level), h = s / 2;
    // The two children touching the side, in increasing coordinate along the edge.
    int c[2][2];
    int x0 = col * s, z0 = row * s;
    int mx, mz;
    switch (side) {
    case 0: c[0][0] = 2 * col; c[0][1] = 2 * row; c[1][0] = 2 * col + 1; c[1][1] = 2 * row; mx = x0 + h; mz = z0; break;
    case 1: c[0][0] = 2 * col + 1; c[0][1] = 2 * row; c[1][0] = 2 * col + 1; c[1][1] = 2 * row + 1; mx = x0 + s; mz = z0 + h; break;
    case 2: c[0][0] = 2 * col; c[0][1] = 2 * row + 1; c[1][0] = 2 * col + 1; c[1][1] = 2 * row + 1; mx = x0 + h; mz = z0 + s; break;
    default: c[0][0] = 2 * col; c[0][1] = 2 * row; c[1][0] = 2 * col; c[1][1] = 2 * row + 1; mx = x0; mz = z0 + h; break;
    }
    int first = reverse ? 1 : 0;
    edge_points(w, level + 1, c[first][0], c[first][1], side, reverse, out);
    out->push_back(mx);
    out->push_back(mz);
    edge_points(w, level + 1, c[1 - first][0], c[1 - first][1], side, reverse, out);
}

void flush(Walk& w)
{
    TerrainRenderer* r = w.r;
    if (r->vertices.empty()) return;
    if (gl_caps.context) {
        glBindTexture(GL_TEXTURE_2D, w.bound);
        if (r->shaders && w.bound_ground && gl_procs.ActiveTexture) {
            gl_procs.ActiveTexture(GL_TEXTURE1_ARB);
            glBindTexture(GL_TEXTURE_2D, w.bound_ground->normal);
            gl_procs.ActiveTexture(GL_TEXTURE2_ARB);
            glBindTexture(GL_TEXTURE_2D, w.bound_ground->specular);
            gl_procs.ActiveTexture(GL_TEXTURE0_ARB);
        }
        const float* v = r->vertices.data();
        GLsizei count = GLsizei(r->vertices.size() / 5);
        if (render_settings.vertex_arrays) {
            glVertexPointer(3, GL_FLOAT, 5 * sizeof(float), v);
            glTexCoordPointer(2, GL_FLOAT, 5 * sizeof(float), v + 3);
            glDrawArrays(GL_TRIANGLES, 0, count);
        } else {
            glBegin(GL_TRIANGLES);
            for (GLsizei i = 0; i < count; i++) {
                glTexCoord2fv(v + 5 * i + 3);
                glVertex3fv(v + 5 * i);
            }
            glEnd();
        }
    }
    r->vertices.clear();
}

void push_vertex(Walk& w, int gx, int gz, double u0, double v0, double scale)
{
    const Terrain* t = w.t;
    float x = float(gx) * t->spacing, z = float(gz) * t->spacing;
    float y = t->heights[size_t(gz) * size_t(t->points_per_side) + size_t(gx)];
    float* p = nullptr;
    size_t at = w.r->vertices.size();
    w.r->vertices.resize(at + 5);
    p = &w.r->vertices[at];
    p[0] = x;
    p[1] = y;
    p[2] = z;
    p[3] = float((gx - u0) * scale);
    p[4] = float((gz - v0) * scale);
}

void draw_leaf(Walk& w, int level, int col, int row)
{
    TerrainRenderer* r = w.r;
    const int s = cells(w, level), tiles = s / 2;
    const int x0 = col * s, z0 = row * s;
    int k = w.n - level;   // leaf spans 2^k tiles
    const int tile_x = x0 / 2, tile_z = z0 / 2;

    // The texture: the finest ready ring level that holds the leaf, else its block.
    GroundTexture* g = nullptr;
    int first_tile_x, first_tile_z, span;
    int ring = terrain_ring_for(r, tile_x, tile_z, k);
    if (ring >= 0) {
        int tx = tile_x >> ring, tz = tile_z >> ring;
        g = &r->rings[ring][(tx & 3) + 4 * (tz & 3)];
        first_tile_x = tx << ring;
        first_tile_z = tz << ring;
        span = 1 << ring;
        terrain_stats.ring_hits++;
        terrain_stats.ring_level_hits[ring]++;
    } else {
        int bx = tile_x / r->block_tiles, bz = tile_z / r->block_tiles;
        g = &r->blocks[size_t(bz * r->blocks_per_side + bx)];
        first_tile_x = bx * r->block_tiles;
        first_tile_z = bz * r->block_tiles;
        span = r->block_tiles;
        terrain_stats.block_hits++;
    }
    (void)tiles;
    if (g->texture != w.bound) {
        flush(w);
        w.bound = g->texture;
        w.bound_ground = g;
    }

    // The perimeter from the north-west corner: north edge west to east, east edge, south edge east
    // to west, west edge south to north, with the finer neighbours' points on each edge.
    std::vector<int>& e = r->edge;
    e.clear();
    e.push_back(x0);
    e.push_back(z0);
    edge_points(w, level, col, row - 1, 2, false, &e);
    e.push_back(x0 + s);
    e.push_back(z0);
    edge_points(w, level, col + 1, row, 3, false, &e);
    e.push_back(x0 + s);
    e.push_back(z0 + s);
    edge_points(w, level, col, row + 1, 0, true, &e);
    e.push_back(x0);
    e.push_back(z0 + s);
    edge_points(w, level, col - 1, row, 1, true, &e);

    const double u0 = 2.0 * first_tile_x, v0 = 2.0 * first_tile_z, scale = 1.0 / (2.0 * span);
    const int cx = x0 + s / 2, cz = z0 + s / 2;
    const int points = int(e.size() / 2);
    for (int i = 0; i < points; i++) {
        int j = (i + 1) % points;
        // Counter-clockwise seen from above: centre, next, this.
        push_vertex(w, cx, cz, u0, v0, scale);
        push_vertex(w, e[2 * size_t(j)], e[2 * size_t(j) + 1], u0, v0, scale);
        push_vertex(w, e[2 * size_t(i)], e[2 * size_t(i) + 1], u0, v0, scale);
    }
    terrain_stats.triangles += points;
    terrain_stats.leaves++;
}

void walk(Walk& w, int level, int col, int row)
{
    if (behind(w, level, col, row)) return;
    if (!is_split(w.r, level, col, row)) {
        draw_leaf(w, level, col, row);
        return;
    }
    const int s = cells(w, level);
    int q = (w.cam_cell[0] >= col * s + s / 2 ? 1 : 0) + (w.cam_cell[1] >= row * s + s / 2 ? 2 : 0);
    for (int k = 3; k >= 0; k--) {
        int quadrant = QUADRANT_ORDER[q][k];
        walk(w, level + 1, 2 * col + (quadrant & 1), 2 * row + (quadrant >> 1));
    }
}

}  // namespace

int terrain_ring_for(const TerrainRenderer* r, int tile_x, int tile_z, int k)
{
    for (int level = std::max(r->ring_detail, k); level < RING_LEVELS; level++) {
        if (!r->ring_placed[level]) continue;
        int tx = tile_x >> level, tz = tile_z >> level;
        int ox = r->ring_origin[level][0], oz = r->ring_origin[level][1];
        if (tx < ox || tz < oz || tx >= ox + 4 || tz >= oz + 4) continue;
        const GroundTexture& g = r->rings[level][(tx & 3) + 4 * (tz & 3)];
        if (g.ready && g.tx == tx && g.tz == tz) return level;
    }
    return -1;
}

void terrain_draw(Terrain* t)
{
    TerrainRenderer* r = t->renderer;
    terrain_stats.triangles = terrain_stats.leaves = 0;
    terrain_stats.ring_hits = terrain_stats.block_hits = 0;
    for (int& h : terrain_stats.ring_level_hits) h = 0;
    if (!r || r->levels == 0) return;
    Walk w{};
    w.t = t;
    w.r = r;
    w.n = t->tile_bits;
    for (int k = 0; k < 3; k++) {
        w.cam[k] = r->camera[k];
        w.view[k] = r->view[k];
    }
    w.cam_cell[0] = int(std::floor(std::clamp(double(r->camera[0]) / t->spacing, -1e6, 1e6)));
    w.cam_cell[1] = int(std::floor(std::clamp(double(r->camera[2]) / t->spacing, -1e6, 1e6)));
    std::fill(r->split.begin(), r->split.end(), 0);
    select(w, 0, 0, 0);

    if (gl_caps.context) {
        if (r->shaders) {
            shader_use(SHADER_TERRAIN);
        } else {
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
        }
        glEnable(GL_TEXTURE_2D);
        glColor4f(1, 1, 1, 1);
        if (render_settings.vertex_arrays) {
            glEnableClientState(GL_VERTEX_ARRAY);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        }
    }
    walk(w, 0, 0, 0);
    flush(w);
    if (gl_caps.context) {
        if (render_settings.vertex_arrays) {
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            glDisableClientState(GL_VERTEX_ARRAY);
        }
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        if (r->shaders) shader_use(SHADER_FIXED);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}
