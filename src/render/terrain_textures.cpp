// The renderer's life with the terrain and the ground textures' bookkeeping: set-up and release,
// the compositing method, the rings that follow the camera, the blocks, the stale queue and the
// decal buckets.
#include <algorithm>
#include <cmath>

#include "common/log.h"
#include "content/detail.h"
#include "render/gl_caps.h"
#include "render/render_settings.h"
#include "render/shaders.h"
#include "render/terrain_renderer.h"

namespace {

// Inclusive grid rectangle of a texture covering `tiles` tiles from tile (x, z).
bool overlaps(const TerrainRect& rect, int tile_x, int tile_z, int tiles)
{
    // Both rectangles are inclusive grid ranges at two grid points per tile, so a texture of 2
    // tiles from tile (3, 0) spans columns 6 to 10, and a change that only touches its edge column
    // counts as an overlap.
    int c0 = 2 * tile_x, r0 = 2 * tile_z, c1 = c0 + 2 * tiles, r1 = r0 + 2 * tiles;
    return rect.col0 <= c1 && rect.col1 >= c0 && rect.row0 <= r1 && rect.row1 >= r0;
}

// Only the first change since the last composition sets the stamp; later changes keep it, so the
// stale queue orders textures by how long they have been out of date. Stamps come from a shared
// counter, so no two are equal.
void stamp(TerrainRenderer* r, GroundTexture* g)
{
    if (g->stale == 0) g->stale = ++r->stale_clock;
}

// Ring level L holds textures of 2^L tiles, so texture index tx starts at tile tx << L. Composing
// clears the stale stamp, since the new picture already includes every change so far.
void compose_ring(Terrain* t, int level, GroundTexture* g, int tx, int tz)
{
    g->tx = tx;
    g->tz = tz;
    terrain_compose(t, g, tx << level, tz << level, 1 << level);
    g->ready = true;
    g->stale = 0;
    terrain_stats.ring_composed[level]++;
}

void compose_block(Terrain* t, size_t index)
{
    TerrainRenderer* r = t->renderer;
    GroundTexture* g = &r->blocks[index];
    // Blocks are stored row by row: with 4 blocks per side, index 6 is block (2, 1) and starts at
    // tile (128, 64) for 64-tile blocks.
    int bx = int(index) % r->blocks_per_side, bz = int(index) / r->blocks_per_side;
    terrain_compose(t, g, bx * r->block_tiles, bz * r->block_tiles, r->block_tiles);
    g->ready = true;
    g->stale = 0;
    terrain_stats.blocks_composed++;
}

void place_ring(Terrain* t, int level)
{
    TerrainRenderer* r = t->renderer;
    // A level coarser than the field gives a count of 0 and is skipped, so its slots keep tx = -1.
    const int count = t->tiles_per_side >> level;   // textures per side at this level
    if (count <= 0) return;
    // The camera's grid point is turned into the first of the 4 x 4 textures. Example at level 1
    // with spacing 1 and camera x = 37: (37 - 2) / 4 = 8.75 gives 8, minus 1 gives 7, so textures
    // 7 to 10 cover tiles 14 to 21, which is grid points 28 to 43 and includes 37.
    int ox = int(std::floor((std::floor(r->camera[0] / t->spacing) - std::ldexp(1.0, level)) / std::ldexp(1.0, level + 1))) - 1;
    int oz = int(std::floor((std::floor(r->camera[2] / t->spacing) - std::ldexp(1.0, level)) / std::ldexp(1.0, level + 1))) - 1;
    // The origin is clamped so the window stays inside the field. On fields narrower than 4
    // textures it stays at 0, and the loop bounds below stop at count.
    int top = std::max(count - 4, 0);
    ox = std::clamp(ox, 0, top);
    oz = std::clamp(oz, 0, top);
    r->ring_origin[level][0] = ox;
    r->ring_origin[level][1] = oz;
    r->ring_placed[level] = true;
    for (int tz = oz; tz < oz + 4 && tz < count; tz++)
        for (int tx = ox; tx < ox + 4 && tx < count; tx++) {
            GroundTexture* g = &r->rings[level][(tx & 3) + 4 * (tz & 3)];
            // Slots are addressed by the index modulo 4, so when the window moves by one texture
            // only the slots that now hold a different index are recomposed; the others are reused
            // as they are.
            if (g->tx != tx || g->tz != tz || !g->ready) compose_ring(t, level, g, tx, tz);
        }
}

// The stale texture with the oldest stamp, composed now.
void compose_oldest_stale(Terrain* t)
{
    TerrainRenderer* r = t->renderer;
    GroundTexture* best = nullptr;
    int best_level = -1;
    // Ring levels finer than ring_detail are never placed, so their slots are skipped. A slot with
    // tx < 0 has never held a texture.
    for (int level = r->ring_detail; level < RING_LEVELS; level++)
        for (GroundTexture& g : r->rings[level])
            if (g.stale && g.tx >= 0 && (!best || g.stale < best->stale)) {
                best = &g;
                best_level = level;
            }
    size_t block = 0;
    for (size_t i = 0; i < r->blocks.size(); i++)
        if (r->blocks[i].stale && (!best || r->blocks[i].stale < best->stale)) {
            best = &r->blocks[i];
            best_level = -1;
            block = i;
        }
    if (!best) return;
    // The stamp is recorded before composing, because composing resets it to 0.
    terrain_stats.stale_composed = best->stale;
    if (best_level >= 0)
        compose_ring(t, best_level, best, best->tx, best->tz);
    else
        compose_block(t, block);
}

}  // namespace

int terrain_choose_method(bool* shader_lighting)
{
    // Setting 0 is software. Settings 1 and 3 copy and 2 and 4 draw directly; only 3 and 4 ask for
    // terrain shaders, which also need the lighting setting and a built shader table.
    int setting = std::clamp(render_settings.terrain_method, 0, 4);
    bool shaders = (setting == 3 || setting == 4) && render_settings.shader_lighting && shader_table.built;
    int method = setting == 0 ? TERRAIN_METHOD_SOFTWARE
                 : (setting == 1 || setting == 3) ? TERRAIN_METHOD_COPY
                                                  : TERRAIN_METHOD_DIRECT;
    if (method == TERRAIN_METHOD_DIRECT && gl_caps.context) {
        // Direct needs framebuffer objects that can actually be made; else the CPU composes.
        GLuint fbo = 0;
        // The probe creates and deletes one framebuffer; a driver that claims support but returns
        // no name falls back to software.
        if (gl_caps.framebuffer_objects) gl_procs.GenFramebuffers(1, &fbo);
        if (fbo) gl_procs.DeleteFramebuffers(1, &fbo);
        else method = TERRAIN_METHOD_SOFTWARE;
    }
    // Software compositing never uses terrain shaders, whatever the setting.
    if (method == TERRAIN_METHOD_SOFTWARE) shaders = false;
    if (gl_caps.context) {
        if (method == TERRAIN_METHOD_SOFTWARE) log_printf("Terrain texture rendering with TexSubImage\n");
        if (method == TERRAIN_METHOD_COPY) log_printf("Terrain texture rendering with CopyTexSubImage\n");
        if (method == TERRAIN_METHOD_DIRECT) log_printf("Terrain texture rendering with framebuffer objects\n");
    }
    *shader_lighting = shaders;
    return method;
}

void terrain_renderer_setup(Terrain* t)
{
    // Any earlier renderer is released first, so calling set-up again on a reloaded terrain does
    // not leak.
    terrain_renderer_free(t);
    if (t->tiles_per_side <= 0) return;
    TerrainRenderer* r = new TerrainRenderer;
    t->renderer = r;
    const int n = t->tile_bits;
    r->levels = n + 1;
    int offset = 0;
    // Level i has 4^i nodes, stored one level after another. With n = 2 the offsets are 0, 1 and
    // 5, and there are 21 nodes in all.
    for (int i = 0; i <= n; i++) {
        r->level_offset.push_back(offset);
        offset += 1 << (2 * i);
    }
    r->metric.assign(size_t(offset), 0);
    r->next_metric.assign(size_t(offset), 0);
    // There is one split bit per node, rounded up to whole 64-bit words: 21 nodes need 1 word.
    r->split.assign(size_t(offset + 63) / 64, 0);
    // Starting one behind the terrain's edit counter makes the first metric pass see a change and
    // measure every node. The budget of 0 completes it here, before the first frame.
    r->done_edit_count = t->edit_count - 1;
    terrain_lod_update(t, 0);

    r->method = t->method;
    r->shaders = t->shader_lighting && t->method != TERRAIN_METHOD_SOFTWARE && shader_table.built;
    // The side is at least 8 and at most 256 unless drawing directly, and never above the driver's
    // maximum. A 512 setting with the copy method gives 256.
    int size = std::max(render_settings.ground_texture_size, 8);
    if (r->method != TERRAIN_METHOD_DIRECT) size = std::min(size, 256);
    if (gl_caps.max_texture_size > 0) size = std::min(size, gl_caps.max_texture_size);
    r->size = size;
    r->ring_detail = std::clamp(detail_settings.ground_levels_dropped, 0, 4);
    r->block_tiles = std::min(BLOCK_TILES, t->tiles_per_side);
    // A field of 256 tiles gives 4 x 4 blocks of 64; a field of 32 tiles gives a single block of
    // 32.
    r->blocks_per_side = t->tiles_per_side / r->block_tiles;
    r->blocks.resize(size_t(r->blocks_per_side) * size_t(r->blocks_per_side));
    for (int d = 0; d < int(t->decals.size()); d++) decal_bucket_add(t, d);
    // Without a context the renderer still keeps its mesh data and decal buckets, so the mesh can
    // be chosen and counted, but no GL objects are made.
    if (!gl_caps.context) return;

    // Pending errors are drained, at most 16, so the check at the end reports only errors raised
    // by this set-up.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; i++) {}
    terrain_shading_textures_create(t);
    for (int level = 0; level < RING_LEVELS; level++)
        for (GroundTexture& g : r->rings[level]) terrain_ground_texture_create(r, &g, level);
    for (GroundTexture& g : r->blocks) terrain_ground_texture_create(r, &g, RING_LEVELS);
    if (glGetError() != GL_NO_ERROR) log_printf("Something went wrong setting up terrain texture rendering!\n");
}

void terrain_renderer_free(Terrain* t)
{
    TerrainRenderer* r = t->renderer;
    if (!r) return;
    // GL names are deleted only while a context exists; the CPU-side data is always freed.
    if (gl_caps.context) {
        for (auto& level : r->rings)
            for (GroundTexture& g : level) terrain_ground_texture_delete(&g);
        for (GroundTexture& g : r->blocks) terrain_ground_texture_delete(&g);
    }
    terrain_compose_free(r);
    delete r;
    t->renderer = nullptr;
}

void terrain_set_camera(Terrain* t, const float position[3], const float view[3])
{
    TerrainRenderer* r = t->renderer;
    if (!r) return;
    for (int k = 0; k < 3; k++) {
        // A non-finite coordinate becomes 0, so the ring placement below never floors a NaN or an
        // infinity into an integer.
        r->camera[k] = std::isfinite(position[k]) ? position[k] : 0;
        r->view[k] = std::isfinite(view[k]) ? view[k] : 0;
    }
}

void terrain_mark_stale(Terrain* t, const TerrainRect& rect)
{
    TerrainRenderer* r = t->renderer;
    if (!r || rect.col0 > rect.col1 || rect.row0 > rect.row1) return;
    for (int level = 0; level < RING_LEVELS; level++)
        for (GroundTexture& g : r->rings[level])
            if (g.tx >= 0 && overlaps(rect, g.tx << level, g.tz << level, 1 << level)) stamp(r, &g);
    for (size_t i = 0; i < r->blocks.size(); i++) {
        int bx = int(i) % r->blocks_per_side, bz = int(i) / r->blocks_per_side;
        if (overlaps(rect, bx * r->block_tiles, bz * r->block_tiles, r->block_tiles)) stamp(r, &r->blocks[i]);
    }
}

void terrain_refresh_changes(Terrain* t)
{
    // The window is copied and the terrain's copy reset before use, so changes made after this
    // call go into the next window.
    if (!t->renderer || t->edited.col0 > t->edited.col1) return;
    TerrainRect rect = t->edited;
    t->edited = TerrainRect{};
    terrain_mark_stale(t, rect);
    terrain_shading_textures_refresh(t, rect);
}

void terrain_update_textures(Terrain* t)
{
    TerrainRenderer* r = t->renderer;
    // The counters are reset even when there is no renderer, so the statistics never show an
    // earlier frame's figures.
    terrain_stats.tiles_composed = 0;
    terrain_stats.decals_composed = 0;
    terrain_stats.blocks_composed = 0;
    terrain_stats.stale_composed = 0;
    for (int& c : terrain_stats.ring_composed) c = 0;
    if (!r) return;
    terrain_refresh_changes(t);
    terrain_lod_update(t, LOD_BUDGET_PLAY);
    // Rings are placed from the coarsest level to the finest one kept, composing every slot that
    // is missing.
    for (int level = RING_LEVELS - 1; level >= r->ring_detail; level--) place_ring(t, level);
    // Blocks not yet composed are all done at once, which happens on the first update after
    // set-up; after that at most one stale texture is composed per frame.
    for (size_t i = 0; i < r->blocks.size(); i++)
        if (!r->blocks[i].ready) compose_block(t, i);
    compose_oldest_stale(t);
}

void decal_bucket_add(Terrain* t, int decal)
{
    TerrainRenderer* r = t->renderer;
    if (!r || decal < 0 || decal >= int(t->decals.size()) || !(t->extent > 0)) return;
    const TerrainDecal& d = t->decals[size_t(decal)];
    // The field is cut into 8 buckets per side by position. With extent 512 each bucket is 64
    // units wide: a decal at x = 100 with half-width 10 spans 90 to 110 and lies in bucket 1 only.
    // Positions outside the field are clamped to the edge buckets.
    auto bucket = [&](float v) { return std::clamp(int(std::floor(v / t->extent * DECAL_BUCKETS)), 0, DECAL_BUCKETS - 1); };
    int x0 = bucket(d.x - decal_half_x(d)), x1 = bucket(d.x + decal_half_x(d));
    int z0 = bucket(d.z - decal_half_z(d)), z1 = bucket(d.z + decal_half_z(d));
    for (int bz = z0; bz <= z1; bz++)
        for (int bx = x0; bx <= x1; bx++) {
            std::vector<int>& list = r->buckets[bz * DECAL_BUCKETS + bx];
            auto at = std::lower_bound(list.begin(), list.end(), decal);
            // Each bucket stays sorted without duplicates, so adding the same decal twice changes
            // nothing.
            if (at == list.end() || *at != decal) list.insert(at, decal);
        }
}

void decal_bucket_remove(Terrain* t, int decal)
{
    TerrainRenderer* r = t->renderer;
    if (!r || decal < 0 || decal >= int(t->decals.size())) return;
    // Every bucket is searched rather than just the decal's own, so the decal is removed even if
    // its footprint changed after it was added.
    for (std::vector<int>& list : r->buckets) {
        auto at = std::lower_bound(list.begin(), list.end(), decal);
        if (at != list.end() && *at == decal) list.erase(at);
    }
    const TerrainDecal& d = t->decals[size_t(decal)];
    // The decal's footprint is widened outward to whole grid points with floor and ceil, and the
    // ground textures under it are marked stale so it disappears on recomposition.
    TerrainRect rect;
    rect.col0 = int(std::floor((d.x - decal_half_x(d)) / t->spacing));
    rect.col1 = int(std::ceil((d.x + decal_half_x(d)) / t->spacing));
    rect.row0 = int(std::floor((d.z - decal_half_z(d)) / t->spacing));
    rect.row1 = int(std::ceil((d.z + decal_half_z(d)) / t->spacing));
    terrain_mark_stale(t, rect);
}
