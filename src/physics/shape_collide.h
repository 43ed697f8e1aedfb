// Collisions of sphere-set shapes with the ground and with each other, turned into contact joints in
// the contact group or, in "force" mode, into spring forces applied directly.
#pragma once

#include <ode/ode.h>

struct Shape;
struct ShapeSphere;
struct Terrain;

// TEST only tells whether shapes touch; PROBE too, from shapes already placed where they stand, and
// writes nothing at all (pairs of bikes are probed side by side on the physics threads).
enum ContactMode { CONTACT_TEST, CONTACT_JOINT, CONTACT_FORCE, CONTACT_PROBE };

// Where a shape stands: rotation in ODE's 3 x 4 layout and position.
struct ShapePose {
    dMatrix3 rotation;
    dVector3 position;
};
ShapePose shape_pose_of(dBodyID body);

// One sphere of a shape at its world centre, with the body it belongs to (0 for none).
struct SphereAt {
    const ShapeSphere* sphere;
    const double* centre;
    dBodyID body;
};

// Two spheres: true when they overlap. The contact pushes B away from A along centre B - centre A.
bool sphere_sphere_contact(const SphereAt& a, const SphereAt& b, ContactMode mode);
// Every sphere pair of two shapes placed at their poses (bounding spheres first); true on any touch.
bool shape_shape_collide(Shape* a, const ShapePose& pose_a, dBodyID body_a, Shape* b, const ShapePose& pose_b,
                         dBodyID body_b, ContactMode mode);
// The shape of a body against the ground: one contact joint per touching sphere; true on any touch.
bool shape_ground_collide(Shape* shape, dBodyID body, const Terrain* t);
