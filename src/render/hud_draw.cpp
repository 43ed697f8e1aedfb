/*
 * Immediate-mode rectangles for the overlays, one textured and one flat, each a single quad from
 * (x0, y0) to (x1, y1) in the current modelview.
 */
#include "render/hud_draw.h"

#include <GL/gl.h>

void hud_textured_quad(unsigned texture, float x0, float y0, float x1, float y1, float s0, float t0, float s1,
                       float t1)
{
    if (!texture) return;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    // t1 goes to the bottom edge y0 and t0 to the top; texturing is left off afterwards.
    glTexCoord2f(s0, t1);
    glVertex2f(x0, y0);
    glTexCoord2f(s1, t1);
    glVertex2f(x1, y0);
    glTexCoord2f(s1, t0);
    glVertex2f(x1, y1);
    glTexCoord2f(s0, t0);
    glVertex2f(x0, y1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

void hud_colour_quad(float x0, float y0, float x1, float y1, float red, float green, float blue, float alpha)
{
    glDisable(GL_TEXTURE_2D);
    glColor4f(red, green, blue, alpha);
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
}
