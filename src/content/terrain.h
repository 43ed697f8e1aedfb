// The ground of the loaded track: one square height field (grid point (column i, row j) lies at
// x = i * spacing, z = j * spacing), a tile map naming the surface of every 2 x 2 block of cells,
// baked shading and shadow per point, ground decals, and the bookkeeping that tells the terrain
// renderer what changed. Heights change only through terrain_set_height.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/digest.h"
#include "content/surface.h"

// Largest accepted tile_bits: 2^12 + 1 = 4097 points per side (about 200 MB of per-point data).
constexpr int TERRAIN_MAX_TILE_BITS = 11;

// Ground-texture compositing methods of the terrain renderer.
enum TerrainMethod { TERRAIN_METHOD_SOFTWARE = 1, TERRAIN_METHOD_COPY = 2, TERRAIN_METHOD_DIRECT = 3 };

// change_flags value set by every height write.
constexpr int TERRAIN_CHANGED = 7;

struct TerrainVec {
    float x, y, z;
};

// The light terrain_shade_point uses: the track's lighting (sun direction unit length).
struct TerrainLight {
    TerrainVec sun{0.57735027f, 0.57735027f, 0.57735027f};
    float sun_colour[3] = {1, 1, 1};
    float ambient[3] = {0.5f, 0.5f, 0.5f};
};

// One bit per grid point.
struct TerrainBits {
    std::vector<uint64_t> words;
};

inline void bits_set(TerrainBits* b, int index) { b->words[size_t(index) >> 6] |= uint64_t(1) << (index & 63); }
inline void bits_clear(TerrainBits* b, int index) { b->words[size_t(index) >> 6] &= ~(uint64_t(1) << (index & 63)); }
inline bool bits_test(const TerrainBits& b, int index)
{
    return !b.words.empty() && (b.words[size_t(index) >> 6] >> (index & 63)) & 1;
}
int bits_count(const TerrainBits& b);

// A picture painted onto the ground texture: a rectangle size * aspect long along its own x axis and
// size long along its own z axis, turned by angle about the vertical axis.
struct TerrainDecal {
    unsigned texture;              // 0 with software compositing
    const uint8_t* image;          // software compositing: the picture in memory (texture cache owns it)
    int image_width, image_height, image_channels;
    unsigned normal_texture;       // shader lighting only, 0 when none
    unsigned specular_texture;
    float x, z;                    // centre
    float angle, size, aspect;
    float sin_angle, cos_angle;
};

// Axis-aligned half extents of a decal.
inline float decal_half_x(const TerrainDecal& d)
{
    return std::fabs(d.size * d.aspect * d.cos_angle / 2) + std::fabs(d.size * d.sin_angle / 2);
}
inline float decal_half_z(const TerrainDecal& d)
{
    return std::fabs(d.size * d.cos_angle / 2) + std::fabs(d.size * d.aspect * d.sin_angle / 2);
}

// Inclusive grid rectangle; empty when col0 > col1.
struct TerrainRect {
    int col0 = 0, row0 = 0, col1 = -1, row1 = -1;
};

struct TerrainRenderer;   // owned by the terrain renderer (render/terrain_renderer.h)

struct Terrain {
    int tile_bits = 0;             // n
    int tiles_per_side = 0;        // S = 2^n
    int points_per_side = 0;       // G = 2S + 1
    float spacing = 0;
    float tile_size = 0;           // 2 * spacing
    float extent = 0;              // spacing * 2S
    float min_height = 0;          // from the header, widened by every height write
    float max_height = 0;

    std::vector<float> heights;        // G * G, index = row * G + column
    std::vector<float> base_heights;   // as loaded; never changed
    std::vector<uint8_t> shading;      // G * G * 3, doubled encoding: v means brightness 2v / 255
    std::vector<uint8_t> shadow;       // G * G, 0 lit .. 255 fully shadowed
    std::vector<uint8_t> normal_map;   // G * G * 3 with shader lighting, else empty
    std::vector<uint8_t> tile_map;     // S * S surface indices, row-major by z
    std::vector<TerrainDecal> decals;
    SurfaceTable surfaces;

    TerrainBits shading_dirty;
    TerrainBits normal_dirty;
    bool deformation_lock = false;     // while set, height writes are ignored
    int change_flags = 0;              // TERRAIN_CHANGED after any height write
    int edit_count = 0;                // incremented by every brush operation
    TerrainRect edited;                // grid window the brushes touched since the renderer last took it

    Digest height_hash{};              // RIPEMD-160 of the height samples as loaded
    int method = TERRAIN_METHOD_DIRECT;
    bool shader_lighting = false;
    TerrainLight light;
    TerrainRenderer* renderer = nullptr;

    Terrain() = default;
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;
};

// Loads the track folder's ground ("@" + folder + "/terrain.hf" and the rest) in the fixed load order,
// announcing every stage on the loading screen. Returns 1, or 0 after reporting why and freeing what
// was built. method is the ground-texture compositing method (software keeps surface pictures in
// memory); shader_lighting builds the normal map and looks up the decals' normal and specular maps.
int terrain_load(Terrain* t, const char* folder, int method = TERRAIN_METHOD_DIRECT, bool shader_lighting = false);
// Releases arrays, decals, surfaces and the renderer's data; the record is empty afterwards.
void terrain_free(Terrain* t);

// The terrain renderer's part in the ground's life, attached from above: set-up once a load is
// complete (heights, shading, surfaces, tile map, dirty sets, decals), release in terrain_free. Null
// hooks (tools, headless tests) build no renderer data.
struct TerrainHooks {
    void (*renderer_setup)(Terrain* t);
    void (*renderer_free)(Terrain* t);
    // The compositing method a track load uses (and whether the ground is lit by shaders); null: direct,
    // without shaders.
    int (*choose_method)(bool* shader_lighting);
};
extern TerrainHooks terrain_hooks;
// The digest of the height samples (two bytes each, low byte first, in grid order).
inline const Digest& terrain_height_hash(const Terrain* t) { return t->height_hash; }

// Sets the light terrain_shade_point uses (the track's lighting; the sun vector is normalised here).
void terrain_set_light(Terrain* t, const float sun[3], const float sun_colour[3], const float ambient[3]);

// ---- Sampling (hot path: no allocation, defined everywhere, border heights continue flat) ----

// Clamps to lo..hi; NaN gives lo. Plain comparisons compile to min/max instructions.
[[gnu::always_inline]] inline float terrain_clampf(float v, float lo, float hi)
{
    v = v > lo ? v : lo;
    return v < hi ? v : hi;
}
[[gnu::always_inline]] inline int terrain_clampi(int v, int lo, int hi)
{
    v = v > lo ? v : lo;
    return v < hi ? v : hi;
}

// The triangle rule over any height array of the terrain's grid (heights or base_heights).
[[gnu::always_inline]] inline float terrain_sample(const float* h, int g, float spacing, float x, float z)
{
    // Clamping u and v to [-1, G] changes no result (outside, both corners clamp to the border) and
    // keeps the integer conversion defined for any input, NaN included.
    const float top = float(g);
    float u = terrain_clampf(x / spacing, -1.0f, top);
    float v = terrain_clampf(z / spacing, -1.0f, top);
    // floor without a library call: truncate, then step down for negative fractions.
    int i = int(u), j = int(v);
    i -= u < float(i);
    j -= v < float(j);
    float fu = u - float(i), fv = v - float(j);
    int last = g - 1;
    size_t c0 = size_t(terrain_clampi(i, 0, last)), c1 = size_t(terrain_clampi(i + 1, 0, last));
    size_t r0 = size_t(terrain_clampi(j, 0, last)) * size_t(g), r1 = size_t(terrain_clampi(j + 1, 0, last)) * size_t(g);
    float h00 = h[r0 + c0], h10 = h[r0 + c1];
    float h01 = h[r1 + c0], h11 = h[r1 + c1];
    if (((i + j) & 1) == 0) {
        // Diagonal from (i, j) to (i+1, j+1).
        float a = 1.0f - fu;
        if (a + fv <= 1.0f) return h10 + a * (h00 - h10) + fv * (h11 - h10);
        return h01 + (1.0f - a) * (h11 - h01) + (1.0f - fv) * (h00 - h01);
    }
    // Diagonal from (i+1, j) to (i, j+1).
    if (fu + fv <= 1.0f) return h00 + fu * (h10 - h00) + fv * (h01 - h00);
    return h11 + (1.0f - fu) * (h01 - h11) + (1.0f - fv) * (h10 - h11);
}

// Ground height under (x, z).
[[gnu::always_inline]] inline float terrain_height_at(const Terrain* t, float x, float z)
{
    return terrain_sample(t->heights.data(), t->points_per_side, t->spacing, x, z);
}

// Height of the ground as loaded (erosion measures dug depth against it).
inline float terrain_base_height_at(const Terrain* t, float x, float z)
{
    return terrain_sample(t->base_heights.data(), t->points_per_side, t->spacing, x, z);
}

// Surface index under (x, z); outside the field the border tiles continue.
[[gnu::always_inline]] inline int terrain_tile_at(const Terrain* t, float x, float z)
{
    const float top = float(t->tiles_per_side - 1);
    int col = int(terrain_clampf(x / t->tile_size, 0.0f, top));
    int row = int(terrain_clampf(z / t->tile_size, 0.0f, top));
    return t->tile_map[size_t(row) * size_t(t->tiles_per_side) + size_t(col)];
}

// Height of grid point (column, row), each clamped to the grid.
inline float terrain_grid_height(const Terrain* t, int column, int row)
{
    int last = t->points_per_side - 1;
    return t->heights[size_t(std::clamp(row, 0, last)) * size_t(t->points_per_side) + size_t(std::clamp(column, 0, last))];
}

// Normal of the triangle under (x, z) (the triangle terrain_height_at uses): the cross product of two
// edges, not normalised, y never negative.
TerrainVec terrain_face_normal(const Terrain* t, float x, float z);
// Smoothed unit normal at a grid point from the ring of its eight neighbours.
TerrainVec terrain_point_normal(const Terrain* t, int column, int row);
// One shading entry (doubled encoding) from the terrain's light, the point normal and its shadow.
void terrain_shade_point(const Terrain* t, int column, int row, uint8_t rgb[3]);
// One normal-map entry: the normal's x and z as trunc(c * 127) + 128, the middle byte 255 - shadow.
void terrain_normal_entry(const Terrain* t, int column, int row, uint8_t out[3]);

// ---- Editing ----

// The only way heights change. Ignored outside the grid or while the deformation lock is set;
// otherwise sets change_flags, widens min/max_height and marks the 3 x 3 points around dirty.
void terrain_set_height(Terrain* t, int column, int row, float h);
// Adds a smooth bump (weight 2t^3 - 3t^2 + 1 out to radius); returns the sum of the amounts added.
float terrain_raise(Terrain* t, float x, float z, float radius, float amount);
// Adds a smooth bump whose weights sum to one, so that the total added equals volume.
void terrain_deposit(Terrain* t, float x, float z, float radius, float volume);

// ---- Dirty points ----

// Recomputes the shading and normal-map entries of one point when their dirty bits are set, and
// clears the bits (the renderer calls it when it copies the point into a ground texture).
void terrain_refresh_point(Terrain* t, int column, int row);
// The same for every dirty point of the field.
void terrain_update_dirty(Terrain* t);

// The digest of the heights as they are now (their float values, so that any change shows).
Digest terrain_current_height_hash(const Terrain* t);
