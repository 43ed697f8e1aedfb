#include "physics/shape_collide.h"

#include <algorithm>
#include <cmath>

#include "common/maths.h"
#include "content/shape.h"
#include "content/terrain.h"
#include "physics/collide_pass.h"
#include "physics/ground_contact.h"
#include "physics/primitives.h"
#include "physics/world.h"

namespace {

constexpr double GROUND_STIFFNESS = 2500, GROUND_DAMPING = 250;
constexpr double FORCE_LIMIT = 1000;
constexpr double PAIR_MARGIN = 1e-6;   // ft, far above the rounding of a placed sphere's distance

void add_contact(dBodyID body1, dBodyID body2, const double point[3], const double normal[3], double depth, double mu,
                 double k, double b)
{
    SoftSpring s = soft_spring_params(static_cast<float>(k), static_cast<float>(b));
    dContact c{};
    c.surface.mode = dContactSoftERP | dContactSoftCFM | dContactApprox1;
    c.surface.mu = mu;
    c.surface.soft_erp = s.erp;
    c.surface.soft_cfm = s.cfm;
    for (int i = 0; i < 3; i++) {
        c.geom.pos[i] = point[i];
        c.geom.normal[i] = normal[i];
    }
    c.geom.depth = depth;
    contact_joint_add(c, body1, body2);
}

void point_velocity(dBodyID body, const double p[3], double v[3])
{
    v[0] = v[1] = v[2] = 0;
    if (!body) return;
    dVector3 out;
    dBodyGetPointVel(body, p[0], p[1], p[2], out);
    v[0] = out[0], v[1] = out[1], v[2] = out[2];
}

bool bounding_overlap(const Shape* a, const ShapePose& pa, const Shape* b, const ShapePose& pb)
{
    double d2 = 0;
    for (int i = 0; i < 3; i++) d2 += (pa.position[i] - pb.position[i]) * (pa.position[i] - pb.position[i]);
    double r = a->bounding_radius + b->bounding_radius;
    return d2 < r * r;
}

}  // namespace

ShapePose shape_pose_of(dBodyID body)
{
    ShapePose p;
    const dReal* r = dBodyGetRotation(body);
    const dReal* x = dBodyGetPosition(body);
    for (int i = 0; i < 12; i++) p.rotation[i] = r[i];
    for (int i = 0; i < 3; i++) p.position[i] = x[i];
    p.position[3] = 0;
    return p;
}

bool sphere_sphere_contact(const SphereAt& a, const SphereAt& b, ContactMode mode)
{
    double d[3] = {b.centre[0] - a.centre[0], b.centre[1] - a.centre[1], b.centre[2] - a.centre[2]};
    double reach = a.sphere->radius + b.sphere->radius;
    // Clearly apart (by more than rounding) without the square root: most pairs tested are.
    double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2], far = reach + PAIR_MARGIN;
    if (d2 >= far * far) return false;
    double dist = length3(d);
    if (dist >= reach) return false;
    double depth = reach - dist;
    // Coincident centres have no direction between them: push B straight up.
    double n[3] = {0, 1, 0};
    if (dist > 0)
        for (int i = 0; i < 3; i++) n[i] = d[i] / dist;
    double along = a.sphere->radius - depth / 2;
    double point[3];
    for (int i = 0; i < 3; i++) point[i] = a.centre[i] + n[i] * along;
    if ((!a.body && !b.body) || mode == CONTACT_TEST || mode == CONTACT_PROBE) return true;

    double friction = std::min(a.sphere->friction, b.sphere->friction);
    double stiffness = std::min(a.sphere->stiffness, b.sphere->stiffness);
    double damping = std::min(a.sphere->damping, b.sphere->damping);
    if (mode == CONTACT_JOINT) {
        add_contact(b.body, a.body, point, n, depth, friction, stiffness, damping);
        return true;
    }
    double va[3], vb[3];
    point_velocity(a.body, point, va);
    point_velocity(b.body, point, vb);
    double closing = (va[0] - vb[0]) * n[0] + (va[1] - vb[1]) * n[1] + (va[2] - vb[2]) * n[2];
    double f = std::clamp(depth * stiffness + closing * damping, -FORCE_LIMIT, FORCE_LIMIT);
    if (b.body && dBodyIsEnabled(b.body)) dBodyAddForceAtPos(b.body, f * n[0], f * n[1], f * n[2], point[0], point[1], point[2]);
    if (a.body && dBodyIsEnabled(a.body))
        dBodyAddForceAtPos(a.body, -f * n[0], -f * n[1], -f * n[2], point[0], point[1], point[2]);
    return true;
}

bool shape_shape_collide(Shape* a, const ShapePose& pose_a, dBodyID body_a, Shape* b, const ShapePose& pose_b,
                         dBodyID body_b, ContactMode mode)
{
    if (!bounding_overlap(a, pose_a, b, pose_b)) return false;
    if (mode != CONTACT_PROBE) {
        shape_place(a, pose_a.rotation, pose_a.position);
        shape_place(b, pose_b.rotation, pose_b.position);
    }
    // Shapes whose boxes are apart (by more than rounding) have no touching spheres.
    if (boxes_apart(a->box, b->box, PAIR_MARGIN)) return false;
    bool touched = false;
    for (int i = 0; i < a->count; i++) {
        // A sphere of A apart from B's box or bounding sphere (by more than rounding) touches no
        // sphere of B.
        const double* c = a->world[i];
        Box sphere;
        box_add_sphere(&sphere, c, a->spheres[i].radius);
        if (boxes_apart(sphere, b->box, PAIR_MARGIN)) continue;
        double dx = c[0] - pose_b.position[0], dy = c[1] - pose_b.position[1], dz = c[2] - pose_b.position[2];
        double r = a->spheres[i].radius + b->bounding_radius + PAIR_MARGIN;
        if (dx * dx + dy * dy + dz * dz >= r * r) continue;
        for (int j = 0; j < b->count; j++) {
            touched |= sphere_sphere_contact({&a->spheres[i], c, body_a}, {&b->spheres[j], b->world[j], body_b}, mode);
            if (touched && mode == CONTACT_PROBE) return true;
        }
    }
    return touched;
}

namespace {

constexpr double CLEAR_MARGIN = 1e-6;   // ft, far above the rounding of the contact depth

// The grid points (columns i0..i1, rows k0..k1) under the square x0..x1 by z0..z1, within the grid.
struct GridSpan {
    int i0, i1, k0, k1;
};
GridSpan grid_span(const Terrain* t, double x0, double x1, double z0, double z1)
{
    const int g = t->points_per_side;
    const double s = t->spacing;
    return {std::clamp(static_cast<int>(std::floor(x0 / s)), 0, g - 1), std::clamp(static_cast<int>(std::ceil(x1 / s)), 0, g - 1),
            std::clamp(static_cast<int>(std::floor(z0 / s)), 0, g - 1), std::clamp(static_cast<int>(std::ceil(z1 / s)), 0, g - 1)};
}

// True when the shape's bounding sphere lies above every grid height under its square: no triangle
// there can reach it, since a triangle is no higher than its corners.
bool clear_of_ground(const Terrain* t, const dReal* centre, double radius)
{
    const int g = t->points_per_side;
    const GridSpan a = grid_span(t, centre[0] - radius, centre[0] + radius, centre[2] - radius, centre[2] + radius);
    double floor_y = centre[1] - radius;
    for (int k = a.k0; k <= a.k1; k++)
        for (int i = a.i0; i <= a.i1; i++)
            if (t->heights[static_cast<size_t>(k) * g + i] >= floor_y) return false;
    return true;
}

// The highest grid height under the box grown by margin: a sphere inside the box whose bottom, less the
// margin, is above it is clear of the ground (its own square of heights lies within the box's).
double highest_under(const Terrain* t, const Box& box, double margin)
{
    const int g = t->points_per_side;
    const GridSpan a = grid_span(t, box.lo[0] - margin, box.hi[0] + margin, box.lo[2] - margin, box.hi[2] + margin);
    double top = -INFINITY;
    for (int k = a.k0; k <= a.k1; k++)
        for (int i = a.i0; i <= a.i1; i++) top = std::max(top, double(t->heights[static_cast<size_t>(k) * g + i]));
    return top;
}

}  // namespace

bool shape_ground_collide(Shape* shape, dBodyID body, const Terrain* t)
{
    if (clear_of_ground(t, dBodyGetPosition(body), shape->bounding_radius)) return false;
    ShapePose pose = shape_pose_of(body);
    shape_place(shape, pose.rotation, pose.position);
    bool touched = false;
    ContactResult c;
    const double top = highest_under(t, shape->box, CLEAR_MARGIN);
    for (int i = 0; i < shape->count; i++) {
        // A sphere clear of every grid height under it (by more than rounding) touches no triangle.
        double reach = shape->spheres[i].radius + CLEAR_MARGIN;
        if (shape->world[i][1] - reach > top || clear_of_ground(t, shape->world[i], reach)) continue;
        if (!sphere_ground_contact(t, shape->world[i], shape->spheres[i].radius, &c)) continue;
        add_contact(body, nullptr, c.point, c.normal, c.depth, shape->spheres[i].friction, GROUND_STIFFNESS, GROUND_DAMPING);
        touched = true;
    }
    return touched;
}
