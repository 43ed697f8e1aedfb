// Builds one track from its description, step by step, into the output.
#include <cstdio>
#include <cstring>

#include "build.h"
#include "fmath.h"

namespace {

// Copies the description into the Build and derives the grid from tile_bits. For the arena
// (tile_bits 7, spacing 1.5) that gives tiles 128, g 257 and an extent of 1.5 * 256 = 384 ft.
// Fewer than four lap points is rejected before land_build runs.
bool prepare(const TrackDesc& desc, Build* b)
{
    b->desc = desc;
    b->archive = desc.folder;
    b->tiles = 1 << desc.land.tile_bits;
    b->g = 2 * b->tiles + 1;
    b->spacing = desc.land.spacing;
    b->extent = b->spacing * 2 * b->tiles;
    if (desc.lap.size() < 4) {
        fprintf(stderr, "lmmake: track '%s' needs at least four lap control points\n", desc.folder.c_str());
        return false;
    }
    land_build(b);
    return true;
}

// One line per sample in the form "name s x z width", three decimals each; an empty path gives an
// empty string.
std::string path_text(const char* name, const Path& p)
{
    std::string s;
    char line[160];
    for (const PathSample& c : p.p) {
        snprintf(line, sizeof line, "%s %.3f %.3f %.3f %.3f\n", name, c.s, c.x, c.z, c.width);
        s += line;
    }
    return s;
}

}  // namespace

bool track_build(const TrackDesc& desc, Output* out)
{
    Build b;
    if (!prepare(desc, &b)) return false;
    char header[128];
    // Text header, then a ':' and the raw heights written low byte first, whatever the host byte
    // order.
    snprintf(header, sizeof header, "%d %.1f %.1f %.1f\n:", desc.land.tile_bits, b.spacing, double(b.low), double(b.high));
    Bytes hf(header, header + strlen(header));
    for (uint16_t v : b.raw) {
        hf.push_back(uint8_t(v & 0xFF));
        hf.push_back(uint8_t(v >> 8));
    }
    out_add(out, b.archive, desc.folder + "/terrain.hf", std::move(hf));
    // The four builders run after the terrain file is added and share the prepared Build.
    surfaces_build(&b, out);
    objects_build(&b, out);
    light_build(&b, out);
    map_build(&b, out);
    return true;
}

// Returns an empty string if prepare fails. Finish and join are read from the Build's copy of the
// description, not from desc.
std::string track_centreline(const TrackDesc& desc)
{
    Build b;
    if (!prepare(desc, &b)) return "";
    char line[160];
    snprintf(line, sizeof line, "length %.3f\nfinish %.3f\njoin %.3f\n", b.lap.length, b.desc.finish_s, b.desc.start_join);
    std::string s = line;
    s += path_text("lap", b.lap);
    if (!b.start.p.empty()) s += path_text("start", b.start);
    // Each built area is paired with its name by index in desc.areas.
    for (size_t k = 0; k < b.areas.size(); k++) s += path_text(desc.areas[k].name.c_str(), b.areas[k]);
    return s;
}
