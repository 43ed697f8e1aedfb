// Surface records shared by both surface file formats: defaults, name keys and transition codes.
#include <cstdio>
#include <cstring>

#include "content/surface.h"
#include "content/surface_internal.h"
#include "content/texture.h"

namespace {

RoostEntry roost_defaults()
{
    // Every entry starts off, with no texture; a reader has to set kind before the surface throws
    // anything.
    RoostEntry r{};
    r.kind = ROOST_OFF;
    r.texture = 0;
    r.count = 10;
    r.dig = 1;
    r.slip_threshold = 4;
    r.slow_angle = 1.57079632679f;
    r.fast_angle = 0.19634954085f;
    r.slow_speed = 0;
    r.fast_speed = 64;
    r.size = 0.25f;
    r.grow = 4;
    r.drag = 0.5f;
    r.vscale = 1;
    r.randomize = 15;
    for (int i = 0; i < 4; i++) r.colour[i] = 255;
    r.fade[0] = r.fade[1] = r.fade[2] = 0;
    r.fade[3] = 254;
    return r;
}

// The key without the leading '/' an "@" name keeps: what transitions compare.
const char* compare_key(const Surface& s)
{
    // "@tiles/grass.png" keys as "/grass.png" and compares as "grass.png", the same as a plain
    // "tiles/grass.png".
    const char* k = surface_name_key(s);
    return *k == '/' ? k + 1 : k;
}

// True when key is prefix (length n) followed by '.'.
bool key_matches(const char* key, const char* prefix, size_t n)
{
    // With prefix "grass" (n 5), "grass.png" matches but "grassy.png" does not, because key[5]
    // must be '.'.
    return strncmp(key, prefix, n) == 0 && key[n] == '.';
}

int first_match(const SurfaceTable& table, const char* prefix, size_t n, int skip)
{
    // Table order decides: the lowest matching index wins, and skip keeps a surface from matching
    // itself.
    for (int i = 0; i < table.count(); i++)
        if (i != skip && key_matches(compare_key(table.items[size_t(i)]), prefix, n)) return i;
    return -1;
}

}  // namespace

Surface surface_defaults()
{
    Surface s{};
    s.texture = 0;
    s.image = nullptr;
    s.texture_name[0] = 0;
    s.key_offset = 0;
    for (int i = 0; i < SURFACE_POINTS; i++) {
        // Only slot 0 has a nonzero speed, so each default curve is a single point and every later
        // slot reads as empty.
        s.friction[i] = {1.0f, i == 0 ? 1.0f : 0.0f};
        s.roll_resist[i] = {5.0f, 15.0f, i == 0 ? 1.0f : 0.0f};
    }
    for (RoostEntry& r : s.roost) r = roost_defaults();
    ErosionParams& e = s.erosion;
    e.depth = 1.0f;
    e.lower = 50;
    e.upper = 150;
    e.displacement = 2.0f;
    e.radius = 4.0f;
    e.inner_depth = 0.125f;
    e.inner_radius = 2.0f;
    e.min_slope = -0.5f;
    e.max_slope = 0.5f;
    e.off_speed = 10;
    e.on_speed = 15;
    e.slip_lower = 0;
    e.slip_upper = 5.0f;
    e.slip_base_scale = 1.0f;
    e.slip_scale = 1.5f;
    e.downhill_scale = 0;
    e.limit_count = 0;
    s.transition = 0;
    return s;
}

RoostEntry surface_roost_defaults() { return roost_defaults(); }

void surface_set_texture_name(Surface* s, const char* name)
{
    // The name is cut to the buffer first and the key taken from the stored copy, so key_offset
    // always points inside texture_name.
    snprintf(s->texture_name, sizeof s->texture_name, "%s", name);
    surface_set_name_key(s);
}

void surface_set_name_key(Surface* s)
{
    const char* name = s->texture_name;
    const char* slash = strrchr(name, '/');
    // "@tiles/grass.png" gets offset 6 (slash kept), "@grass.png" offset 1 (past the '@'),
    // "tiles/grass.png" offset 6 and "grass.png" offset 0.
    if (name[0] == '@')
        s->key_offset = slash ? int(slash - name) : 1;
    else
        s->key_offset = slash ? int(slash - name) + 1 : 0;
}

void surface_load_picture(Surface* s, const char* name, const SurfaceLoadOptions& options)
{
    // Reset first, so a skipped or failed load leaves neither a texture nor a picture behind.
    s->texture = 0;
    s->image = nullptr;
    s->image_width = s->image_height = s->image_channels = 0;
    if (!options.load_textures) return;
    if (options.software_images) {
        const uint8_t* pixels = nullptr;
        int w = 0, h = 0, c = 0;
        // The picture fields are filled only when image_load succeeds, so a failure leaves them
        // zero.
        if (image_load(name, &pixels, &w, &h, &c)) {
            s->image = pixels;
            s->image_width = w;
            s->image_height = h;
            s->image_channels = c;
        }
    } else {
        s->texture = texture_load(name);
    }
}

unsigned surface_load_roost_texture(const char* name, const SurfaceLoadOptions& options)
{
    return options.load_textures ? texture_load(name) : 0;
}

uint32_t surface_transition_of(const SurfaceTable& table, int s)
{
    // A key without a transition pattern joins only itself.
    const uint32_t plain = transition_code(s, s, 0);
    const char* key = compare_key(table.items[size_t(s)]);
    const char* dash = strchr(key, '-');
    if (!dash) return plain;
    size_t first_len = size_t(dash - key);
    int a = first_match(table, key, first_len, s);
    if (a < 0) return plain;

    const char* rest = dash + 1;
    // "grass-alt3.png" is a variant of grass: the code names A twice with an empty mask.
    if (strncmp(rest, "alt", 3) == 0 && rest[3] >= '0' && rest[3] <= '9') return transition_code(a, a, 0);

    const char* dash2 = strchr(rest, '-');
    // A key naming A but no valid B gets surface 255 on both sides rather than the plain code.
    if (!dash2) return transition_code(255, 255, 0);
    int b = first_match(table, rest, size_t(dash2 - rest), -1);
    if (b < 0) return transition_code(255, 255, 0);

    // With "grass.png" at 0 and "sand.png" at 1, "grass-sand-1010.png" sets bits 8 and 2 for mask
    // 10, giving code (0 << 16) | (1 << 8) | 10.
    int mask = 0;
    const char* m = dash2 + 1;
    bool four = true;
    for (int i = 0; i < 4; i++) {
        if (m[i] != '0' && m[i] != '1') {
            four = false;
            break;
        }
        if (m[i] == '1') mask |= 8 >> i;
    }
    // Anything other than exactly four binary digits followed by '.' or the end clears the mask
    // but keeps A and B.
    if (!four || (m[4] != 0 && m[4] != '.')) mask = 0;
    return transition_code(a, b, mask);
}

void surfaces_compute_transitions(SurfaceTable* table)
{
    // first_match scans every entry, including later ones, so this must run only after the whole
    // table is read.
    for (int s = 0; s < table->count(); s++) table->items[size_t(s)].transition = surface_transition_of(*table, s);
}
