/*
 * Builds ground-level cameras from a yaw and pitch or from an eye and a target, and draws the
 * terrain as seen from them. A GroundCamera stores its position and three unit axes, with
 * component k of right, up and back in row k of a 3×3 array. ground_view_render first hands the
 * view direction to the terrain for texture updates and sets the projection; with a GL context it
 * then clears, loads the inverse camera transform, sets fog and the sun light, draws, and restores
 * the modelview.
 */
#include "render/ground_view.h"

#include <cmath>

#include "common/maths.h"
#include "content/terrain.h"
#include "content/track_objects.h"
#include "render/gl_caps.h"
#include "render/projection.h"
#include "render/terrain_renderer.h"

namespace {

// Expects a nonzero view; back is its reverse, and right and up follow from cross products with
// the world's up.
GroundCamera from_view(const float eye[3], const float view[3], float fov)
{
    GroundCamera c{};
    float back[3] = {-view[0], -view[1], -view[2]};
    normalise3(back);
    float up_world[3] = {0, 1, 0};
    // Near vertical, the cross product with (0,1,0) collapses; with back (0,1,0) and up_world
    // (0,0,-1), right comes out as (1,0,0).
    if (std::fabs(back[1]) > 0.999f) {   // straight up or down: north is up on the picture
        up_world[1] = 0;
        up_world[2] = -1;
    }
    float right[3], up[3];
    cross3(up_world, back, right);
    normalise3(right);
    cross3(back, right, up);
    for (int k = 0; k < 3; k++) {
        c.position[k] = eye[k];
        c.axes[3 * k + 0] = right[k];
        c.axes[3 * k + 1] = up[k];
        c.axes[3 * k + 2] = back[k];
    }
    c.fov = fov;
    return c;
}

void set_light()
{
    const Lighting& l = track_objects.lighting;
    float sun[4] = {l.sun_vector[0], l.sun_vector[1], l.sun_vector[2], 0};
    float diffuse[4] = {l.sun_colour[0], l.sun_colour[1], l.sun_colour[2], 1};
    float ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1};
    float global[4] = {l.global_ambient[0], l.global_ambient[1], l.global_ambient[2], 1};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, diffuse);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
}

}  // namespace

GroundCamera ground_camera_look(float x, float y, float z, float yaw, float pitch, float fov)
{
    float eye[3] = {x, y, z};
    // Yaw 0 and pitch 0 look along +z; pitch π/2 looks straight up and triggers the vertical case.
    float view[3] = {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
    return from_view(eye, view, fov);
}

GroundCamera ground_camera_at(const float eye[3], const float target[3], float fov)
{
    float view[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    // A target at the eye would give a zero vector, which cannot be normalised, so the camera
    // looks along -z instead.
    if (view[0] == 0 && view[1] == 0 && view[2] == 0) view[2] = -1;
    return from_view(eye, view, fov);
}

void ground_view_render(Terrain* t, const GroundCamera& c, int width, int height)
{
    // The view direction is the negated back axis, its third column.
    float view[3] = {-c.axes[2], -c.axes[5], -c.axes[8]};
    if (t) {
        terrain_set_camera(t, c.position, view);
        terrain_update_textures(t);
    }
    projection_set(width, height, c.fov);
    if (!gl_caps.context) {
        if (t) terrain_draw(t);
        return;
    }
    glClearColor(0.196078f, 0.6f, 0.8f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The inverse of the camera's rotation: the transpose of its axes.
    float m[16] = {c.axes[0], c.axes[1], c.axes[2], 0, c.axes[3], c.axes[4], c.axes[5], 0,
                   c.axes[6], c.axes[7], c.axes[8], 0, 0,         0,         0,         1};
    glLoadMatrixf(m);
    glEnable(GL_DEPTH_TEST);
    // Every fragment passes the depth test while depth is still written.
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    // The programs read the fog density whether fog is on or not: no fog is density 0.
    const Lighting& l = track_objects.lighting;
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, l.fog_density > 0 ? l.fog_density : 0.0f);
    float fog_colour[4] = {l.fog_colour[0], l.fog_colour[1], l.fog_colour[2], 1};
    glFogfv(GL_FOG_COLOR, fog_colour);
    if (l.fog_density > 0) glEnable(GL_FOG);
    // Applied after the rotation, so points are first moved by minus the eye position and then
    // rotated.
    glTranslatef(-c.position[0], -c.position[1], -c.position[2]);
    set_light();
    if (t) terrain_draw(t);
    // Fog is switched off and the modelview reset, so later drawing starts without fog and from
    // the identity.
    glDisable(GL_FOG);
    glLoadIdentity();
}
