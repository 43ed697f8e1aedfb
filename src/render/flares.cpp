// Lens flare visibility (single-pixel colour and depth reads, edge fade) and drawing.
#include "render/flares.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "content/track_objects.h"
#include "render/cameras.h"
#include "render/gl_caps.h"

bool flare_locate(const LensFlare& flare, const Camera& camera, const FlareView& view, float* sx, float* sy,
                  float* depth)
{
    float s[3];
    // A point source is taken relative to the eye. Any other source is used as a direction, so it
    // never depends on the camera position.
    for (int k = 0; k < 3; k++) s[k] = flare.is_point ? flare.source[k] - camera.position[k] : flare.source[k];
    float c[3];
    for (int a = 0; a < 3; a++) c[a] = s[0] * camera.axes[a][0] + s[1] * camera.axes[a][1] + s[2] * camera.axes[a][2];
    const float x = c[0], y = c[1], z = c[2];
    // The camera looks along -back, so z < 0 is in front, and |x| ≤ -z·hw with |y| ≤ -z·hh keeps
    // the source inside the view. Dividing by -z then places it on the plane one unit ahead.
    if (!(std::fabs(x) <= -z * view.hw && std::fabs(y) <= -z * view.hh) || !(z < 0)) return false;
    *sx = -x / z;
    *sy = -y / z;
    *depth = -z;
    return true;
}

// Maps [-hw, hw] to [0, width]. sx = hw gives px = width, which the range test rejects, so only
// the far edges fail.
bool flare_pixel(float sx, float sy, const FlareView& view, int* px, int* py)
{
    *px = int(std::clamp((sx + view.hw) / (2 * view.hw), 0.0f, 1.0f) * float(view.width));
    *py = int(std::clamp((sy + view.hh) / (2 * view.hh), 0.0f, 1.0f) * float(view.height));
    return *px >= 0 && *px < view.width && *py >= 0 && *py < view.height;
}

bool flare_depth_clear(bool is_point, float source_depth, float buffer_depth, const FlareView& view)
{
    const double n = view.near_plane, f = view.far_plane;
    // e turns the depth buffer's value into the fraction of the way from the near plane to the far
    // plane: 0 gives 0 and 1 gives 1. A directional source needs nothing nearer than 0.4 of that
    // range; a point source needs a fraction that grows with its distance.
    double e = (n * f / (f - (f - n) * double(buffer_depth)) - n) / (f - n);
    if (!is_point) return e >= 0.4;
    return e >= std::clamp((double(source_depth) - 0.25) * 0.00020001, 0.0, 1.0);
}

float flare_edge_fade(float sx, float sy, const FlareView& view)
{
    // Fades linearly within 1/32 of the smaller half-extent from each edge. With hw 1 and hh 0.75,
    // m ≈ 0.0234, so sx = 0.99 gives about 0.43.
    const float m = std::min(view.hw, view.hh) / 32;
    auto fade = [m](float s, float half) {
        if (s < m - half) return std::clamp((s + half) / m, 0.0f, 1.0f);
        if (s > half - m) return std::clamp((half - s) / m, 0.0f, 1.0f);
        return 1.0f;
    };
    return std::min(fade(sx, view.hw), fade(sy, view.hh));
}

void flares_update_and_draw(const Camera& camera, const FlareView& view)
{
    auto& flares = track_objects.lighting.flares;
    if (flares.empty() || !gl_caps.context) return;
    for (LensFlare& fl : flares) {
        // Reset first, so a flare that fails any test this frame draws nothing.
        fl.visibility = 0;
        float sx, sy, depth;
        int px, py;
        if (!flare_locate(fl, camera, view, &sx, &sy, &depth) || !flare_pixel(sx, sy, view, &px, &py)) continue;
        unsigned char rgb[3] = {0, 0, 0};
        glReadPixels(px, py, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        // The source pixel must be near white in all three channels before its depth is read.
        if (rgb[0] <= 223 || rgb[1] <= 223 || rgb[2] <= 223) continue;
        float buffer_depth = 1;
        glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &buffer_depth);
        if (!flare_depth_clear(fl.is_point, depth, buffer_depth, view)) continue;
        fl.screen[0] = sx;
        fl.screen[1] = sy;
        fl.visibility = flare_edge_fade(sx, sy, view);
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (const LensFlare& fl : flares) {
        if (fl.visibility == 0) continue;
        const float sx = fl.screen[0], sy = fl.screen[1];
        for (int i = 0; i < fl.element_count; i++) {
            const FlareElement& e = fl.elements[i];
            // Each element sits at v times the source position plus u times its perpendicular (sy,
            // -sx). v = 1, u = 0 puts it on the source; v = 0 puts it at the screen centre.
            float mx = e.v * sx + e.u * sy, my = e.v * sy - e.u * sx;
            glBindTexture(GL_TEXTURE_2D, e.texture);
            glColor4f(fl.visibility * e.colour[0], fl.visibility * e.colour[1], fl.visibility * e.colour[2], 1);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 1);
            glVertex3f(mx - e.size, my + e.size, -1);
            glTexCoord2f(0, 0);
            glVertex3f(mx - e.size, my - e.size, -1);
            glTexCoord2f(1, 0);
            glVertex3f(mx + e.size, my - e.size, -1);
            glTexCoord2f(1, 1);
            glVertex3f(mx + e.size, my + e.size, -1);
            glEnd();
        }
    }
    glDisable(GL_BLEND);
}
