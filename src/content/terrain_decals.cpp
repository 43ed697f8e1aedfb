// Ground decals: "[ x z ] angle size aspect texture" records of the track's "decals" file.
#include <cmath>
#include <cstring>
#include <string>

#include "common/log.h"
#include "content/datafile.h"
#include "content/terrain.h"
#include "content/terrain_internal.h"
#include "content/texture.h"
#include "content/track.h"

namespace {

// The name with its extension (from the last '.' of the last path component) replaced by suffix.
std::string replace_extension(const char* name, const char* suffix)
{
    // Only a dot after the last slash counts as an extension, so "decal.png" with "_tnorm.png"
    // becomes "decal_tnorm.png", while a dot in a folder name such as "a.b/stone" is left alone
    // and the suffix is simply appended.
    std::string s = name;
    size_t slash = s.rfind('/');
    size_t dot = s.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) s.erase(dot);
    return s + suffix;
}

// Tries the first suffix, then the second; an id of 0 is taken as failure, so the result is 0 when
// neither loads.
unsigned load_first(const char* name, const char* first, const char* second)
{
    unsigned id = texture_load(replace_extension(name, first).c_str());
    return id ? id : texture_load(replace_extension(name, second).c_str());
}

}  // namespace

// A missing decals file is not an error: the stage just ends with no decals.
void terrain_load_decals(Terrain* t, const char* folder)
{
    load_progress_begin("Loading decals");
    std::string name = std::string("@") + folder + "/decals";
    DataFile* f = data_open(name.c_str(), "rb");
    if (!f) {
        load_progress_done();
        return;
    }
    float x, z, angle, size, aspect;
    char texture[1024];
    // %1023s keeps the name within the 1024-byte buffer, and the trailing space skips whitespace
    // before the next record. Reading stops at the first record that does not give all six fields,
    // so anything after it is ignored.
    while (data_scanf(f, "[ %f %f ] %f %f %f %1023s ", &x, &z, &angle, &size, &aspect, texture) == 6) {
        load_progress_tick();
        // A decal with unusable numbers could never be placed on the ground.
        if (!std::isfinite(x) || !std::isfinite(z) || !std::isfinite(angle) || !std::isfinite(size) ||
            !std::isfinite(aspect))
            continue;
        TerrainDecal d{};
        // Software compositing keeps the picture in memory and leaves texture at 0; the other
        // methods need a texture id. Either way, a picture that fails to load drops the decal.
        if (t->method == TERRAIN_METHOD_SOFTWARE) {
            if (!image_load(texture, &d.image, &d.image_width, &d.image_height, &d.image_channels)) continue;
        } else {
            d.texture = texture_load(texture);
            if (!d.texture) continue;
        }
        if (t->shader_lighting) {
            d.normal_texture = load_first(texture, "_tnorm.png", "_tnorm.ppm");
            d.specular_texture = load_first(texture, "_tspec.png", "_tspec.ppm");
        }
        d.x = x;
        d.z = z;
        d.angle = angle;
        d.size = size;
        d.aspect = aspect;
        // Sine and cosine are computed once here, so that decal_half_x and decal_half_z read them
        // without trigonometry.
        d.sin_angle = std::sin(angle);
        d.cos_angle = std::cos(angle);
        t->decals.push_back(d);
    }
    data_close(f);
    load_progress_done();
}
