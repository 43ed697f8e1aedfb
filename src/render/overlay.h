// The overlay coordinate set-ups of the head-up display, the title screen and the menus. They draw in
// the plane at depth 1 in front of the eye, where the projection's two factors give the visible area:
// x from -W to W and y from -H to H (read back from the projection matrix in use). Each begin pushes
// the modelview matrix and the enable state (depth test, culling, lighting and fog off) and
// overlay_end restores both.
#pragma once

// A viewport of width x height and a projection whose visible area at depth 1 is H = 1 high and
// W = width / height wide, for frames drawn before (or without) the view's own projection.
void overlay_projection_default(int width, int height);

// Half the visible width and height at depth 1 of the projection in use.
void overlay_extent(float* half_width, float* half_height);

// Identity at depth 1: x from -W to W, y from -H to H (returned).
void overlay_begin_view(float* half_width, float* half_height);
// Text lines: origin at the left edge one unit below the top, one unit = the view's height / units.
void overlay_begin_screen(float units);

// How window pixels (x right, y down from the top-left corner) map into a 4:3 overlay's units:
// unit x = (pixel x - offset_x) * scale - x, unit y = (offset_y - pixel y) * scale - y.
struct Overlay43 {
    float scale;                  // units per window pixel
    float offset_x, offset_y;     // the box's top-left corner in window pixels
};
// The largest 4:3 box centred in the view, origin at its top-left corner, one unit = the box's
// height / units, then moved by (x, y) units.
void overlay_begin_43(float units, float x, float y, Overlay43* out);
void overlay_end();
