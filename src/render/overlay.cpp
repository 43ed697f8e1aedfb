/*
 * Sets up modelview transforms for flat drawing in the plane at depth 1, reading the visible size
 * back from whichever projection is loaded. Each begin function saves the enable state and the
 * modelview matrix through begin_common, and overlay_end pops them in reverse order, so every
 * begin needs exactly one matching end. overlay_begin_43 also reports how window pixels map into
 * its units, for mouse hits.
 */
#include "render/overlay.h"

#include <GL/gl.h>

namespace {

void begin_common()
{
    // GL_ENABLE_BIT saves the four switches disabled below, so overlay_end's glPopAttrib restores
    // them.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

}  // namespace

void overlay_projection_default(int width, int height)
{
    if (width < 1 || height < 1) return;
    glViewport(0, 0, width, height);
    const double aspect = double(width) / double(height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Near is 0.5 and the extents are halved, so at depth 1 the half sides are aspect and 1.
    glFrustum(-aspect * 0.5, aspect * 0.5, -0.5, 0.5, 0.5, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void overlay_extent(float* half_width, float* half_height)
{
    // A frustum's matrix holds 2 near / (right - left) and 2 near / (top - bottom): at depth 1 the
    // visible half sides are their inverses.
    float m[16] = {};
    // For overlay_projection_default's frustum, m[0] = 2 * 0.5 / (2 * 0.5 * aspect) = 1 / aspect,
    // so the half width comes back as aspect.
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    *half_width = m[0] != 0 ? 1.0f / m[0] : 1.0f;
    *half_height = m[5] != 0 ? 1.0f / m[5] : 1.0f;
}

void overlay_begin_view(float* half_width, float* half_height)
{
    overlay_extent(half_width, half_height);
    begin_common();
    glTranslatef(0, 0, -1);
}

void overlay_begin_screen(float units)
{
    float w, h;
    overlay_extent(&w, &h);
    begin_common();
    const float unit = 2 * h / units;
    // With h = 1 and units = 34, one unit is 2/34, and the origin sits at the left edge one line
    // below the top.
    glTranslatef(-w, h - unit, -1);
    glScalef(unit, unit, 1);
}

void overlay_begin_43(float units, float x, float y, Overlay43* out)
{
    float w, h;
    overlay_extent(&w, &h);
    begin_common();
    float box_w, box_h;
    // Views wider than 4:3 give a box of full height; others give a box of full width. For
    // example, w = 1.78 and h = 1 give a 2.67 x 2 box.
    if (w * 3 > h * 4) {
        box_h = 2 * h;
        box_w = box_h * 4 / 3;
    } else {
        box_w = 2 * w;
        box_h = box_w * 3 / 4;
    }
    const float unit = box_h / units;
    glTranslatef(-box_w / 2, box_h / 2, -1);
    glScalef(unit, unit, 1);
    glTranslatef(x, y, 0);
    if (out) {
        GLint viewport[4] = {0, 0, 1, 1};
        glGetIntegerv(GL_VIEWPORT, viewport);
        // The viewport's pixel height spans 2h GL units.
        const float pixels_per_gl = float(viewport[3]) / (2 * h);
        out->scale = 1.0f / (unit * pixels_per_gl);
        out->offset_x = (w - box_w / 2) * pixels_per_gl;
        // The offsets are the margins between the view's edges and the box, in pixels.
        out->offset_y = (h - box_h / 2) * pixels_per_gl;
    }
}

void overlay_end()
{
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}
