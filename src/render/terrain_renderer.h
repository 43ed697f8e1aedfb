// The terrain renderer: a quadtree level-of-detail mesh over the tile grid, refined by distance and
// by how far each node deviates from its simplification, textured with ground textures composed from
// the tile pictures, the decals and the baked light. The ground textures live in rings around the
// camera (6 levels of 4 x 4 slots, addressed modulo 4) and in coarse blocks of 64 x 64 tiles for the
// rest of the field. Everything hangs on Terrain::renderer from the terrain's load to its release.
#pragma once

#include <cstdint>
#include <vector>

#include "content/terrain.h"

constexpr int RING_LEVELS = 6;
constexpr int RING_SLOTS = 16;           // 4 x 4, slot = (tx & 3) + 4 * (tz & 3)
constexpr int BLOCK_TILES = 64;
constexpr int DECAL_BUCKETS = 8;         // per side
constexpr int LOD_BUDGET_PLAY = 8000;    // sample units of the metric pass per frame

// One ground texture with its shader companions (normal and specular, terrain shaders only).
struct GroundTexture {
    unsigned texture = 0, normal = 0, specular = 0;
    int tx = -1, tz = -1;       // the texture held: ring slots by texture index, blocks by block index
    bool ready = false;         // composed at least once for what it holds
    int stale = 0;              // stamp of the first change since its composition, 0 when none
};

// The incremental metric pass.
struct LodPass {
    bool running = false;
    int level = 0, row = 0, col = 0;    // node being measured
    int point_row = 0;                  // partial node: next row of grid points
    float partial = 0;                  // largest deviation so far in the partial node
    int edit_count = 0;                 // terrain edit counter the pass started at
};

struct TerrainRenderer {
    int levels = 0;                     // n + 1 (level 0 the whole field, level n the tiles)
    std::vector<int> level_offset;      // index of level i's first node
    std::vector<float> metric;          // in use
    std::vector<float> next_metric;     // being measured
    std::vector<uint64_t> split;        // per node, rebuilt every frame
    LodPass pass;
    int done_edit_count = 0;            // edit counter of the last complete pass

    int method = TERRAIN_METHOD_DIRECT;
    bool shaders = false;               // terrain shaders: program 7 draws, program 6 composes normals
    int size = 128;                     // ground texture side T
    int ring_detail = 0;                // finest ring level used (0..4)
    GroundTexture rings[RING_LEVELS][RING_SLOTS];
    int ring_origin[RING_LEVELS][2] = {};
    bool ring_placed[RING_LEVELS] = {};
    std::vector<GroundTexture> blocks;
    int block_tiles = BLOCK_TILES;      // tiles per block side (the field when smaller)
    int blocks_per_side = 1;
    int stale_clock = 0;
    bool full_mesh = false;             // every node split: the full-resolution baseline of the benchmark

    // Shading textures (methods 2 and 3): L x L, with their first grid point and side.
    int shade_count = 0;
    std::vector<unsigned> shade_textures;
    std::vector<int> shade_start, shade_side;
    std::vector<unsigned> tile_normals, tile_speculars;   // per surface, terrain shaders only

    std::vector<int> buckets[DECAL_BUCKETS * DECAL_BUCKETS];
    unsigned framebuffer = 0;

    float camera[3] = {0, 0, 0};
    float view[3] = {0, 0, -1};
    std::vector<float> vertices;        // drawing scratch: x, y, z, u, v per vertex
    std::vector<int> edge;              // leaf perimeter scratch (grid x, z pairs)
    std::vector<uint8_t> texels;        // software compositing scratch (T * T * 3)
};

// Per-frame figures for the render statistics and the tests.
struct TerrainStats {
    int triangles = 0;
    int leaves = 0;
    int tiles_composed = 0;
    int decals_composed = 0;                // decal quads drawn into ground textures this frame
    int ring_composed[RING_LEVELS] = {};    // slots composed by the last terrain_update_textures
    int blocks_composed = 0;
    int stale_composed = 0;                 // stamp of the stale texture composed last frame, 0 none
    int ring_hits = 0, block_hits = 0;      // leaves drawn with a ring or a block texture
    int ring_level_hits[RING_LEVELS] = {};
};
extern TerrainStats terrain_stats;

// The terrain hooks: build the renderer's data once the ground is loaded, release it with the ground.
void terrain_renderer_setup(Terrain* t);
void terrain_renderer_free(Terrain* t);
// Decides the compositing method for the next terrain load from the "Terrain Rendering Method"
// setting and the driver, logs it, and tells whether terrain shaders (and so the normal map) are used.
int terrain_choose_method(bool* shader_lighting);

// Where the camera is and where it looks (unit view direction), for the next update and draw.
void terrain_set_camera(Terrain* t, const float position[3], const float view[3]);
// Brings the ground textures up to date for the camera: the changes the brushes made, the metric
// pass, the rings, the blocks still to create, then exactly one stale texture, the oldest.
void terrain_update_textures(Terrain* t);
// Draws the ground for the camera (with the projection and camera transform already set).
// Without a GL context only the mesh is chosen and counted.
void terrain_draw(Terrain* t);
// Measures node metrics for up to budget sample units (0: unlimited) and swaps in a complete pass.
void terrain_lod_update(Terrain* t, int budget);
// Marks the ring slots and blocks covering the grid rectangle stale (those not stale already).
void terrain_mark_stale(Terrain* t, const TerrainRect& rect);
// Takes the window the brushes changed since the last call: marks it stale and refreshes the shading
// textures over it. Erosion and leaving the editor rely on it; terrain_update_textures calls it.
void terrain_refresh_changes(Terrain* t);
void decal_bucket_add(Terrain* t, int decal);
void decal_bucket_remove(Terrain* t, int decal);

// Ring level whose window holds tile (tile_x, tile_z) for a leaf of 2^k tiles and is ready, else -1.
int terrain_ring_for(const TerrainRenderer* r, int tile_x, int tile_z, int k);
// Number of nodes over all levels for n tile bits.
int terrain_node_count(int tile_bits);

// Internal pieces shared by the renderer's source files.
void terrain_compose(Terrain* t, GroundTexture* g, int tile_x, int tile_z, int tiles);
void terrain_ground_texture_create(TerrainRenderer* r, GroundTexture* g, int ring_level);
void terrain_ground_texture_delete(GroundTexture* g);
void terrain_shading_textures_create(Terrain* t);
void terrain_shading_textures_refresh(Terrain* t, const TerrainRect& rect);
void terrain_compose_free(TerrainRenderer* r);
