// Small drawing helpers of the overlays (immediate mode, in the current modelview).
#pragma once

// A textured rectangle (x0, y0) bottom-left to (x1, y1) top-right with texture coordinates (s0, t0)
// at its top-left and (s1, t1) at its bottom-right corner, in white; nothing for texture 0.
void hud_textured_quad(unsigned texture, float x0, float y0, float x1, float y1, float s0, float t0, float s1,
                       float t1);
// A flat-coloured rectangle.
void hud_colour_quad(float x0, float y0, float x1, float y1, float red, float green, float blue, float alpha);
