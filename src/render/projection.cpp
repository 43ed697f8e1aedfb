/*
 * Computes the half-size factors of a view and, when a GL context exists, loads the viewport and
 * frustum from them. The global projection keeps the last size and factors even without a context.
 */
#include "render/projection.h"

#include <GL/gl.h>

#include <cmath>

#include "content/track_objects.h"
#include "render/gl_caps.h"

Projection projection;

void projection_factors(int w, int h, double fov, double* half_width, double* half_height)
{
    // a = tan(fov / 2) is the half width of a 4:3 picture. With fov 90, 4:3 gives 1 x 0.75, while
    // 16:9 keeps the height at 0.75 and widens to 1.33; narrower views keep the width instead.
    double a = std::tan(fov * M_PI / 360);
    double aspect = h > 0 ? double(w) / double(h) : 4.0 / 3.0;
    if (aspect > 4.0 / 3.0) {
        *half_height = 0.75 * a;
        *half_width = *half_height * aspect;
    } else {
        *half_width = a;
        *half_height = w > 0 ? a * double(h) / double(w) : 0.75 * a;
    }
}

void projection_set(int width, int height, double fov)
{
    projection.width = width;
    projection.height = height;
    projection_factors(width, height, fov, &projection.half_width, &projection.half_height);
    if (!gl_caps.context) return;
    const Lighting& l = track_objects.lighting;
    // Non-positive or inverted planes from the track lighting fall back to 0.5 and 5000.
    double near_plane = l.near_plane > 0 ? l.near_plane : 0.5;
    double far_plane = l.far_plane > near_plane ? l.far_plane : 5000;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The factors describe distance 1, so they are multiplied by near, since glFrustum takes its
    // extents at the near plane.
    glFrustum(-projection.half_width * near_plane, projection.half_width * near_plane,
              -projection.half_height * near_plane, projection.half_height * near_plane, near_plane, far_plane);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
