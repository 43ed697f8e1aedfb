/*
 * Sets the fixed GL state kept from start-up, clears each frame's colour and depth over the full
 * viewport, and can block until queued drawing completes.
 */
#include "render/frame_clear.h"

#include <GL/gl.h>

void render_fixed_state(bool flat_shading)
{
    glClearColor(0.196078f, 0.6f, 0.8f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_CULL_FACE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (flat_shading) glShadeModel(GL_FLAT);
}

void render_clear_frame(int width, int height)
{
    glViewport(0, 0, width, height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void render_finish() { glFinish(); }
