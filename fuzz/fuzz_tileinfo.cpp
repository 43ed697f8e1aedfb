// Fuzzes the surface file readers: the input is read as "tileinfo" and as "texturelist". Pictures are
// not loaded (the texture manager has its own fuzz target); every stored surface must keep the
// invariants the physics relies on.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "content/datafile.h"
#include "content/datafile_internal.h"
#include "content/surface.h"

namespace {

void check(const SurfaceTable& table, bool tileinfo)
{
    if (table.count() > MAX_SURFACES) abort();
    for (const Surface& s : table.items) {
        // Sorted, finite, and empty slots only after the given points.
        bool empty_seen = false;
        for (int i = 0; i < SURFACE_POINTS; i++) {
            const FrictionPoint& f = s.friction[i];
            if (!std::isfinite(f.value) || !std::isfinite(f.speed)) abort();
            if (f.speed == 0) empty_seen = true;
            else if (empty_seen) abort();
            if (i > 0 && f.speed != 0 && f.speed < s.friction[i - 1].speed) abort();
        }
        if (s.friction[0].speed == 0) abort();
        if (tileinfo) {
            if (s.erosion.limit_count < 1 || s.erosion.limit_count > SURFACE_ERODE_LIMITS) abort();
            for (int i = 1; i < s.erosion.limit_count; i++)
                if (!(s.erosion.limits[i].depth > s.erosion.limits[i - 1].depth)) abort();
        }
        for (const RoostEntry& r : s.roost)
            if (r.kind < ROOST_OFF || r.kind > ROOST_SPLASH || !std::isfinite(r.count)) abort();
        int a = transition_surface_a(s.transition), b = transition_surface_b(s.transition);
        if ((a != 255 && a >= table.count()) || (b != 255 && b >= table.count())) abort();
        if (s.key_offset < 0 || s.key_offset > int(sizeof s.texture_name)) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SurfaceLoadOptions options;
    options.load_textures = false;
    for (int tileinfo = 0; tileinfo < 2; tileinfo++) {
        DataFile* f = data_open_memory(data, size, false, false);
        if (!f) return 0;
        SurfaceTable table;
        if (tileinfo)
            surfaces_load_tileinfo(&table, f, options);
        else
            surfaces_load_texturelist(&table, f, options);
        data_close(f);
        check(table, tileinfo != 0);
    }
    return 0;
}
