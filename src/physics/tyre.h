// The wheel's touch on the ground: one contact joint per wheel and step with the surface's friction
// (by sliding speed) and a progressive tyre spring, plus the surface's rolling resistance.
#pragma once

#include <ode/ode.h>

struct BikeWheel;
struct Surface;
struct Terrain;

// Friction of a surface at squared sliding speed q (linear in the squared speed between points).
float surface_friction(const Surface& s, float q);
// Rolling resistance pair (no compression, full compression) at ground speed s.
void surface_roll_resist(const Surface& s, float speed, float* a, float* b);

// Arcade mode's grip: 1 - 0.375 * min(1, |lean| * 4 / pi) of the frame; 1 otherwise.
float arcade_friction_scale(dBodyID frame);

// The surface under a point (a default one when the ground names none).
const Surface& wheel_surface_at(const Terrain* t, float x, float z);
// The contact a wheel gets this step, without creating it: false when it does not touch (depth 0 is
// stored). compression is the tyre's u = min(depth / tube radius, 1).
bool wheel_contact_build(const Terrain* t, BikeWheel* wheel, float friction_scale, dContact* out, float* compression);

// Contact geometry, surface friction, tyre spring, friction direction, contact joint and rolling
// resistance of one wheel. Stores the contact in the wheel record (depth 0 when off the ground).
int wheel_ground_contact(const Terrain* t, BikeWheel* wheel, float friction_scale);
