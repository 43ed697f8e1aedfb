// Composing ground textures: the tile pictures, the decals over them and the baked light, on the
// CPU (uploaded with glTexSubImage2D), in the back buffer (copied with glCopyTexSubImage2D) or
// straight into the texture through a framebuffer object. The shading textures carry the grid's
// light (or, with terrain shaders, its normal-map entries) to the GPU compositor.
#include <algorithm>
#include <cmath>

#include "common/log.h"
#include "content/texture.h"
#include "render/gl_caps.h"
#include "render/render_settings.h"
#include "render/shaders.h"
#include "render/terrain_renderer.h"

namespace {

// Shading texture p starts at grid point 384p-64 and spans up to 512 points. For p = 1 that is
// 320..831: the core 384..767 plus 64 points of overlap on each side.
constexpr int SHADE_STRIDE = 384;
constexpr int SHADE_MARGIN = 64;
// One grey per ring level plus one more. Level 0 is the brightest, and the farther levels are
// darker.
const int PLACEHOLDER_BRIGHTNESS[RING_LEVELS + 1] = {255, 212, 170, 127, 85, 42, 42};

enum Pass { PASS_COLOUR, PASS_NORMAL, PASS_SPECULAR };

// Values of 1 or less give 1; 300 gives 512.
int next_pow2(int v)
{
    int p = 1;
    while (p < v) p <<= 1;
    return p;
}

void set_filter(const TerrainRenderer* r, bool composed)
{
    // Mipmaps only for composed textures. The direct method calls GenerateMipmap after drawing,
    // and the other methods rely on the SGIS automatic generation set on the texture. Placeholders
    // use nearest filtering so the checker stays sharp.
    bool mip = composed && render_settings.ground_mipmaps &&
               (r->method == TERRAIN_METHOD_DIRECT ? gl_caps.framebuffer_objects : gl_caps.generate_mipmap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, !composed ? GL_NEAREST : mip ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, composed ? GL_LINEAR : GL_NEAREST);
}

unsigned placeholder_texture(const TerrainRenderer* r, int level)
{
    const int t = r->size;
    // Checker squares of 64 texels at level 0, 8 at level 3, and never less than 1.
    const int square = std::max(1, (level < RING_LEVELS ? 64 >> level : 1));
    std::vector<uint8_t> pixels(size_t(t) * size_t(t) * 3);
    for (int y = 0; y < t; y++)
        for (int x = 0; x < t; x++) {
            // Odd squares are grey and even squares black.
            uint8_t v = ((x / square + y / square) & 1) ? uint8_t(PLACEHOLDER_BRIGHTNESS[level]) : 0;
            uint8_t* p = &pixels[(size_t(y) * size_t(t) + size_t(x)) * 3];
            p[0] = p[1] = p[2] = v;
        }
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, gl_caps.clamp_to_edge ? GL_CLAMP_TO_EDGE : GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, gl_caps.clamp_to_edge ? GL_CLAMP_TO_EDGE : GL_CLAMP);
    // Automatic mipmaps only where the direct path's explicit GenerateMipmap does not apply.
    if (render_settings.ground_mipmaps && r->method != TERRAIN_METHOD_DIRECT && gl_caps.generate_mipmap)
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
    set_filter(r, false);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, t, t, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

void delete_texture(unsigned* id)
{
    // The handle is always zeroed, so a second call does nothing.
    if (*id) {
        GLuint name = *id;
        glDeleteTextures(1, &name);
    }
    *id = 0;
}

// Shading texture holding grid point (column, row) best: the one whose core stride contains it.
int shade_index(const TerrainRenderer* r, int column)
{
    // Column 800 gives 2, clamped to 1 when there are two textures. With no textures the result is
    // 0.
    return std::clamp(column / SHADE_STRIDE, 0, std::max(r->shade_count - 1, 0));
}

// Copies grid points c0..c1 by r0..r1, taken relative to texture (p, q), into RGB rows. Points
// past the grid repeat the last row or column, because the textures are rounded up to powers of
// two. Each point is refreshed before it is read, and the normal-map entries are copied instead of
// the light when terrain shaders are on.
void shade_texels(Terrain* t, int p, int q, int c0, int r0, int c1, int r1, std::vector<uint8_t>* out)
{
    TerrainRenderer* r = t->renderer;
    const int g = t->points_per_side;
    const int sx = r->shade_start[size_t(p)], sz = r->shade_start[size_t(q)];
    const bool normals = r->shaders;
    // One row after another, the layout glTexSubImage2D expects for the sub-rectangle.
    out->assign(size_t(c1 - c0 + 1) * size_t(r1 - r0 + 1) * 3, 0);
    size_t k = 0;
    for (int row = r0; row <= r1; row++)
        for (int col = c0; col <= c1; col++, k += 3) {
            int gc = std::min(sx + col, g - 1), gr = std::min(sz + row, g - 1);
            terrain_refresh_point(t, gc, gr);
            const uint8_t* src = normals ? &t->normal_map[(size_t(gr) * size_t(g) + size_t(gc)) * 3]
                                         : &t->shading[(size_t(gr) * size_t(g) + size_t(gc)) * 3];
            std::copy(src, src + 3, out->begin() + long(k));
        }
}

// Decals touching the area, ascending (later decals paint over earlier ones).
void area_decals(const Terrain* t, int tile_x, int tile_z, int tiles, std::vector<int>* out)
{
    out->clear();
    const TerrainRenderer* r = t->renderer;
    float x0 = tile_x * t->tile_size, z0 = tile_z * t->tile_size, span = tiles * t->tile_size;
    // Maps a world coordinate to one of DECAL_BUCKETS cells across the extent, clamped. A decal in
    // several cells is gathered more than once, hence the sort and unique below.
    auto bucket = [&](float v) { return std::clamp(int(std::floor(v / t->extent * DECAL_BUCKETS)), 0, DECAL_BUCKETS - 1); };
    for (int bz = bucket(z0); bz <= bucket(z0 + span); bz++)
        for (int bx = bucket(x0); bx <= bucket(x0 + span); bx++) {
            const std::vector<int>& list = r->buckets[bz * DECAL_BUCKETS + bx];
            out->insert(out->end(), list.begin(), list.end());
        }
    // Ascending index is decal order, so both the software and hardware paths paint later decals
    // over earlier ones.
    std::sort(out->begin(), out->end());
    out->erase(std::unique(out->begin(), out->end()), out->end());
}

// The picture level of an in-memory chain whose side is at least `want` texels.
const uint8_t* mip_level(const uint8_t* base, int w, int h, int channels, int want, int* lw, int* lh)
{
    // The levels lie one after another, largest first. The loop steps down while half the side is
    // still at least want: 256 with want 32 goes 256→128→64→32 and stops, since 16 < 32.
    const uint8_t* p = base;
    while ((w > 1 || h > 1) && (w >> 1) >= want && (h >> 1) >= want) {
        p += size_t(w) * size_t(h) * size_t(channels);
        w = std::max(w >> 1, 1);
        h = std::max(h >> 1, 1);
    }
    *lw = w;
    *lh = h;
    return p;
}

// Method 1: every texel on the CPU.
void compose_software(Terrain* t, GroundTexture* g, int tile_x, int tile_z, int tiles)
{
    TerrainRenderer* r = t->renderer;
    const int T = r->size, S = t->tiles_per_side, G = t->points_per_side;
    r->texels.resize(size_t(T) * size_t(T) * 3);
    // Texels per tile: T = 256 over 8 tiles gives 32, used to pick the picture level.
    const int per_tile = std::max(1, T / tiles);
    // Kept between calls so the buffer is reused.
    static std::vector<int> decals;
    area_decals(t, tile_x, tile_z, tiles, &decals);
    for (int y = 0; y < T; y++) {
        // The tile coordinate of the texel centre: with T = 256 and 4 tiles, y = 0 lies 0.0078
        // tiles past tile_z.
        double fz = tile_z + (y + 0.5) / T * tiles;
        // The last tile is kept when the coordinate reaches the map edge.
        int tz = std::min(int(fz), S - 1);
        double vz = fz - tz;
        for (int x = 0; x < T; x++) {
            double fx = tile_x + (x + 0.5) / T * tiles;
            int tx = std::min(int(fx), S - 1);
            double vx = fx - tx;
            const Surface& s = t->surfaces.items[t->tile_map[size_t(tz) * size_t(S) + size_t(tx)]];
            double c[3] = {128, 128, 128};
            if (s.image && s.image_width > 0) {
                int lw, lh;
                const uint8_t* img = mip_level(s.image, s.image_width, s.image_height, s.image_channels, per_tile, &lw, &lh);
                // Only 0.0625..0.9375 of the tile picture is sampled, matching lo and hi in
                // draw_tiles, so both paths trim the same 1/16 border. vx = 0.5 with lw = 32
                // samples column 16.
                int px = std::clamp(int((0.0625 + vx * 0.875) * lw), 0, lw - 1);
                int py = std::clamp(int((0.0625 + vz * 0.875) * lh), 0, lh - 1);
                const uint8_t* p = img + (size_t(py) * size_t(lw) + size_t(px)) * size_t(s.image_channels);
                // A one-channel picture repeats its value into R, G and B; RGBA uses its first
                // three channels.
                for (int k = 0; k < 3; k++) c[k] = p[std::min(k, s.image_channels - 1)];
            }
            double wx = fx * t->tile_size, wz = fz * t->tile_size;
            for (int d : decals) {
                const TerrainDecal& dc = t->decals[size_t(d)];
                if (!dc.image || !(dc.size > 0) || !(dc.aspect > 0)) continue;
                double dx = wx - dc.x, dz = wz - dc.z;
                // The offset is turned into the decal's frame: u runs across size*aspect, v across
                // size, both centred at 0.5. Texels outside [0,1) are skipped, and alpha comes
                // from a fourth channel when there is one.
                double u = (dx * dc.cos_angle - dz * dc.sin_angle) / (dc.size * dc.aspect) + 0.5;
                double v = (dx * dc.sin_angle + dz * dc.cos_angle) / dc.size + 0.5;
                if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
                int px = std::min(int(u * dc.image_width), dc.image_width - 1);
                int py = std::min(int(v * dc.image_height), dc.image_height - 1);
                const uint8_t* p = dc.image + (size_t(py) * size_t(dc.image_width) + size_t(px)) * size_t(dc.image_channels);
                double a = dc.image_channels == 4 ? p[3] / 255.0 : 1.0;
                for (int k = 0; k < 3; k++) c[k] = c[k] * (1 - a) + p[std::min(k, dc.image_channels - 1)] * a;
            }
            // The light, interpolated from the grid points (doubled encoding: 128 is neutral).
            double gx = fx * 2, gz = fz * 2;
            // There are two grid points per tile side, so the tile coordinate is doubled. Clamping
            // to G-2 keeps c0+1 and r0+1 inside the grid.
            int c0 = std::min(int(gx), G - 2), r0 = std::min(int(gz), G - 2);
            double ax = gx - c0, az = gz - r0;
            for (int dr = 0; dr < 2; dr++)
                for (int dc = 0; dc < 2; dc++) terrain_refresh_point(t, c0 + dc, r0 + dr);
            uint8_t* out = &r->texels[(size_t(y) * size_t(T) + size_t(x)) * 3];
            for (int k = 0; k < 3; k++) {
                auto sh = [&](int cc, int rr) { return double(t->shading[(size_t(rr) * size_t(G) + size_t(cc)) * 3 + size_t(k)]); };
                double light = (sh(c0, r0) * (1 - ax) + sh(c0 + 1, r0) * ax) * (1 - az) +
                               (sh(c0, r0 + 1) * (1 - ax) + sh(c0 + 1, r0 + 1) * ax) * az;
                // Light is stored doubled: 128 leaves the colour almost unchanged, and colour 100
                // with light 64 gives 50. Results over 255 are clamped.
                out[k] = uint8_t(std::clamp(c[k] * light * 2 / 255.0, 0.0, 255.0));
            }
        }
    }
    // Without a context or texture, only the texel buffer is filled.
    if (!gl_caps.context || !g->texture) return;
    glBindTexture(GL_TEXTURE_2D, g->texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, T, T, GL_RGB, GL_UNSIGNED_BYTE, r->texels.data());
    set_filter(r, true);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Area coordinates: the texture's area maps onto -1..1 at depth -1.
float area_x(const Terrain* t, int tile_x, int tiles, float world)
{
    // Maps world coordinates onto -1..1 across the area, for z as well (with tile_z). With
    // tile_size 4, tile_x 8 and 4 tiles, world 32 gives -1 and 48 gives 1.
    return -1.0f + 2.0f * (world / t->tile_size - float(tile_x)) / float(tiles);
}

void draw_tiles(Terrain* t, int tile_x, int tile_z, int tiles, Pass pass)
{
    TerrainRenderer* r = t->renderer;
    const int S = t->tiles_per_side;
    // The same 1/16 inset as the software path.
    const float lo = 0.0625f, hi = 0.9375f;
    // ~0u makes the first tile bind. Runs of tiles sharing a texture share one glBegin/glEnd,
    // since binding is not allowed inside a Begin/End pair.
    unsigned bound = ~0u;
    bool open = false;
    for (int j = 0; j < tiles; j++)
        for (int i = 0; i < tiles; i++) {
            int s = t->tile_map[size_t(tile_z + j) * size_t(S) + size_t(tile_x + i)];
            unsigned tex = pass == PASS_COLOUR   ? t->surfaces.items[size_t(s)].texture
                           : pass == PASS_NORMAL ? r->tile_normals[size_t(s)]
                                                 : r->tile_speculars[size_t(s)];
            if (tex != bound) {
                if (open) glEnd();
                glBindTexture(GL_TEXTURE_2D, tex);
                bound = tex;
                glBegin(GL_QUADS);
                open = true;
            }
            float x0 = -1.0f + 2.0f * float(i) / float(tiles), x1 = -1.0f + 2.0f * float(i + 1) / float(tiles);
            float y0 = -1.0f + 2.0f * float(j) / float(tiles), y1 = -1.0f + 2.0f * float(j + 1) / float(tiles);
            glTexCoord2f(lo, lo);
            // With the frustum of compose_hardware (half-width 0.5 at near 0.5), depth -1 shows
            // exactly -1..1, so the area fills the viewport.
            glVertex3f(x0, y0, -1);
            glTexCoord2f(hi, lo);
            glVertex3f(x1, y0, -1);
            glTexCoord2f(hi, hi);
            glVertex3f(x1, y1, -1);
            glTexCoord2f(lo, hi);
            glVertex3f(x0, y1, -1);
        }
    if (open) glEnd();
    // Tiles are counted only once per area, on the colour pass.
    terrain_stats.tiles_composed += pass == PASS_COLOUR ? tiles * tiles : 0;
}

void draw_decals(Terrain* t, int tile_x, int tile_z, int tiles, Pass pass)
{
    static std::vector<int> decals;
    area_decals(t, tile_x, tile_z, tiles, &decals);
    if (decals.empty()) return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (int d : decals) {
        const TerrainDecal& dc = t->decals[size_t(d)];
        // Each pass uses its own decal texture. A decal without a normal or specular texture is
        // skipped in that pass, leaving the tile's picture.
        unsigned tex = pass == PASS_COLOUR ? dc.texture : pass == PASS_NORMAL ? dc.normal_texture : dc.specular_texture;
        if (!tex) continue;
        glBindTexture(GL_TEXTURE_2D, tex);
        terrain_stats.decals_composed++;
        glBegin(GL_QUADS);
        static const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto& c : corners) {
            // The corner in the decal's frame (size*aspect across, size along) is turned by the
            // angle about the decal centre.
            float lx = (c[0] - 0.5f) * dc.size * dc.aspect, lz = (c[1] - 0.5f) * dc.size;
            float wx = dc.x + lx * dc.cos_angle + lz * dc.sin_angle;
            float wz = dc.z - lx * dc.sin_angle + lz * dc.cos_angle;
            glTexCoord2f(c[0], c[1]);
            glVertex3f(area_x(t, tile_x, tiles, wx), area_x(t, tile_z, tiles, wz), -1);
        }
        glEnd();
    }
    glDisable(GL_BLEND);
    // Restores GL_DECAL, which draw_tiles relies on for the next pass.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
}

// The shading texture over the area as a quad: texture coordinates of its grid points.
void shade_coords(const Terrain* t, int tile_x, int tile_z, int tiles, int* index, float st[4])
{
    const TerrainRenderer* r = t->renderer;
    // Grid point index is twice the tile index: tile_x 10 over 4 tiles spans grid points 20..28.
    int gx0 = 2 * tile_x, gz0 = 2 * tile_z, gx1 = gx0 + 2 * tiles, gz1 = gz0 + 2 * tiles;
    int p = shade_index(r, gx0), q = shade_index(r, gz0);
    *index = q * r->shade_count + p;
    float sx = float(r->shade_start[size_t(p)]), sz = float(r->shade_start[size_t(q)]);
    float wx = float(r->shade_side[size_t(p)]), wz = float(r->shade_side[size_t(q)]);
    // Adding 0.5 hits texel centres: start 0, side 512 and gx0 20 give about 0.040.
    st[0] = (gx0 - sx + 0.5f) / wx;
    st[1] = (gz0 - sz + 0.5f) / wz;
    st[2] = (gx1 - sx + 0.5f) / wx;
    st[3] = (gz1 - sz + 0.5f) / wz;
}

void multiply_shading(Terrain* t, int tile_x, int tile_z, int tiles)
{
    TerrainRenderer* r = t->renderer;
    int index;
    float st[4];
    shade_coords(t, tile_x, tile_z, tiles, &index, st);
    glEnable(GL_BLEND);
    // Source times destination, twice: shading 128 (0.5) leaves the colour unchanged and 255
    // doubles it, clamped.
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);   // 2 * source * destination: the doubled encoding
    glBindTexture(GL_TEXTURE_2D, r->shade_textures[size_t(index)]);
    glBegin(GL_QUADS);
    glTexCoord2f(st[0], st[1]);
    glVertex3f(-1, -1, -1);
    glTexCoord2f(st[2], st[1]);
    glVertex3f(1, -1, -1);
    glTexCoord2f(st[2], st[3]);
    glVertex3f(1, 1, -1);
    glTexCoord2f(st[0], st[3]);
    glVertex3f(-1, 1, -1);
    glEnd();
    glDisable(GL_BLEND);
}

// The base normal texture on unit 1, with texture matrix 1 turning area coordinates into its own.
void bind_base_normals(Terrain* t, int tile_x, int tile_z, int tiles)
{
    TerrainRenderer* r = t->renderer;
    int index;
    float st[4];
    shade_coords(t, tile_x, tile_z, tiles, &index, st);
    gl_procs.ActiveTexture(GL_TEXTURE1_ARB);
    glBindTexture(GL_TEXTURE_2D, r->shade_textures[size_t(index)]);
    // Read from the last call back: area x -1..1 is shifted to 0..2, scaled to 0..st[2]-st[0],
    // then moved to start at st[0]. So -1 maps to st[0] and 1 to st[2].
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glTranslatef(st[0], st[1], 0);
    glScalef((st[2] - st[0]) / 2, (st[3] - st[1]) / 2, 1);
    glTranslatef(1, 1, 0);
    glMatrixMode(GL_MODELVIEW);
    // Unit 0 is left active, since the tiles bind on unit 0.
    gl_procs.ActiveTexture(GL_TEXTURE0_ARB);
}

void unbind_base_normals()
{
    // Matrix 1 goes back to identity so it does not affect later drawing on that unit.
    gl_procs.ActiveTexture(GL_TEXTURE1_ARB);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_procs.ActiveTexture(GL_TEXTURE0_ARB);
}

// One pass of the GPU compositor into its target; false when the framebuffer is not complete.
bool compose_pass(Terrain* t, unsigned target, int tile_x, int tile_z, int tiles, Pass pass)
{
    TerrainRenderer* r = t->renderer;
    const int T = r->size;
    // The direct method attaches each target in turn. The copy method draws into the current
    // framebuffer and copies from it afterwards.
    if (r->method == TERRAIN_METHOD_DIRECT) {
        gl_procs.FramebufferTexture2D(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target, 0);
        GLenum status = gl_procs.CheckFramebufferStatus(GL_FRAMEBUFFER_EXT);
        if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
            log_printf("Framebuffer error %x\n", unsigned(status));
            return false;
        }
    }
    glViewport(0, 0, T, T);
    // Opaque black shows wherever no tile or decal is drawn.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (pass == PASS_NORMAL) {
        bind_base_normals(t, tile_x, tile_z, tiles);
        shader_use(SHADER_TERRAIN_NORMALS);
    }
    draw_tiles(t, tile_x, tile_z, tiles, pass);
    if (pass == PASS_NORMAL) {
        shader_use(SHADER_FIXED);
        unbind_base_normals();
    }
    draw_decals(t, tile_x, tile_z, tiles, pass);
    // Without terrain shaders the light is baked into the colour. With them, the terrain fragment
    // lights each pixel from the composed normal texture.
    if (pass == PASS_COLOUR && !r->shaders) multiply_shading(t, tile_x, tile_z, tiles);
    glBindTexture(GL_TEXTURE_2D, target);
    // The copy method reads the drawn square into the target. The direct method has already drawn
    // into it and needs only the mipmaps.
    if (r->method == TERRAIN_METHOD_COPY) glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, T, T);
    else if (render_settings.ground_mipmaps) gl_procs.GenerateMipmap(GL_TEXTURE_2D);
    set_filter(r, true);
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

bool compose_hardware(Terrain* t, GroundTexture* g, int tile_x, int tile_z, int tiles)
{
    TerrainRenderer* r = t->renderer;
    bool direct = r->method == TERRAIN_METHOD_DIRECT;
    // The direct method without a framebuffer fails, and the caller marks the texture stale.
    if (direct && !r->framebuffer) return false;
    // All attributes and both matrices are pushed so the scene's state comes back after composing.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Together with vertices at depth -1, this maps area coordinates -1..1 onto the whole T×T
    // viewport.
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_TEXTURE_2D);
    // GL_DECAL lets the RGB texture replace the vertex colour.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor4f(1, 1, 1, 1);
    if (direct) gl_procs.BindFramebuffer(GL_FRAMEBUFFER_EXT, r->framebuffer);
    bool ok = compose_pass(t, g->texture, tile_x, tile_z, tiles, PASS_COLOUR);
    // The normal and specular passes run only with terrain shaders and their targets. A failure
    // stops the passes after it.
    if (ok && r->shaders && g->normal) ok = compose_pass(t, g->normal, tile_x, tile_z, tiles, PASS_NORMAL);
    if (ok && r->shaders && g->specular) ok = compose_pass(t, g->specular, tile_x, tile_z, tiles, PASS_SPECULAR);
    if (direct) {
        // The target is detached before the framebuffer is unbound.
        gl_procs.FramebufferTexture2D(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
        gl_procs.BindFramebuffer(GL_FRAMEBUFFER_EXT, 0);
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    return ok;
}

}  // namespace

void terrain_ground_texture_create(TerrainRenderer* r, GroundTexture* g, int ring_level)
{
    // The checker stands in until the first compose; normal and specular get the same picture.
    g->texture = placeholder_texture(r, ring_level);
    if (r->shaders) {
        g->normal = placeholder_texture(r, ring_level);
        g->specular = placeholder_texture(r, ring_level);
    }
}

void terrain_ground_texture_delete(GroundTexture* g)
{
    delete_texture(&g->texture);
    delete_texture(&g->normal);
    delete_texture(&g->specular);
}

void terrain_compose(Terrain* t, GroundTexture* g, int tile_x, int tile_z, int tiles)
{
    TerrainRenderer* r = t->renderer;
    // The tiles are still counted, so the statistics do not depend on having a context.
    if (!gl_caps.context || !g->texture) {
        terrain_stats.tiles_composed += tiles * tiles;
        return;
    }
    if (r->method == TERRAIN_METHOD_SOFTWARE) {
        compose_software(t, g, tile_x, tile_z, tiles);
        terrain_stats.tiles_composed += tiles * tiles;
        return;
    }
    // A failed compose stamps the texture with the next value of the renderer's stale clock.
    if (!compose_hardware(t, g, tile_x, tile_z, tiles)) g->stale = ++r->stale_clock;
}

void terrain_shading_textures_create(Terrain* t)
{
    TerrainRenderer* r = t->renderer;
    if (r->method == TERRAIN_METHOD_SOFTWARE) return;
    const int g = t->points_per_side;
    const int n = t->tile_bits;
    // For tile_bits 8: 2<<8 = 512, /128 = 4, (4+2)/3 = 2, so 2×2 textures. For tile_bits 6 the
    // result is 1.
    r->shade_count = std::max(1, ((2 << n) / 128 + 2) / 3);
    if (log_debug_level >= 1)
        log_printf("%dx%d low detail textures needed for %dx%d field\n", r->shade_count, r->shade_count, g, g);
    for (int p = 0; p < r->shade_count; p++) {
        // The start is clamped so texture 0 begins at grid point 0.
        int start = std::max(SHADE_STRIDE * p - SHADE_MARGIN, 0);
        r->shade_start.push_back(start);
        // For 513 points: p = 0 gives next_pow2(641) = 1024, capped to 512. p = 1 starts at 320
        // and gets next_pow2(321) = 512.
        r->shade_side.push_back(std::min(next_pow2(g - start + 128), 512));
    }
    std::vector<uint8_t> texels;
    for (int q = 0; q < r->shade_count; q++)
        for (int p = 0; p < r->shade_count; p++) {
            int wx = r->shade_side[size_t(p)], wz = r->shade_side[size_t(q)];
            shade_texels(t, p, q, 0, 0, wx - 1, wz - 1, &texels);
            GLuint id = 0;
            glGenTextures(1, &id);
            glBindTexture(GL_TEXTURE_2D, id);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, gl_caps.clamp_to_edge ? GL_CLAMP_TO_EDGE : GL_CLAMP);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, gl_caps.clamp_to_edge ? GL_CLAMP_TO_EDGE : GL_CLAMP);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, wx, wz, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
            r->shade_textures.push_back(id);
        }
    glBindTexture(GL_TEXTURE_2D, 0);
    // The framebuffer is made only for the direct method on capable drivers; otherwise
    // compose_hardware fails for that method.
    if (r->method == TERRAIN_METHOD_DIRECT && gl_caps.framebuffer_objects) {
        GLuint fbo = 0;
        gl_procs.GenFramebuffers(1, &fbo);
        r->framebuffer = fbo;
    }
    if (r->shaders) {
        for (const Surface& s : t->surfaces.items) {
            // One entry per surface, in surface order, so draw_tiles can index them by the tile
            // map's surface number.
            r->tile_normals.push_back(texture_load_companion(s.texture_name, "_tnorm"));
            r->tile_speculars.push_back(texture_load_companion(s.texture_name, "_tspec"));
        }
    }
}

void terrain_shading_textures_refresh(Terrain* t, const TerrainRect& rect)
{
    TerrainRenderer* r = t->renderer;
    if (!gl_caps.context || r->shade_textures.empty()) return;
    static std::vector<uint8_t> texels;
    for (int q = 0; q < r->shade_count; q++)
        for (int p = 0; p < r->shade_count; p++) {
            int sx = r->shade_start[size_t(p)], sz = r->shade_start[size_t(q)];
            // The grid rectangle is made local to each texture and clipped, so every overlapping
            // texture is updated.
            int c0 = std::max(rect.col0 - sx, 0), c1 = std::min(rect.col1 - sx, r->shade_side[size_t(p)] - 1);
            int r0 = std::max(rect.row0 - sz, 0), r1 = std::min(rect.row1 - sz, r->shade_side[size_t(q)] - 1);
            if (c0 > c1 || r0 > r1) continue;
            shade_texels(t, p, q, c0, r0, c1, r1, &texels);
            glBindTexture(GL_TEXTURE_2D, r->shade_textures[size_t(q * r->shade_count + p)]);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexSubImage2D(GL_TEXTURE_2D, 0, c0, r0, c1 - c0 + 1, r1 - r0 + 1, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
        }
    glBindTexture(GL_TEXTURE_2D, 0);
}

void terrain_compose_free(TerrainRenderer* r)
{
    if (gl_caps.context) {
        for (unsigned& id : r->shade_textures) delete_texture(&id);
        if (r->framebuffer && gl_procs.DeleteFramebuffers) {
            GLuint fbo = r->framebuffer;
            gl_procs.DeleteFramebuffers(1, &fbo);
        }
    }
    // The lists and handle are cleared even without a context.
    r->shade_textures.clear();
    r->framebuffer = 0;
}
