// One frame of the race world: sky box, lights, ground, riders, statues, billboards, ghosts, flares.
#include "render/scene.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/maths.h"
#include "content/detail.h"
#include "content/model.h"
#include "content/track.h"
#include "content/texture.h"
#include "content/track_objects.h"
#include "physics/bike.h"
#include "race/race_clock.h"
#include "race/riders.h"
#include "render/billboard_draw.h"
#include "render/bike_draw.h"
#include "render/cameras.h"
#include "render/flaggers.h"
#include "render/flares.h"
#include "render/gl_caps.h"
#include "render/hud.h"
#include "render/model_draw.h"
#include "render/projection.h"
#include "render/render_settings.h"
#include "render/shaders.h"
#include "render/terrain_renderer.h"

SceneSettings scene_settings;
SceneHooks scene_hooks;
SceneStats scene_stats;
SceneProjection scene_projection = {1, 0.75f, 640, 480, 0.25f, 5000};
SceneListener scene_listener;
float rider_opacity[MAX_RIDERS];

namespace {

// The camera of the frame being drawn, for the visibility test.
Camera frame_camera;

// Bounding radii of the statues' models, remade when the statue table changes.
std::vector<float> statue_radius;
const Statue* statue_radius_source = nullptr;

// A bike with its rider fits in this sphere about the frame body.
constexpr float BIKE_RADIUS = 6;

void sky_box()
{
    static const int faces[SKY_FACES][4][3] = {
        {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},   // north
        {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},       // east
        {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},       // south
        {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},   // west
        {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},       // up
    };
    // The outermost half texel of each picture is never sampled.
    const float lo = 1.0f / 128, hi = 127.0f / 128;
    const float uv[4][2] = {{lo, lo}, {lo, hi}, {hi, hi}, {hi, lo}};
    // Its corners (scale * sqrt 3) lie just inside the default far plane of 5000; a track with a
    // nearer far plane gets a smaller box, so that no corner of the sky is clipped away.
    const float scale = std::min(2886.0f, scene_projection.far_plane * 0.577f);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor4f(1, 1, 1, 1);
    for (int f = 0; f < SKY_FACES; f++) {
        glBindTexture(GL_TEXTURE_2D, track_objects.lighting.sky[f]);
        scene_stats.texture_changes++;
        glBegin(GL_QUADS);
        for (int c = 0; c < 4; c++) {
            glTexCoord2fv(uv[c]);
            glVertex3f(faces[f][c][0] * scale, faces[f][c][1] * scale, faces[f][c][2] * scale);
        }
        glEnd();
    }
    // The box has no picture below: its floor takes the colour at the foot of the north picture, so
    // that where no ground covers the view's lower part (off the ground's edge) it shows the haze of
    // the horizon rather than whatever an earlier frame left there.
    static const int floor[4][3] = {{1, -1, 1}, {1, -1, -1}, {-1, -1, -1}, {-1, -1, 1}};
    glBindTexture(GL_TEXTURE_2D, track_objects.lighting.sky[0]);
    scene_stats.texture_changes++;
    glBegin(GL_QUADS);
    for (const int* c : floor) {
        glTexCoord2f(0.5f, hi);
        glVertex3f(c[0] * scale, c[1] * scale, c[2] * scale);
    }
    glEnd();
    glDepthMask(GL_TRUE);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void lights()
{
    const Lighting& l = track_objects.lighting;
    const float position[4] = {l.sun_vector[0], l.sun_vector[1], l.sun_vector[2], 0};
    const float ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1};
    const float sun[4] = {l.sun_colour[0], l.sun_colour[1], l.sun_colour[2], 1};
    const float global[4] = {l.global_ambient[0], l.global_ambient[1], l.global_ambient[2], 1};
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
    glLightfv(GL_LIGHT0, GL_SPECULAR, sun);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
}

// The drawing mode of a rider slot: 0 seen from outside, 1 or 2 for the first-person rider.
int rider_mode(int slot, int first_person)
{
    if (slot != first_person) return BIKE_DRAW_OUTSIDE;
    return scene_settings.hide_rider ? BIKE_DRAW_FP_HIDDEN : BIKE_DRAW_FP_BODY;
}

void draw_riders(bool translucent, int first_person)
{
    const unsigned env = render_settings.reflections ? track_objects.lighting.environment : 0;
    for (int slot = 0; slot < MAX_RIDERS; slot++) {
        Bike* bike = rider_table[slot].bike;
        float a = rider_opacity[slot];
        if (!bike || a <= 0 || (translucent ? a >= 1 : a < 1)) continue;
        // The bike about its frame, and a crashed rider thrown clear of it about his own body.
        const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
        const dReal* q = dBodyGetPosition(bike->bodies[BODY_RIDER]);
        const float frame[3] = {float(p[0]), float(p[1]), float(p[2])};
        const float rider[3] = {float(q[0]), float(q[1]), float(q[2])};
        if (slot != first_person && !scene_sphere_visible(frame, BIKE_RADIUS) && !scene_sphere_visible(rider, 4))
            continue;
        bike_draw(bike, rider_mode(slot, first_person), frame_camera.position, a, env);
        scene_stats.riders_drawn++;
    }
}

void statue_radii()
{
    const auto& statues = track_objects.statues;
    if (statue_radius_source == statues.data() && statue_radius.size() == statues.size()) return;
    statue_radius.clear();
    for (const Statue& s : statues) statue_radius.push_back(model_radius(s.model));
    statue_radius_source = statues.data();
}

// Whether a statue is drawn this frame; turns statues that face the viewer.
bool statue_prepare(Statue& s, size_t index)
{
    const float* eye = frame_camera.position;
    float dx = eye[0] - s.x, dy = eye[1] - s.y, dz = eye[2] - s.z;
    float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    float detail = scene_settings.model_detail;
    if (detail <= 10 && distance > 20 * detail * detail) return false;
    const float centre[3] = {s.x, s.y, s.z};
    if (!scene_sphere_visible(centre, statue_radius[index])) return false;
    if (s.facing_distance != 0 &&
        distance * detail_settings.model_lod_scale > std::fabs(s.facing_distance - detail_settings.model_lod_bias)) {
        float h = std::hypot(dx, dz);
        if (h > 0) {
            float x[3] = {dz / h, 0, -dx / h}, z[3] = {dx / h, 0, dz / h};
            for (int r = 0; r < 3; r++) {
                s.orientation[3 * r] = x[r];
                s.orientation[3 * r + 1] = r == 1 ? 1.0f : 0.0f;
                s.orientation[3 * r + 2] = z[r];
            }
        }
    }
    return true;
}

void statue_draw(Statue& s, ModelPass pass)
{
    ModelView view;
    for (int k = 0; k < 3; k++) view.camera[k] = frame_camera.position[k];
    view.position[0] = s.x, view.position[1] = s.y, view.position[2] = s.z;
    for (int k = 0; k < 9; k++) view.rotation[k] = s.orientation[k];
    model_matrix_push(&view);
    model_draw(s.model, &view, nullptr, pass);
    model_matrix_pop();
}

void draw_statues()
{
    auto& statues = track_objects.statues;
    statue_radii();
    static std::vector<uint8_t> drawn;
    drawn.assign(statues.size(), 0);
    model_lit_state(1);
    unsigned bound = 0;
    for (size_t i = 0; i < statues.size(); i++) {
        Statue& s = statues[i];
        if (!s.model || !s.texture || !statue_prepare(s, i)) continue;
        drawn[i] = 1;
        if (s.texture != bound) {
            glBindTexture(GL_TEXTURE_2D, s.texture);
            bound = s.texture;
            scene_stats.texture_changes++;
        }
        statue_draw(s, MODEL_PASS_LIT);
        scene_stats.statues_drawn++;
    }
    const unsigned env = track_objects.lighting.environment;
    if (render_settings.reflections && env) {
        glDisable(GL_LIGHTING);
        glBlendFunc(GL_ONE, GL_ONE);
        glBindTexture(GL_TEXTURE_2D, env);
        scene_stats.texture_changes++;
        for (size_t i = 0; i < statues.size(); i++)
            if (drawn[i] && statues[i].model->has_chrome) statue_draw(statues[i], MODEL_PASS_ENVIRONMENT);
    }
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

bool track_has_timing()
{
    const TimingData& t = track_objects.timing;
    return t.first_lap_count != 0 || t.normal_lap_count != 0;
}

}  // namespace

float ghost_opacity(float d, float D)
{
    if (!(D > 0)) return d > 0 ? 1.0f : 0.0f;
    return std::clamp((d - D / 2) / (D - D / 2), 0.0f, 1.0f);
}

void rider_opacity_update()
{
    int local = -1;
    for (int i = 0; i < MAX_RIDERS && local < 0; i++)
        if (rider_table[i].bike && rider_table[i].kind == RIDER_HUMAN) local = i;
    for (int i = 0; i < MAX_RIDERS; i++) {
        const Rider& r = rider_table[i];
        if (!r.bike) {
            rider_opacity[i] = 0;
            continue;
        }
        if (!scene_settings.online && r.kind == RIDER_REPLAYED && local >= 0) {
            const dReal* a = dBodyGetPosition(r.bike->bodies[BODY_FRAME]);
            const dReal* b = dBodyGetPosition(rider_table[local].bike->bodies[BODY_FRAME]);
            float d = float(std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                      (a[2] - b[2]) * (a[2] - b[2])));
            rider_opacity[i] = ghost_opacity(d, scene_settings.ghost_fade_distance);
        } else {
            rider_opacity[i] = scene_hooks.rider_hidden && scene_hooks.rider_hidden(i) ? 0.0f : 1.0f;
        }
    }
}

bool scene_sphere_visible(const float centre[3], float radius)
{
    const Camera& c = frame_camera;
    float d[3] = {centre[0] - c.position[0], centre[1] - c.position[1], centre[2] - c.position[2]};
    float x = dot3(d, c.axes[0]), y = dot3(d, c.axes[1]), ahead = -dot3(d, c.axes[2]);
    if (ahead + radius < scene_projection.near_plane) return false;
    const float hw = scene_projection.hw, hh = scene_projection.hh;
    if ((std::fabs(x) - hw * ahead) > radius * std::sqrt(1 + hw * hw)) return false;
    if ((std::fabs(y) - hh * ahead) > radius * std::sqrt(1 + hh * hh)) return false;
    return true;
}

void scene_render(const Camera& camera, int width, int height)
{
    // 1. The statistics start afresh; the maxima stay.
    scene_stats.polygons = 0;
    scene_stats.billboards = scene_stats.texture_changes = scene_stats.shader_changes = 0;
    scene_stats.statues_drawn = scene_stats.riders_drawn = 0;
    scene_stats.draw_calls = 0;
    const int64_t triangles_before = model_draw_stats.triangles, calls_before = model_draw_stats.draw_calls;
    frame_camera = camera;

    // 2-3. Flaggers and animations follow the race.
    if (track_has_timing()) flaggers_update(scene_settings.online, scene_settings.local_slot);
    anim_update(race.race_step);

    // 4. The listener and the ground's view.
    for (int k = 0; k < 3; k++) {
        scene_listener.position[k] = camera.position[k];
        scene_listener.velocity[k] = camera.listener_velocity[k];
        for (int a = 0; a < 3; a++) scene_listener.axes[a][k] = camera.axes[a][k];
    }
    const float view_direction[3] = {-camera.axes[2][0], -camera.axes[2][1], -camera.axes[2][2]};
    Terrain* terrain = track.terrain;
    if (terrain) {
        terrain_set_camera(terrain, camera.position, view_direction);
        terrain_update_textures(terrain);
    }

    // 5. Projection and the camera's inverse rotation.
    const Lighting& lighting = track_objects.lighting;
    projection_set(width, height, camera.fov);
    SceneProjection& sp = scene_projection;
    sp.hw = float(projection.half_width);
    sp.hh = float(projection.half_height);
    sp.width = width;
    sp.height = height;
    sp.near_plane = lighting.near_plane > 0 ? lighting.near_plane : 0.5f;   // as projection_set takes them
    sp.far_plane = lighting.far_plane > sp.near_plane ? lighting.far_plane : 5000;
    rider_opacity_update();
    const int switches_before = shader_table.switches;
    if (!gl_caps.context) {
        if (terrain) terrain_draw(terrain);
        return;
    }
    const float rotation[16] = {camera.axes[0][0], camera.axes[1][0], camera.axes[2][0], 0,
                                camera.axes[0][1], camera.axes[1][1], camera.axes[2][1], 0,
                                camera.axes[0][2], camera.axes[1][2], camera.axes[2][2], 0,
                                0, 0, 0, 1};
    glLoadMatrixf(rotation);
    if (render_settings.shader_lighting) {
        float axes[9];
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) axes[3 * r + c] = camera.axes[c][r];
        shader_set_envmat(axes);
    }

    // 6-7. Depth always passes; the sky box (or a plain background).
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glEnable(GL_CULL_FACE);
    // Without a ground below it the sky box leaves the view's lower part undrawn: cleared then too.
    if (scene_settings.fugly || !terrain) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (!scene_settings.fugly) sky_box();
    } else {
        glClear(GL_DEPTH_BUFFER_BIT);
        sky_box();
    }
    // 8. Fog as the lighting set it up: exponential with its density and colour. The programs read
    // the density with fog off as well, so no fog is density 0.
    const float fog_colour[4] = {lighting.fog_colour[0], lighting.fog_colour[1], lighting.fog_colour[2], 1};
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, lighting.fog_density > 0 ? lighting.fog_density : 0.0f);
    glFogfv(GL_FOG_COLOR, fog_colour);
    if (lighting.fog_density > 0) glEnable(GL_FOG);

    // 9. World coordinates and the sun.
    glTranslatef(-camera.position[0], -camera.position[1], -camera.position[2]);
    lights();

    // 10. The ground fills the depth buffer back to front.
    if (terrain) terrain_draw(terrain);
    shader_use(SHADER_FIXED);   // the models below are lit by the fixed pipeline

    // 11-13. Opaque riders and statues, alpha-tested.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GEQUAL, 0.75f);
    draw_riders(false, camera.first_person_rider);
    draw_statues();

    // 14-15. Billboards, then the translucent riders.
    glDisable(GL_ALPHA_TEST);
    auto& table = track_objects.billboards;
    const int changes_before = scene_stats.texture_changes;
    scene_stats.billboards = billboards_draw(table.data(), int(table.size()), camera.position, camera.axes[2],
                                             scene_settings.billboard_lookahead, &scene_stats.texture_changes);
    scene_stats.draw_calls += scene_stats.texture_changes - changes_before;   // one batch per run
    draw_riders(true, camera.first_person_rider);

    // 16. The fixed pipeline again.
    shader_use(SHADER_FIXED);

    // 18. Flares over everything, in eye coordinates.
    glDisable(GL_FOG);
    glLoadIdentity();
    glDepthFunc(GL_ALWAYS);
    if (scene_settings.lens_flare) {
        FlareView view = {scene_projection.hw, scene_projection.hh, scene_projection.width, scene_projection.height,
                          scene_projection.near_plane, scene_projection.far_plane};
        flares_update_and_draw(camera, view);
    }
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);

    scene_stats.polygons = model_draw_stats.triangles - triangles_before;
    scene_stats.draw_calls += model_draw_stats.draw_calls - calls_before + (scene_settings.fugly ? 0 : SKY_FACES + 1);   // and its floor
    scene_stats.shader_changes = shader_table.switches - switches_before;
    // The head-up display's render statistics show this frame's counts (and keep their maxima).
    int* shown = render_stats.frame;
    shown[STAT_GROUND] = terrain_stats.triangles;
    shown[STAT_MODELS] = int(std::min<int64_t>(scene_stats.polygons, INT32_MAX));
    shown[STAT_BILLBOARDS] = scene_stats.billboards;
    shown[STAT_DECALS] = terrain_stats.decals_composed;
    shown[STAT_TEXTURES] = scene_stats.texture_changes;
    shown[STAT_SHADERS] = scene_stats.shader_changes;
}
