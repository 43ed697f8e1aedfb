/*
 * Draws the title screen into the current frame: it clears to black, covers the view with the
 * title picture, puts the version text at the bottom right in a smaller scale and, when a status
 * is given, draws it as a separate overlay. title_screen_present wraps it in a whole frame from
 * the platform layer for use while loading.
 */
#include "render/title.h"

#include <GL/gl.h>

#include <algorithm>

#include "platform/window.h"
#include "render/font.h"
#include "render/gl_caps.h"
#include "render/hud.h"
#include "render/hud_draw.h"
#include "render/overlay.h"

namespace {

constexpr const char* VERSION_TEXT = "2017-12-22-1375 snapshot";

}  // namespace

void title_screen(const char* status)
{
    if (!gl_caps.context) return;
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The screen is cleared to black first; the clear colour is then set back to the sky colour
    // for the frames that follow.
    glClearColor(0.196078f, 0.6f, 0.8f, 0.0f);
    float W, H;
    overlay_begin_view(&W, &H);
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT);
    // The 2:1 picture covers the screen: full width and centred vertically on a screen wider than
    // 2:1, else full height with the sides cut off.
    float half_w = W, half_h = W / 2;
    // Example with W = 4 and H = 3: 2 * 3 > 4, so the picture spans half-extents 6 by 3, filling
    // the height and cutting the sides beyond plus or minus 4.
    if (W < 2 * H) {
        half_h = H;
        half_w = 2 * H;
    }
    hud_textured_quad(hud_pictures.title, -half_w, -half_h, half_w, half_h, 0, 0, 1, 1);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The version text is drawn one sixteenth of the height tall at the bottom edge. Its width
    // argument is divided by the same scale, so it is given in the scaled units.
    const float version_size = H / 16;
    glPushMatrix();
    glTranslatef(0, -H, 0);
    glScalef(version_size, version_size, 1);
    text_draw_right(0.75f, 0.75f, 0.75f, 1, W / version_size, VERSION_TEXT);
    glPopMatrix();
    glPopAttrib();
    overlay_end();
    if (status && status[0]) {
        overlay_begin_screen(25);
        text_draw_shadowed(1, 1, 1, 1, status);
        overlay_end();
    }
}

void title_screen_present(int width, int height, const char* status)
{
    FrameInfo info;
    if (!gl_caps.context || !padl_begin_frame(&info)) return;
    // A frame size reported as 0 falls back to the size passed in.
    overlay_projection_default(info.width > 0 ? info.width : width, info.height > 0 ? info.height : height);
    title_screen(status);
    padl_end_frame();
}
