// "statues": placed models with optional collision shapes.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "common/intern.h"
#include "common/maths.h"
#include "content/datafile.h"
#include "content/detail.h"
#include "content/texture.h"
#include "content/track.h"
#include "content/track_objects.h"
#include "content/model.h"
#include "content/shape.h"

namespace {

// Angles at or above this value turn off heading: statue_place keeps the identity orientation and
// sets facing_distance to 2 raised to the angle, so an angle of 4 gives 16.
constexpr float FACING_ANGLE = 3.25f;

// An empty name and the literal "null" both mean the slot is unused, but the name is still
// interned and later saved as given.
bool names_something(const char* name) { return *name && strcmp(name, "null") != 0; }

void set_identity(float m[9])
{
    static const float I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    memcpy(m, I, sizeof I);
}

// Heading about the vertical axis with the model's up axis along up (unit).
void set_heading(float m[9], float angle, const float up[3])
{
    // forward lies in the horizontal plane at the given angle, so angle 0 gives (0, 0, 1).
    float forward[3] = {std::sin(angle), 0, std::cos(angle)};
    // right = up x forward, then forward' = right x up keeps the frame orthonormal on a slope
    float r[3] = {up[1] * forward[2] - up[2] * forward[1], up[2] * forward[0] - up[0] * forward[2],
                  up[0] * forward[1] - up[1] * forward[0]};
    // r vanishes only when up is parallel to forward; the identity is used then instead of
    // dividing by zero.
    float rl = length3(r);
    if (rl < 1e-6f) {
        set_identity(m);
        return;
    }
    for (float& v : r) v /= rl;
    float f[3] = {r[1] * up[2] - r[2] * up[1], r[2] * up[0] - r[0] * up[2], r[0] * up[1] - r[1] * up[0]};
    // The columns of the row-major matrix are right, up and forward, so m times the model's x axis
    // gives r.
    for (int i = 0; i < 3; i++) {
        m[i * 3 + 0] = r[i];
        m[i * 3 + 1] = up[i];
        m[i * 3 + 2] = f[i];
    }
}

}  // namespace

void statue_place(Statue* s)
{
    // h is the height above the ground at (x, z), so y is recomputed from the current ground on
    // every placement.
    float ground = track_ground_height(s->x, s->z);
    s->y = ground + s->h;
    // Cleared first so that only the identity case below leaves a nonzero facing_distance.
    s->facing_distance = 0;
    if (s->angle >= FACING_ANGLE) {
        set_identity(s->orientation);
        s->facing_distance = std::pow(2.0f, s->angle);
    } else if (s->angle <= -TWO_PI) {
        const float up[3] = {0, 1, 0};
        set_heading(s->orientation, s->angle, up);
    } else {
        // Ground normal from forward differences one unit along x and z: a rise of 0.5 per unit in
        // x gives (-0.5, 1, 0) before normalising; the y component of 1 keeps l at least 1.
        float n[3] = {-(track_ground_height(s->x + 1, s->z) - ground), 1, -(track_ground_height(s->x, s->z + 1) - ground)};
        float l = length3(n);
        for (float& v : n) v /= l;
        set_heading(s->orientation, s->angle, n);
    }
}

int statue_add(float x, float h, float z, float angle, const char* model, const char* texture, const char* shape)
{
    // Value-initialised, so every field not set below starts at zero or null.
    Statue s{};
    s.x = x;
    s.z = z;
    s.h = h;
    s.angle = angle;
    s.last_touched_step = -1;
    s.model_name = intern_string(model);
    s.texture_name = intern_string(texture);
    s.shape_name = intern_string(shape);
    if (names_something(model)) s.model = model_get(model);
    if (names_something(texture)) {
        s.texture = texture_load(texture);
    }
    // Normal and specular maps only serve shader lighting.
    if (names_something(texture) && detail_settings.shader_lighting) {
        s.normal_map = texture_load_companion(texture, "_norm");
        s.specular_map = texture_load_companion(texture, "_spec");
        // A texture without companions lends the model's name to the search.
        if (!s.normal_map && names_something(model)) s.normal_map = texture_load_companion(model, "_norm");
        if (!s.specular_map && names_something(model)) s.specular_map = texture_load_companion(model, "_spec");
    }
    if (names_something(shape)) {
        s.shape = shape_get(shape);
        // A missing shape only warns; the statue is still added, with a null shape.
        if (!s.shape) log_printf("Warning: missing shape file %.900s\n", shape);
    }
    // Placed before the copy is pushed, so the stored statue already has its y and orientation.
    statue_place(&s);
    track_objects.statues.push_back(s);
    // The new statue's index in track_objects.statues.
    return static_cast<int>(track_objects.statues.size()) - 1;
}

void statues_load(const char* folder)
{
    char name[1100];
    DataFile* f = data_open(track_file_name(name, sizeof name, folder, "statues"), "rb");
    // A missing file means no statues, not an error.
    if (!f) return;
    float x, h, z, angle;
    char model[1024], texture[1024], shape[1024];
    // Reads records "[ x h z ] angle model texture shape" until one fails to yield all seven
    // fields; each name is one blank-free word of at most 1023 characters.
    while (data_scanf(f, " [ %f %f %f ] %f %1023s %1023s %1023s ", &x, &h, &z, &angle, model, texture, shape) == 7)
        statue_add(x, h, z, angle, model, texture, shape);
    data_close(f);
}

int statues_save(const char* folder)
{
    char name[1100];
    DataFile* f = data_open(track_file_name(name, sizeof name, folder, "statues"), "wb");
    if (!f) {
        show_message("Can't open 'statues'\n");
        return 0;
    }
    const auto& all = track_objects.statues;
    // Only statues from own_statues_from onward are written; earlier entries never reach this
    // file.
    for (size_t i = track_objects.own_statues_from; i < all.size(); i++) {
        const Statue& s = all[i];
        // h is written rather than y, so a reload sets the statue again on whatever ground is
        // there.
        data_printf(f, "[%f %f %f] %f %s %s %s\n", s.x, s.h, s.z, s.angle, s.model_name, s.texture_name, s.shape_name);
    }
    data_close(f);
    return 1;
}
