/*
 * Draws the console in two passes: first a quad over the whole view, then the message lines and
 * the entry line in a screen space set up from the line count plus two. Each pass pushes and pops
 * the GL attributes it changes and ends with overlay_end.
 */
#include "render/console_overlay.h"

#include <GL/gl.h>

#include "render/font.h"
#include "render/overlay.h"
#include "render/text_entry.h"

void console_overlay_draw(const char* const* lines, int count, bool scrolled, const TextEntry* entry)
{
    float half_width, half_height;
    overlay_begin_view(&half_width, &half_height);
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_TEXTURE_2D);
    glColor4f(0, 0, 0, 0.75f);
    glBegin(GL_QUADS);
    glVertex3f(-half_width, -half_height, 0);
    glVertex3f(half_width, -half_height, 0);
    glVertex3f(half_width, half_height, 0);
    glVertex3f(-half_width, half_height, 0);
    glEnd();
    glPopAttrib();
    overlay_end();

    // The lines and the entry below them: one more line than the messages, with a little room.
    overlay_begin_screen(float(count) + 2);
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (int k = 0; k < count; k++) {
        const char* text = k == count - 1 && scrolled ? "^    ^    ^    ^    ^" : lines[k];
        glPushMatrix();
        glTranslatef(0.5f, -float(k), 0);
        // Null and empty lines keep their place but draw nothing.
        if (text && *text) text_draw_shadowed(1, 1, 1, 1, text);
        glPopMatrix();
    }
    glPushMatrix();
    // The entry sits half a line below the last message, at y = -count - 0.5.
    glTranslatef(0.5f, -float(count) - 0.5f, 0);
    text_entry_draw(entry, 1, 1, 0.6f);
    glPopMatrix();
    glPopAttrib();
    overlay_end();
}
