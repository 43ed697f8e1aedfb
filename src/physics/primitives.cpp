#include "physics/primitives.h"

#include <algorithm>
#include <cmath>

#include "common/maths.h"
#include "common/sim.h"
#include "physics/collide_pass.h"
#include "physics/world.h"

float lean_angle(dBodyID body)
{
    dVector3 up, forward;
    dBodyVectorToWorld(body, 0, 1, 0, up);
    dBodyVectorToWorld(body, 0, 0, -1, forward);
    float fx = float(forward[0]), fz = float(forward[2]);
    float horizontal = std::sqrt(fx * fx + fz * fz);
    if (!(horizontal > 1e-6f)) return 0;
    // The horizontal direction to the body's right.
    float sx = -fz / horizontal, sz = fx / horizontal;
    float c = std::clamp(float(up[0]) * sx + float(up[2]) * sz, -1.0f, 1.0f);
    return std::acos(c) - PI / 2;
}

void push_toward_velocity(dBodyID body, float max_force, const float target[3])
{
    const dReal* v = dBodyGetLinearVel(body);
    float dx = float(v[0]) - target[0], dy = float(v[1]) - target[1], dz = float(v[2]) - target[2];
    float d2 = dx * dx + dy * dy + dz * dz;
    if (d2 < 0.0625f) return;
    float d = std::sqrt(d2);
    float s = max_force * std::clamp((d - 0.25f) * 0.8f, 0.0f, 1.0f) / d;
    dBodyAddForce(body, -dx * s, 0, -dz * s);
}

SoftSpring soft_spring_params(float k, float b)
{
    float hk = float(SIM_STEP) * k;
    return {hk / (hk + b), 1 / (hk + b)};
}

dJointID soft_spring(dBodyID body1, dBodyID body2, const float position[3], const float normal[3], float depth, float k,
                     float b)
{
    SoftSpring s = soft_spring_params(k, b);
    dContact c{};
    c.surface.mode = dContactSoftERP | dContactSoftCFM;
    c.surface.mu = 0;
    c.surface.soft_erp = s.erp;
    c.surface.soft_cfm = s.cfm;
    for (int i = 0; i < 3; i++) {
        c.geom.pos[i] = position[i];
        c.geom.normal[i] = normal[i];
    }
    c.geom.depth = depth;
    return contact_joint_add(c, body1, body2);
}

void rope_between(dBodyID a, const float pa[3], dBodyID b, const float pb[3], float length)
{
    dVector3 wa, wb;
    dBodyGetRelPointPos(a, pa[0], pa[1], pa[2], wa);
    dBodyGetRelPointPos(b, pb[0], pb[1], pb[2], wb);
    float pos[3] = {float(wa[0]), float(wa[1]), float(wa[2])};
    float d[3] = {float(wb[0] - wa[0]), float(wb[1] - wa[1]), float(wb[2] - wa[2])};
    float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (d2 <= length * length) return;
    // The normal is the separation itself, as the rope has always been tuned with it.
    soft_spring(a, b, pos, d, std::sqrt(d2) - length, 5000, 500);
}

// A push drives the motor towards 100 ft/s (rad/s), which a fork or swingarm never reaches, so the
// motor always gives its whole force. That force is applied straight to the two bodies, as the
// library's motor row would apply it (the slider's at the point halfway between the bodies), which
// keeps the row out of the constraint solve: every bike has two such rows in every step. A negative
// value only resists motion, a true constraint, and stays a motor with target speed 0.
void slider_motor_force(dJointID slider, float force)
{
    if (force >= 0) {
        dJointSetSliderParam(slider, dParamFMax, 0);
        dJointAddSliderForce(slider, force);
        return;
    }
    dJointSetSliderParam(slider, dParamVel, 0);
    dJointSetSliderParam(slider, dParamFMax, std::fabs(force));
}

void hinge_motor_force(dJointID hinge, float torque)
{
    if (torque >= 0) {
        dJointSetHingeParam(hinge, dParamFMax, 0);
        dJointAddHingeTorque(hinge, torque);
        return;
    }
    dJointSetHingeParam(hinge, dParamVel, 0);
    dJointSetHingeParam(hinge, dParamFMax, std::fabs(torque));
}

dJointID angular_motor_step(dBodyID body, const float axis[3], float rate, float max_torque)
{
    return motor_joint_add(body, axis, rate, max_torque);
}
