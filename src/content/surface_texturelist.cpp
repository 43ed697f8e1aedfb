// The older "texturelist" reader: one surface per line, optionally led by its friction value and
// rolling-resistance pair, then the texture name (a data name without the '@').
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/log.h"
#include "content/datafile.h"
#include "content/surface.h"
#include "content/surface_internal.h"

void surfaces_load_texturelist(SurfaceTable* table, DataFile* f, const SurfaceLoadOptions& options)
{
    table->items.reserve(MAX_SURFACES);
    char line[1024];
    while (table->count() < MAX_SURFACES && data_gets(line, sizeof line, f)) {
        show_progress("Loading tileinfo");
        char* p = line + strspn(line, " \t\r\n\f\v");
        if (!*p) continue;
        // The line end is not part of the name (a file written on another system may end in CR LF).
        size_t n = strlen(p);
        while (n > 0 && (p[n - 1] == '\n' || p[n - 1] == '\r')) p[--n] = 0;

        float friction = 1, a = 5, b = 15;
        const char* name = p;
        float v[3];
        int used = 0;
        if (sscanf(p, "%f %f %f %n", &v[0], &v[1], &v[2], &used) == 3 && used > 0 && std::isfinite(v[0]) &&
            std::isfinite(v[1]) && std::isfinite(v[2])) {
            friction = v[0];
            a = v[1];
            b = v[2];
            name = p + used;
        }

        Surface s = surface_defaults();
        for (int i = 0; i < SURFACE_POINTS; i++) {
            s.friction[i] = {friction, i == 0 ? 1.0f : 0.0f};
            s.roll_resist[i] = {a, b, i == 0 ? 1.0f : 0.0f};
        }
        s.roost[0].kind = ROOST_DIRT;
        s.roost[0].texture = surface_load_roost_texture("@roost.png", options);
        surface_set_texture_name(&s, name);
        std::string data_name = std::string("@") + name;
        surface_load_picture(&s, data_name.c_str(), options);
        table->items.push_back(s);
    }
    surfaces_compute_transitions(table);
}
