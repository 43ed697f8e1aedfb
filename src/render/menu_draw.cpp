/*
 * Draws a MenuView inside a 4:3 overlay and remembers where its rows landed, so that a window
 * pixel can be mapped back to a row. menu_view_draw draws a dark panel, the title, a scrolling
 * window of rows and the notes, then stores the box's pixel mapping, the first row shown and the
 * number shown in the file-level layout. menu_view_hit reads only that stored layout, so it
 * answers -1 until a view has been drawn, and afterwards it always refers to the most recent draw.
 */
#include "render/menu_draw.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "render/font.h"
#include "render/hud_draw.h"
#include "render/overlay.h"
#include "render/text_entry.h"

namespace {

// Longer lists scroll so that at most this many rows are drawn at once.
constexpr int VISIBLE_ROWS = 27;
// The x range of the slider track, in the same text units as MENU_LEFT and MENU_RIGHT; edit fields
// also start at SLIDER_LEFT.
constexpr float SLIDER_LEFT = 26, SLIDER_RIGHT = 33;

// Where the last view went, for the mouse.
struct MenuLayout {
    // Filled by overlay_begin_43 with the window-pixel mapping of the last draw.
    Overlay43 box{};
    int first = 0, count = 0;
    bool drawn = false;
};
// There is one instance, written by each menu_view_draw and read by menu_view_hit, so only the
// last drawn view can be hit.
MenuLayout layout;

// How far right the page's text reaches: the whole width when a row shows a value, else its widest
// line (the title screen stays visible beside a short page).
float panel_right(const MenuView& view)
{
    float right = 0;
    for (const MenuRow& row : view.rows) {
        // A value, slider or edit field needs the column out to MENU_RIGHT, so the first such row
        // ends the search at full width.
        if (!row.value.empty() || row.slider >= 0 || row.entry) return MENU_RIGHT;
        right = std::max(right, MENU_LEFT + text_width(row.label.c_str()));
    }
    // The factors 0.75 for notes and 1.25 for the title match the scales these texts are drawn at
    // below.
    for (const std::string& note : view.notes) right = std::max(right, MENU_LEFT + 0.75f * text_width(note.c_str()));
    right = std::max(right, MENU_LEFT + 1.25f * text_width(view.title.c_str()));
    // Adds a one-unit margin past the widest text, but never goes beyond MENU_RIGHT.
    return std::min(right + 1, MENU_RIGHT);
}

// Pushes the modelview matrix, then moves and scales the origin; every call is paired with a
// glPopMatrix.
void at(float x, float y, float scale = 1)
{
    glPushMatrix();
    glTranslatef(x, y, 0);
    glScalef(scale, scale, 1);
}

}  // namespace

int menu_view_draw(const MenuView& view)
{
    overlay_begin_43(MENU_UNITS, 0, 0, &layout.box);
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // A dark panel behind the page's text.
    int rows = std::min(int(view.rows.size()), VISIBLE_ROWS);
    // The panel covers the rows, a 1.5 gap and the notes at 0.8 each; for example, 10 rows and 2
    // notes give -(2.5 + 10 + 1.5 + 1.6) = -15.6.
    float bottom = -(MENU_FIRST_ROW + float(rows) + 1.5f + 0.8f * float(view.notes.size()));
    const float right = panel_right(view);
    hud_colour_quad(MENU_LEFT - 1, bottom, right, 0, 0.04f, 0.05f, 0.08f, 0.85f);
    at(MENU_LEFT, -1.4f, 1.25f);
    text_draw_shadowed(1, 0.85f, 0.3f, 1, view.title.c_str());
    glPopMatrix();

    int count = int(view.rows.size());
    // Centres the selection, clamped so the window never runs past either end; with 40 rows and
    // selected 30, first = clamp(17, 0, 13) = 13, and when 27 or fewer rows exist first is always
    // 0.
    int first = std::clamp(view.selected - VISIBLE_ROWS / 2, 0, std::max(0, count - VISIBLE_ROWS));
    int shown = std::min(count - first, VISIBLE_ROWS);
    for (int k = 0; k < shown; k++) {
        const MenuRow& row = view.rows[size_t(first + k)];
        float y = -(MENU_FIRST_ROW + float(k));
        bool selected = first + k == view.selected;
        // The highlight spans y - 0.2 to y + 0.85, which is roughly the band menu_view_hit assigns
        // to this row.
        if (selected) hud_colour_quad(MENU_LEFT - 0.5f, y - 0.2f, right - 0.5f, y + 0.85f, 0.2f, 0.45f, 1, 0.45f);
        float grey = row.dim ? 0.5f : 1;
        at(MENU_LEFT, y);
        text_draw_shadowed(grey, grey, grey, 1, row.label.c_str());
        glPopMatrix();
        // An edit field takes the value column's place, so a row's value text is ignored while it
        // has an entry.
        if (row.entry) {
            at(SLIDER_LEFT, y);
            text_entry_draw(row.entry, 1, 1, 0.6f);
            glPopMatrix();
        } else if (!row.value.empty()) {
            at(0, y);
            // The value is right-aligned half a unit inside MENU_RIGHT, white when selected and
            // yellowish otherwise.
            text_draw_right(1, 1, selected ? 1 : 0.7f, 1, MENU_RIGHT - 0.5f, row.value.c_str());
            glPopMatrix();
        }
        if (row.slider >= 0) {
            // A negative slider means none; out-of-range positions are pinned to the track's ends.
            float s = std::clamp(row.slider, 0.0f, 1.0f);
            hud_colour_quad(SLIDER_LEFT, y + 0.3f, SLIDER_RIGHT, y + 0.45f, 0.6f, 0.6f, 0.6f, 0.8f);
            // For example, s = 0.5 puts the knob at 26 + 0.5 * 7 = 29.5.
            float knob = SLIDER_LEFT + s * (SLIDER_RIGHT - SLIDER_LEFT);
            hud_colour_quad(knob - 0.2f, y + 0.1f, knob + 0.2f, y + 0.65f, 1, 1, 1, 1);
        }
    }
    float y = -(MENU_FIRST_ROW + float(shown) + 1);
    for (const std::string& note : view.notes) {
        at(MENU_LEFT, y, 0.75f);
        text_draw_shadowed(0.85f, 0.85f, 0.85f, view.note_alpha, note.c_str());
        glPopMatrix();
        y -= 0.8f;
    }
    glPopAttrib();
    overlay_end();
    // Stored only after the overlay has ended; the box mapping was already written during
    // overlay_begin_43.
    layout.first = first;
    layout.count = shown;
    layout.drawn = true;
    return first;
}

int menu_view_hit(int x, int y, float* slider)
{
    // Refuses before any draw and when the mapping has no usable scale.
    if (!layout.drawn || layout.box.scale <= 0) return -1;
    // Applies the Overlay43 mapping with no extra shift, since the menu's box was begun at (0, 0).
    float ux = (float(x) - layout.box.offset_x) * layout.box.scale;
    float uy = (layout.box.offset_y - float(y)) * layout.box.scale;
    if (ux < MENU_LEFT - 0.5f || ux > MENU_RIGHT) return -1;
    // Row k's line sits at -(2.5 + k); the +0.85 shift makes unit y from that line - 0.15 up to
    // that line + 0.85 floor to k.
    int k = int(std::floor(-uy - MENU_FIRST_ROW + 0.85f));
    if (k < 0 || k >= layout.count) return -1;
    // The fraction is not clamped and is written for any hit row, so points left or right of the
    // track give values outside 0..1.
    if (slider) *slider = (ux - SLIDER_LEFT) / (SLIDER_RIGHT - SLIDER_LEFT);
    return layout.first + k;
}
