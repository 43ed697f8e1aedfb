// Loading a track's ground in its fixed order: height field, shading, shadows, surfaces, tile map,
// dirty sets and normal map, decals, and finally the terrain renderer's own data.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/log.h"
#include "content/datafile.h"
#include "content/image.h"
#include "content/terrain.h"
#include "content/terrain_internal.h"
#include "content/texture.h"
#include "content/track.h"

// As a global it starts zero-initialised, so all hooks are null until set from above, and loads
// then build no renderer data.
TerrainHooks terrain_hooks;

namespace {

// Builds "@" + folder + "/" + file, the name form every stage passes to data_open.
std::string data_name(const char* folder, const char* file) { return std::string("@") + folder + "/" + file; }


// Closes the file when the scope ends.
struct OpenFile {
    // The destructor closes whichever file f holds when the scope ends, so every early return in
    // the loaders below closes it. The fallback paths assign f after a failed first open and rely
    // on this.
    DataFile* f = nullptr;
    explicit OpenFile(DataFile* file) : f(file) {}
    ~OpenFile() { data_close(f); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
};

// Logs only at debug level 1 or higher.
void log_texture_memory(const char* when)
{
    if (log_debug_level >= 1)
        log_printf("%lu bytes texture memory used %s\n", static_cast<unsigned long>(texture_memory_used()), when);
}

// Sets the grid sizes from the header; false (with the messages) when the header is unusable.
bool set_grid(Terrain* t, int n, float spacing, float low, float high)
{
    // Checked before 1 << n is computed, so the shift and the G * G allocations stay bounded: n =
    // 11 gives S = 2048 and G = 4097, about 16.8 million points.
    if (n > TERRAIN_MAX_TILE_BITS) {
        show_messagef("Height field too large (tile bits %d, at most %d)", n, TERRAIN_MAX_TILE_BITS);
        show_message("Error reading heights");
        return false;
    }
    // A grid needs a positive spacing and usable heights, or every sample would be meaningless.
    if (n < 0 || !std::isfinite(spacing) || !(spacing > 0) || !std::isfinite(low) || !std::isfinite(high)) {
        show_message("Bad height field parameters");
        show_message("Error reading heights");
        return false;
    }
    // Example: n = 3 and spacing 2 give S = 8, G = 17, tile_size 4 and extent 32.
    t->tile_bits = n;
    t->tiles_per_side = 1 << n;
    t->points_per_side = 2 * t->tiles_per_side + 1;
    t->spacing = spacing;
    t->tile_size = 2 * spacing;
    t->extent = spacing * float(2 * t->tiles_per_side);
    t->min_height = low;
    t->max_height = high;
    return true;
}

// Converts one row of raw samples to heights and feeds them into the digest (low byte first).
void store_row(Terrain* t, int row, const uint16_t* samples, DigestState* digest, std::vector<uint8_t>* bytes)
{
    const int g = t->points_per_side;
    // Samples map linearly onto low..high: 0 gives low and 65535 gives high. With low = -10 and
    // high = 30, sample 32768 gives about 10.0003. The arithmetic is done in double and rounded to
    // float once.
    const double low = t->min_height, range = double(t->max_height) - double(t->min_height);
    float* out = t->heights.data() + size_t(row) * size_t(g);
    uint8_t* b = bytes->data();
    for (int i = 0; i < g; i++) {
        out[i] = float(low + double(samples[i]) * range / 65535.0);
        // The digest always gets the sample bytes low byte first, whatever their source, so the
        // raw and image paths hash the same samples identically.
        b[2 * i] = uint8_t(samples[i] & 0xFF);
        b[2 * i + 1] = uint8_t(samples[i] >> 8);
    }
    digest_update(digest, b, size_t(g) * 2);
}

bool read_raw_heights(Terrain* t, DataFile* f, const std::string& name, DigestState* digest)
{
    const int g = t->points_per_side;
    std::vector<uint8_t> raw(size_t(g) * 2), bytes(size_t(g) * 2);
    std::vector<uint16_t> samples(static_cast<size_t>(g));
    for (int row = 0; row < g; row++) {
        load_progress_tick();
        // A short read fails the load and reports the row where the data ended.
        if (data_read(raw.data(), raw.size(), f) != raw.size()) {
            show_messagef("Height data in '%.900s' ends at row %d of %d", name.c_str(), row, g);
            show_message("Error reading heights");
            return false;
        }
        // Raw samples are little-endian pairs: bytes 0x34, 0x12 give 0x1234.
        for (int i = 0; i < g; i++) samples[size_t(i)] = uint16_t(raw[2 * size_t(i)] | (raw[2 * size_t(i) + 1] << 8));
        store_row(t, row, samples.data(), digest, &bytes);
    }
    return true;
}

// Heights from the 16-bit grey image; a smaller image repeats its last row and column, and an image
// that cannot be read leaves every height at min_height.
void read_image_heights(Terrain* t, const char* folder, DigestState* digest)
{
    const int g = t->points_per_side;
    Image16 image;
    // ok also requires at least width * height samples, so the row and column clamps below never
    // read past the image.
    bool ok = png_read_gray16(data_name(folder, "terrain.png").c_str(), &image) && image.width > 0 &&
              image.height > 0 && image.samples.size() >= size_t(image.width) * size_t(image.height);
    std::vector<uint8_t> bytes(size_t(g) * 2);
    std::vector<uint16_t> samples(size_t(g), 0);
    for (int row = 0; row < g; row++) {
        load_progress_tick();
        if (ok) {
            // An image smaller than the grid repeats its last row and column; a larger one is cut
            // to its top-left G x G samples.
            const uint16_t* src = image.samples.data() + size_t(std::min(row, image.height - 1)) * size_t(image.width);
            for (int i = 0; i < g; i++) samples[size_t(i)] = src[std::min(i, image.width - 1)];
        }
        store_row(t, row, samples.data(), digest, &bytes);
    }
}

bool load_heights(Terrain* t, const char* folder)
{
    load_progress_begin("Loading terrain");
    std::string name = data_name(folder, "terrain.hf");
    OpenFile file(data_open(name.c_str(), "rb"));
    if (!file.f) {
        show_messagef("Can't open '%.950s'", name.c_str());
        return false;
    }
    int n = 0;
    float spacing = 0, low = 0, high = 0;
    // Header: tile bits, spacing, low and high height; the trailing space skips whitespace up to
    // the next character.
    if (data_scanf(file.f, "%d %f %f %f ", &n, &spacing, &low, &high) != 4) {
        show_message("Bad height field parameters");
        show_message("Error reading heights");
        return false;
    }
    if (!set_grid(t, n, spacing, low, high)) return false;
    load_progress_done();

    load_progress_begin("Loading heights");
    const size_t points = size_t(t->points_per_side) * size_t(t->points_per_side);
    t->heights.assign(points, 0.0f);
    DigestState digest;
    digest_init(&digest);
    // A ':' after the header marks raw samples in the same file. Any other character, which is
    // consumed, means the heights come from terrain.png in the folder.
    if (data_getc(file.f) == ':') {
        if (!read_raw_heights(t, file.f, name, &digest)) return false;
    } else {
        read_image_heights(t, folder, &digest);
    }
    // The hash covers the 16-bit samples, not the floats, so it differs from
    // terrain_current_height_hash even before any edit.
    t->height_hash = digest_final(&digest);
    if (log_debug_level >= 2) {
        char hex[2 * DIGEST_SIZE + 1];
        digest_hex(t->height_hash, hex);
        log_printf("%s\n", hex);
    }
    // The copy is taken only after every row is stored, so base_heights holds the complete loaded
    // field.
    t->base_heights = t->heights;
    load_progress_done();
    return true;
}

bool load_shading(Terrain* t, const char* folder)
{
    load_progress_begin("Loading shading");
    const int g = t->points_per_side;
    // shadingx2.ppm is already in the doubled encoding; shading.ppm is halved below, so 200
    // becomes 100, which reads as 200 / 255 again.
    bool doubled = true;
    std::string name = data_name(folder, "shadingx2.ppm");
    OpenFile file(data_open(name.c_str(), "rb"));
    if (!file.f) {
        doubled = false;
        name = data_name(folder, "shading.ppm");
        file.f = data_open(name.c_str(), "rb");
        if (!file.f) {
            show_messagef("Can't open '%.950s'", name.c_str());
            show_message("Error reading shading");
            return false;
        }
    }
    Image image;
    if (!ppm_read_file(file.f, &image) || image.channels != 3) {
        show_message("Error reading shading");
        return false;
    }
    // Unlike the height image, shading must match the grid exactly.
    if (image.width != g || image.height != g) {
        show_messagef("Bad shading dimensions (%dx%d)", image.width, image.height);
        return false;
    }
    const size_t bytes = size_t(g) * size_t(g) * 3;
    t->shading.assign(image.pixels.begin(), image.pixels.begin() + long(bytes));
    if (!doubled)
        for (uint8_t& v : t->shading) v = uint8_t(v >> 1);
    load_progress_done();
    return true;
}

bool load_shadows(Terrain* t, const char* folder)
{
    load_progress_begin("Loading shadows");
    const int g = t->points_per_side;
    const size_t points = size_t(g) * size_t(g);
    // Zeroed first, so without a shadows file every point is fully lit.
    t->shadow.assign(points, 0);
    std::string name = data_name(folder, "shadows.pgm");
    OpenFile file(data_open(name.c_str(), "rb"));
    if (file.f) {
        Image image;
        if (!pgm_read_file(file.f, &image) || image.channels != 1) {
            show_message("Error reading shadows");
            return false;
        }
        if (image.width != g || image.height != g) {
            // Also shown: the load fails on it, and the player should learn why.
            show_messagef("Bad shadow dimensions (%dx%d)\n", image.width, image.height);
            return false;
        }
        // The file stores light and the array stores shadow: pixel 255 becomes 0 and pixel 0
        // becomes 255.
        for (size_t i = 0; i < points; i++) t->shadow[i] = uint8_t(255 - image.pixels[i]);
    }
    load_progress_done();
    return true;
}

bool load_surfaces(Terrain* t, const char* folder)
{
    load_progress_begin("Loading tileinfo");
    log_texture_memory("before ground tiles loaded");
    SurfaceLoadOptions options;
    // Software compositing makes the surfaces keep their pictures in memory.
    options.software_images = t->method == TERRAIN_METHOD_SOFTWARE;
    std::string name = data_name(folder, "tileinfo");
    OpenFile file(data_open(name.c_str(), "rb"));
    // tileinfo is preferred and texturelist is the fallback; when both are missing, the message
    // names texturelist.
    if (file.f) {
        surfaces_load_tileinfo(&t->surfaces, file.f, options);
    } else {
        name = data_name(folder, "texturelist");
        file.f = data_open(name.c_str(), "rb");
        if (!file.f) {
            show_messagef("Can't open '%.950s'", name.c_str());
            return false;
        }
        surfaces_load_texturelist(&t->surfaces, file.f, options);
    }
    log_texture_memory("after ground tiles loaded");
    // Without a surface the tile map has nothing to name: such a track cannot be ridden.
    if (t->surfaces.count() == 0) {
        show_messagef("No surfaces defined in '%.900s'", name.c_str());
        return false;
    }
    load_progress_done();
    return true;
}

bool load_tile_map(Terrain* t, const char* folder)
{
    load_progress_begin("Loading tilemap");
    const size_t tiles = size_t(t->tiles_per_side) * size_t(t->tiles_per_side);
    std::string name = data_name(folder, "tilemap");
    OpenFile file(data_open(name.c_str(), "rb"));
    if (!file.f) {
        show_messagef("Can't open '%.950s'", name.c_str());
        return false;
    }
    t->tile_map.assign(tiles, 0);
    size_t got = data_read(t->tile_map.data(), tiles, file.f);
    if (got != tiles) {
        show_messagef("Tile map '%.900s' too short (%zu of %zu bytes)", name.c_str(), got, tiles);
        return false;
    }
    // Indices beyond the last surface are clamped to it, so with 4 surfaces a 7 becomes 3 and
    // every tile entry names a loaded surface; load_surfaces has already ensured the count is at
    // least one.
    const int last = t->surfaces.count() - 1;
    for (uint8_t& v : t->tile_map)
        if (v > last) v = uint8_t(last);
    load_progress_done();
    return true;
}

void create_dirty_sets(Terrain* t)
{
    const size_t points = size_t(t->points_per_side) * size_t(t->points_per_side);
    // (points + 63) / 64 words give one bit per point: G = 17 gives 289 points in 5 words. Both
    // sets start clear.
    t->shading_dirty.words.assign((points + 63) / 64, 0);
    t->normal_dirty.words.assign((points + 63) / 64, 0);
    // Without shader lighting, normal_map stays empty; terrain_set_height and
    // terrain_refresh_point check for that.
    if (!t->shader_lighting) return;
    load_progress_begin("Creating terrain normals");
    const int g = t->points_per_side;
    t->normal_map.assign(points * 3, 0);
    for (int row = 0; row < g; row++) {
        load_progress_tick();
        for (int col = 0; col < g; col++)
            terrain_normal_entry(t, col, row, &t->normal_map[(size_t(row) * size_t(g) + size_t(col)) * 3]);
    }
    load_progress_done();
}

}  // namespace

int terrain_load(Terrain* t, const char* folder, int method, bool shader_lighting)
{
    // Freeing first lets the same record be loaded again and releases any previous renderer data
    // through the hook.
    terrain_free(t);
    t->method = method;
    t->shader_lighting = shader_lighting;
    // The && chain runs the stages in order and stops at the first failure. Later stages depend on
    // earlier ones: sizes come from load_heights, and load_tile_map reads the surface count.
    bool ok = load_heights(t, folder) && load_shading(t, folder) && load_shadows(t, folder) &&
              load_surfaces(t, folder) && load_tile_map(t, folder);
    if (ok) {
        create_dirty_sets(t);
        // Decals come before the renderer's set-up so that it can sort them into its region buckets
        // while it builds its level-of-detail data and low-detail textures.
        terrain_load_decals(t, folder);
        if (terrain_hooks.renderer_setup) terrain_hooks.renderer_setup(t);
        log_texture_memory("after low detail ground textures");
    }
    // On failure, everything built so far is released, so the record is left empty.
    if (!ok) {
        terrain_free(t);
        return 0;
    }
    return 1;
}

void terrain_free(Terrain* t)
{
    // The renderer's data is released first, while the arrays it was built from still exist.
    if (terrain_hooks.renderer_free) terrain_hooks.renderer_free(t);
    t->tile_bits = t->tiles_per_side = t->points_per_side = 0;
    t->spacing = t->tile_size = t->extent = 0;
    t->min_height = t->max_height = 0;
    // Swapping with an empty vector releases the memory itself, not just the elements.
    std::vector<float>().swap(t->heights);
    std::vector<float>().swap(t->base_heights);
    std::vector<uint8_t>().swap(t->shading);
    std::vector<uint8_t>().swap(t->shadow);
    std::vector<uint8_t>().swap(t->normal_map);
    std::vector<uint8_t>().swap(t->tile_map);
    std::vector<TerrainDecal>().swap(t->decals);
    std::vector<Surface>().swap(t->surfaces.items);
    std::vector<uint64_t>().swap(t->shading_dirty.words);
    std::vector<uint64_t>().swap(t->normal_dirty.words);
    // The lock and the edit bookkeeping are reset too, so the next load starts unlocked with no
    // edited window.
    t->deformation_lock = false;
    t->change_flags = 0;
    t->edit_count = 0;
    t->edited = TerrainRect{};
    t->height_hash = Digest{};
}
