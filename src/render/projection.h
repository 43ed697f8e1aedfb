// The projection of a view: the viewport, a frustum whose field of view is the horizontal one of a
// 4:3 picture, and the two half-size factors that the overlays and lens flares reuse.
#pragma once

struct Projection {
    double half_width = 1;     // half-width of the view on the plane at distance 1
    double half_height = 0.75;
    int width = 0, height = 0;
};
extern Projection projection;

// The two factors for a w x h view with a field of view of fov degrees (no GL).
void projection_factors(int width, int height, double fov, double* half_width, double* half_height);
// Viewport w x h, frustum from the factors and the track's near and far planes, identity modelview.
void projection_set(int width, int height, double fov);
