// "lighting": sun, ambient light, sky pictures, fog, clip planes and lens flares.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "content/datafile.h"
#include "content/texture.h"
#include "content/track.h"
#include "content/track_objects.h"

namespace {

// Entry i of SKY_KEYWORDS, SKY_DEFAULTS and l.sky refer to the same face.
const char* const SKY_KEYWORDS[SKY_FACES] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u"};
const char* const SKY_DEFAULTS[SKY_FACES] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm", "@sky-u.ppm"};

bool read_triple(const char* arg, float v[3])
{
    float t[3];
    // The target is written only when all three numbers parse, as in "[1 0.5 0]", so a malformed
    // line keeps the earlier value.
    if (sscanf(arg, " [ %f %f %f ] ", &t[0], &t[1], &t[2]) != 3) return false;
    memcpy(v, t, sizeof t);
    return true;
}

// Splits "keyword argument": leading blanks skipped, trailing white space removed. false for an empty line.
bool split_line(char* line, char** keyword, char** arg)
{
    char* p = line + strspn(line, " \t");
    size_t n = strlen(p);
    while (n > 0 && isspace(static_cast<unsigned char>(p[n - 1]))) p[--n] = 0;
    if (!*p) return false;
    *keyword = p;
    p += strcspn(p, " \t");
    // The keyword is terminated in place. arg then points past the blanks to the rest, which is an
    // empty string for a bare keyword.
    if (*p) *p++ = 0;
    *arg = p + strspn(p, " \t");
    return true;
}

}  // namespace

void lighting_load(const char* folder)
{
    Lighting& l = track_objects.lighting;
    char name[1100];
    DataFile* f = data_open(track_file_name(name, sizeof name, folder, "lighting"), "rb");
    if (!f) return;
    load_progress_begin("Loading lighting");

    // flare_element lines gather in pending until a flare_point or flare_vector line stores the
    // flare. Elements after the last such line never reach l.flares.
    LensFlare pending{};
    char line[1024];
    while (data_gets(line, sizeof line, f)) {
        char *keyword, *arg;
        if (!split_line(line, &keyword, &arg)) continue;
        int sky = -1;
        for (int i = 0; i < SKY_FACES; i++)
            if (strcmp(keyword, SKY_KEYWORDS[i]) == 0) sky = i;
        if (strcmp(keyword, "sun_vector") == 0) {
            read_triple(arg, l.sun_vector);
        } else if (strcmp(keyword, "sun_color") == 0) {
            read_triple(arg, l.sun_colour);
        } else if (strcmp(keyword, "ambient") == 0) {
            read_triple(arg, l.ambient);
        } else if (strcmp(keyword, "global_ambient") == 0) {
            read_triple(arg, l.global_ambient);
        } else if (sky >= 0) {
            l.sky[sky] = texture_load(arg);
        } else if (strcmp(keyword, "sky_env") == 0) {
            l.environment = texture_load(arg);
        } else if (strcmp(keyword, "flare_element") == 0) {
            FlareElement e{};
            char texture[1024];
            // All seven fields must parse. Elements beyond MAX_FLARE_ELEMENTS in one flare are
            // ignored.
            if (sscanf(arg, " [ %f %f ] [ %f %f %f ] %f %1023s", &e.u, &e.v, &e.colour[0], &e.colour[1], &e.colour[2],
                       &e.size, texture) == 7 &&
                pending.element_count < MAX_FLARE_ELEMENTS) {
                e.texture = texture_load(texture);
                pending.elements[pending.element_count++] = e;
            }
        } else if (strcmp(keyword, "flare_point") == 0 || strcmp(keyword, "flare_vector") == 0) {
            if (read_triple(arg, pending.source)) {
                // Index 6 follows "flare_", which is 'p' in "flare_point" and 'v' in
                // "flare_vector".
                pending.is_point = keyword[6] == 'p';
                l.flares.push_back(pending);
                pending = LensFlare{};
            }
        } else if (strcmp(keyword, "fog") == 0) {
            float c[3], density;
            if (sscanf(arg, " [ %f %f %f ] %f ", &c[0], &c[1], &c[2], &density) == 4) {
                memcpy(l.fog_colour, c, sizeof c);
                l.fog_density = density;
            }
        } else if (strcmp(keyword, "dynamic_lighting") == 0) {
            int on = 0;
            // When no number parses, on stays 0 and dynamic lighting is turned off.
            sscanf(arg, "%d", &on);
            l.dynamic_lighting = on > 0;
        } else if (strcmp(keyword, "near_plane") == 0) {
            sscanf(arg, "%f", &l.near_plane);
        } else if (strcmp(keyword, "far_plane") == 0) {
            sscanf(arg, "%f", &l.far_plane);
        } else {
            // An unknown keyword ends reading; everything read so far is kept, and the clamping
            // and defaults below still run.
            log_printf("Error reading lighting: Unknown identifier '%.950s'\n", keyword);
            break;
        }
    }
    data_close(f);

    // The far plane is clamped after the near plane so it is never nearer; near 2 becomes 0.875,
    // and a far plane of 0.5 then becomes 0.875 too.
    l.near_plane = std::clamp(l.near_plane, 1.0f / 1024, 0.875f);
    l.far_plane = std::clamp(l.far_plane, l.near_plane, 1048576.0f);
    // The sun vector is scaled to unit length; (0, 3, 4) becomes (0, 0.6, 0.8).
    float len = std::sqrt(l.sun_vector[0] * l.sun_vector[0] + l.sun_vector[1] * l.sun_vector[1] +
                          l.sun_vector[2] * l.sun_vector[2]);
    if (len > 0)
        for (float& v : l.sun_vector) v /= len;
    else
        l.sun_vector[0] = l.sun_vector[1] = l.sun_vector[2] = 1 / std::sqrt(3.0f);   // a zero vector has no direction
    // A face that was not given, or whose texture_load returned null, gets the matching "@"
    // default.
    for (int i = 0; i < SKY_FACES; i++)
        if (!l.sky[i]) l.sky[i] = texture_load(SKY_DEFAULTS[i]);
    if (!l.environment) l.environment = texture_load("@sky-env.ppm");
}
