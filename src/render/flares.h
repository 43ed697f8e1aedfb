// Lens flares: a bright source in view (the sun's direction or a point such as a floodlight) that is
// not hidden behind anything draws its ring of additive pictures along the line from the screen
// centre through the source, fading out near the edges of the view.
#pragma once

struct Camera;
struct LensFlare;

// The projection's half-width and half-height factors, the frame size and the depth planes.
struct FlareView {
    float hw, hh;
    int width, height;
    float near_plane, far_plane;
};

// The source on the plane at distance 1 in front of the eye; false when it is outside the view or
// behind the eye. *depth is the source's distance in front of the eye (-z).
bool flare_locate(const LensFlare& flare, const Camera& camera, const FlareView& view, float* sx, float* sy,
                  float* depth);
// The frame pixel of a located source; false when outside the frame.
bool flare_pixel(float sx, float sy, const FlareView& view, int* px, int* py);
// Whether the depth buffer's value there leaves the source unhidden (colour already checked).
bool flare_depth_clear(bool is_point, float source_depth, float buffer_depth, const FlareView& view);
// The visibility near the edges of the view (1 inside, falling to 0 at the edge).
float flare_edge_fade(float sx, float sy, const FlareView& view);

// Finds each flare's screen position and visibility by reading single pixels of the drawn frame, then
// draws the visible ones (the modelview matrix at identity). Does nothing without flares.
void flares_update_and_draw(const Camera& camera, const FlareView& view);
