// Camera-facing pictures: the track's billboards, the flaggers and the roost particles, ordered far to
// near by a radix sort on a depth key, with nearby pictures of the same texture pulled together where no
// visible overlap can result, and drawn in runs of equal texture.
#pragma once

#include <cstdint>

struct Billboard;

// The order to draw table[0 .. count-1] in for a camera at eye with back direction back: the indices
// of the billboards in front of the camera, far to near, regrouped within a window of lookahead
// entries. Returns the number of indices; *order points into a scratch list valid until the next call.
int billboard_order(const Billboard* table, int count, const float eye[3], const float back[3], int lookahead,
                    const int** order);

// The depth key of a point: floor(depth * 1024 + 2^24) as a 32-bit integer.
int32_t billboard_depth_key(float depth);
// Whether W and G (foot points, half widths) overlap on screen seen from eye with the horizontal
// right direction r (x and z used).
bool billboards_overlap(const float w[3], float w_half, const float g[3], float g_half, const float eye[3],
                        const float r[3]);

// Draws the billboards in that order (GL); returns how many were drawn and adds texture changes to
// *texture_changes. Nothing is drawn when the camera looks straight up or down.
int billboards_draw(const Billboard* table, int count, const float eye[3], const float back[3], int lookahead,
                    int* texture_changes);
