/*
 * Turns a wheel's torus-against-terrain touch into an ODE contact joint plus rolling resistance.
 * wheel_contact_build stores the touch on the wheel, with depth 0 on a miss. It sets friction from
 * the surface under the point and the squared slide speed, a spring that stiffens with depth, and
 * a first friction direction. wheel_ground_contact adds the joint and the resisting force. Both
 * surface tables are piecewise linear in speed and end at the first zero speed.
 */
#include "physics/tyre.h"

#include <algorithm>
#include <cmath>

#include "common/maths.h"
#include "content/surface.h"
#include "content/terrain.h"
#include "physics/bike.h"
#include "physics/collide_pass.h"
#include "physics/ground_contact.h"
#include "physics/primitives.h"
#include "physics/world.h"

float surface_friction(const Surface& s, float q)
{
    int i = 0;
    while (i < SURFACE_POINTS && s.friction[i].speed != 0 && s.friction[i].speed * s.friction[i].speed <= q) i++;
    // Below the first point, or past the last one, the end value holds.
    if (i == 0) return s.friction[0].value;
    if (i == SURFACE_POINTS || s.friction[i].speed == 0) return s.friction[i - 1].value;
    float q0 = s.friction[i - 1].speed * s.friction[i - 1].speed, q1 = s.friction[i].speed * s.friction[i].speed;
    float t = std::clamp((q - q0) / (q1 - q0), 0.0f, 1.0f);
    return s.friction[i - 1].value + (s.friction[i].value - s.friction[i - 1].value) * t;
}

void surface_roll_resist(const Surface& s, float speed, float* a, float* b)
{
    const RollResistPoint* p = s.roll_resist;
    int i = 0;
    while (i < SURFACE_POINTS && p[i].speed != 0 && p[i].speed <= speed) i++;
    if (i == 0) {
        *a = p[0].a, *b = p[0].b;
        return;
    }
    if (i == SURFACE_POINTS || p[i].speed == 0) {
        *a = p[i - 1].a, *b = p[i - 1].b;
        return;
    }
    float t = std::clamp((speed - p[i - 1].speed) / (p[i].speed - p[i - 1].speed), 0.0f, 1.0f);
    *a = p[i - 1].a + (p[i].a - p[i - 1].a) * t;
    *b = p[i - 1].b + (p[i].b - p[i - 1].b) * t;
}

float arcade_friction_scale(dBodyID frame)
{
    // The scale is 1 upright and falls linearly to 0.625 at a lean of pi / 4 and beyond; a lean of
    // pi / 8 gives 0.8125.
    return 1 - 0.375f * std::min(1.0f, std::fabs(lean_angle(frame)) * 4 / PI);
}

namespace {

// What a surface without friction or rolling-resistance points rides like (and a ground without surfaces).
Surface default_surface()
{
    // Value-initialisation leaves every later point at speed 0, which ends both table scans after
    // the first point.
    Surface s{};
    s.friction[0] = {1.0f, 1.0f};
    s.roll_resist[0] = {5.0f, 15.0f, 1.0f};
    return s;
}

}  // namespace

const Surface& wheel_surface_at(const Terrain* t, float x, float z)
{
    static const Surface fallback = default_surface();
    // t is dereferenced here, so callers must pass a terrain.
    if (t->surfaces.items.empty()) return fallback;
    return t->surfaces.items[terrain_tile_at(t, x, z)];
}

bool wheel_contact_build(const Terrain* t, BikeWheel* wheel, float friction_scale, dContact* out, float* compression)
{
    dVector3 axle;
    dBodyVectorToWorld(wheel->body, 1, 0, 0, axle);
    const dReal* o = dBodyGetPosition(wheel->body);
    Torus torus{{o[0], o[1], o[2]}, {axle[0], axle[1], axle[2]}, wheel->ring_radius, wheel->tube_radius};
    ContactResult c;
    if (!torus_ground_contact(t, torus, &c)) {
        // Clearing contact_depth on a miss matters because steering_sense reads it to decide
        // whether the front wheel is rolling.
        wheel->contact_depth = 0;
        return false;
    }
    dVector3 slide;
    // This is the velocity of the wheel at the touch point with spin included, so it measures
    // slip.
    dBodyGetPointVel(wheel->body, c.point[0], c.point[1], c.point[2], slide);
    for (int i = 0; i < 3; i++) {
        wheel->contact_point[i] = static_cast<float>(c.point[i]);
        wheel->contact_normal[i] = static_cast<float>(c.normal[i]);
        wheel->contact_velocity[i] = static_cast<float>(slide[i]);
    }
    wheel->contact_depth = static_cast<float>(c.depth);

    const Surface& surface = wheel_surface_at(t, static_cast<float>(c.point[0]), static_cast<float>(c.point[2]));
    float q = static_cast<float>(slide[0] * slide[0] + slide[1] * slide[1] + slide[2] * slide[2]);
    float mu = surface_friction(surface, q) * friction_scale;

    // Progressive tyre: soft at first touch, stiff once pressed in by the tube radius.
    float u = std::min(static_cast<float>(c.depth) / wheel->tube_radius, 1.0f);
    // The spring takes 1000 and 200 at u = 0 and 25000 and 2500 at u = 1; u = 0.5 gives u3 = 0.125
    // and so 4000 and 487.5.
    float u3 = u * u * u;
    SoftSpring spring = soft_spring_params(24000 * u3 + 1000, 2300 * u3 + 200);

    *compression = u;
    dContact& contact = *out;
    contact = dContact{};
    contact.surface.mode = dContactSoftERP | dContactSoftCFM | dContactApprox1;
    contact.surface.mu = mu;
    contact.surface.soft_erp = spring.erp;
    contact.surface.soft_cfm = spring.cfm;
    const double* n = c.normal;
    // First friction direction across the sliding, or across the axle when hardly sliding.
    double f[3] = {n[1] * slide[2] - n[2] * slide[1], n[2] * slide[0] - n[0] * slide[2], n[0] * slide[1] - n[1] * slide[0]};
    double f2 = f[0] * f[0] + f[1] * f[1] + f[2] * f[2];
    // n × slide lies across the slide; when its squared length is under 1/1024, n × axle is used
    // instead, and if even that is zero the direction flag stays off.
    if (f2 < 1.0 / 1024) {
        f[0] = n[1] * axle[2] - n[2] * axle[1];
        f[1] = n[2] * axle[0] - n[0] * axle[2];
        f[2] = n[0] * axle[1] - n[1] * axle[0];
        f2 = f[0] * f[0] + f[1] * f[1] + f[2] * f[2];
    }
    if (f2 > 0) {
        double l = std::sqrt(f2);
        for (int i = 0; i < 3; i++) contact.fdir1[i] = f[i] / l;
        contact.surface.mode |= dContactFDir1;
    }
    for (int i = 0; i < 3; i++) {
        contact.geom.pos[i] = c.point[i];
        contact.geom.normal[i] = n[i];
    }
    contact.geom.depth = c.depth;
    return true;
}

int wheel_ground_contact(const Terrain* t, BikeWheel* wheel, float friction_scale)
{
    dContact contact;
    float u;
    if (!wheel_contact_build(t, wheel, friction_scale, &contact, &u)) return 0;
    contact_joint_add(contact, wheel->body, nullptr, &wheel->contact_feedback);

    // Rolling resistance along the ground, fading out below 1 ft/s.
    const Surface& surface = wheel_surface_at(t, wheel->contact_point[0], wheel->contact_point[2]);
    const double* n = contact.geom.normal;
    const dReal* v = dBodyGetLinearVel(wheel->body);
    double vn = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
    // Only the part of the body's velocity along the ground resists, and a blends into b as the
    // tyre compresses.
    double vt[3] = {v[0] - n[0] * vn, v[1] - n[1] * vn, v[2] - n[2] * vn};
    double s = length3(vt);
    float a, b;
    surface_roll_resist(surface, static_cast<float>(s), &a, &b);
    double rho = a + (b - a) * u;
    // Above speed 1 the force has a constant size of rho against the motion; at or below 1 it is
    // rho times the velocity, so at 0.5 it is rho / 2 and it vanishes at rest.
    double scale = s > 1 ? 1 / s : 1;
    dBodyAddForce(wheel->body, -rho * vt[0] * scale, -rho * vt[1] * scale, -rho * vt[2] * scale);
    return 1;
}
