// "billboards": upright pictures placed on the ground, and the hidden pool the roost particles use.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "common/intern.h"
#include "content/datafile.h"
#include "content/texture.h"
#include "content/track.h"
#include "content/track_objects.h"

namespace {

// "#RRGGBB#name": the colour prefix, when present, sets red, green and blue; returns the texture part.
const char* split_colour(const char* name, uint8_t colour[4])
{
    // The prefix needs '#' at positions 0 and 7 with six hex digits between; otherwise the whole
    // name is the texture. For example, "#ff8000#sign" sets red 255, green 128 and blue 0, leaves
    // alpha alone and returns "sign".
    if (name[0] != '#' || name[7] != '#') return name;
    for (int i = 1; i <= 6; i++)
        if (!isxdigit(static_cast<unsigned char>(name[i]))) return name;
    char hex[7];
    memcpy(hex, name + 1, 6);
    hex[6] = 0;
    unsigned long rgb = strtoul(hex, nullptr, 16);
    colour[0] = static_cast<uint8_t>(rgb >> 16);
    colour[1] = static_cast<uint8_t>(rgb >> 8);
    colour[2] = static_cast<uint8_t>(rgb);
    return name + 8;
}

// Alpha is not compared; white is what a name without a prefix gets, so it needs no prefix when
// saved.
bool is_white(const uint8_t c[4]) { return c[0] == 255 && c[1] == 255 && c[2] == 255; }

}  // namespace

int billboard_add(float x, float h, float z, float size, float aspect, const char* texture_name)
{
    Billboard b{};
    // The billboard is opaque white unless the name carries a colour.
    b.colour[0] = b.colour[1] = b.colour[2] = b.colour[3] = 255;
    const char* texture = split_colour(texture_name, b.colour);
    b.x = x;
    b.z = z;
    b.h = h;
    // y is the ground height at x,z plus h; h is kept as well so that saving writes the offset,
    // not the world height.
    b.y = track_ground_height(x, z) + h;
    b.size = size;
    b.aspect = aspect;
    // The name without its colour prefix is interned for saving. An empty name or "null" gets
    // texture id 0.
    b.texture_name = intern_string(texture);
    b.texture = (*texture && strcmp(texture, "null") != 0) ? texture_load(texture) : 0;
    track_objects.billboards.push_back(b);
    return static_cast<int>(track_objects.billboards.size()) - 1;
}

void roost_billboards_create()
{
    // Hidden until a particle takes one (no texture); square, as the particles are drawn.
    Billboard hidden{};
    hidden.size = 1;
    hidden.aspect = 1;
    hidden.colour[0] = hidden.colour[1] = hidden.colour[2] = hidden.colour[3] = 255;
    // ROOST_BILLBOARDS copies of the hidden record are appended after any loaded billboards.
    track_objects.billboards.insert(track_objects.billboards.end(), ROOST_BILLBOARDS, hidden);
}

void billboards_load(const char* folder)
{
    char name[1100];
    DataFile* f = data_open(track_file_name(name, sizeof name, folder, "billboards"), "rb");
    if (!f) return;
    float x, h, z, size, aspect;
    char texture[1024];
    // Each record reads "[x h z] size aspect texture", with the texture word cut at 1023
    // characters. Reading stops at the first record that does not give all six fields.
    while (data_scanf(f, " [ %f %f %f ] %f %f %1023s ", &x, &h, &z, &size, &aspect, texture) == 6)
        billboard_add(x, h, z, size, aspect, texture);
    data_close(f);
}

int billboards_save(const char* folder)
{
    char name[1100];
    DataFile* f = data_open(track_file_name(name, sizeof name, folder, "billboards"), "wb");
    if (!f) {
        show_message("Can't open 'billboards'\n");
        return 0;
    }
    const auto& all = track_objects.billboards;
    // Only billboards from own_billboards_from on are written; the ones before it are left out of
    // the file.
    for (size_t i = track_objects.own_billboards_from; i < all.size(); i++) {
        const Billboard& b = all[i];
        // A billboard without a name is written as "null", which loading turns back into no
        // texture.
        const char* texture = b.texture_name ? b.texture_name : "null";
        data_printf(f, "[%f %f %f] %f %f ", b.x, b.h, b.z, b.size, b.aspect);
        if (is_white(b.colour))
            data_printf(f, "%s\n", texture);
        else
            data_printf(f, "#%02x%02x%02x#%s\n", b.colour[0], b.colour[1], b.colour[2], texture);
    }
    data_close(f);
    return 1;
}
