// Steering: the torque about the steering axis, its limits, the rider's command with the lean-rate
// controller, arcade steering and steering damping.
#include <algorithm>
#include <cmath>

#include "common/maths.h"
#include "content/terrain.h"
#include "physics/bike.h"
#include "physics/bike_step.h"
#include "physics/primitives.h"

namespace {

// Target roll rates of the lean-rate controller: leaning further over, and righting the bike.
constexpr float ROLL_RATE_OVER = 3.926991f;    // 5 pi / 4
constexpr float ROLL_RATE_BACK = 9.817477f;    // 25 pi / 8

float ramp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

float shrink(float x, float by) { return x > by ? x - by : x < -by ? x + by : 0.0f; }

float ground_at(const Terrain* t, float x, float z) { return t ? terrain_height_at(t, x, z) : 0.0f; }

}  // namespace

// The arcade bars' tracking of a target angle: a dead-banded PD on the steering angle.
float arcade_bars_pd(float target, float steer, float steer_rate)
{
    float e = shrink(std::clamp(target - steer, -0.25f, 0.25f), 1.0f / 32);
    float u = shrink(8 * e - steer_rate, 1.0f / 2400);
    return std::clamp(0.5f * u, -2.0f / 3, 2.0f / 3);
}

void steering_torque(Bike* bike, float torque)
{
    const BikeInfo& b = bike->info;
    float ax = b.steering_head[0] - b.fork_lower[0], ay = b.steering_head[1] - b.fork_lower[1];
    float az = b.steering_head[2] - b.fork_lower[2];
    float l = std::sqrt(ax * ax + ay * ay + az * az);
    dVector3 axis;
    dBodyVectorToWorld(bike->bodies[BODY_FRAME], ax / l, ay / l, az / l, axis);
    dBodyAddTorque(bike->wheels[0].body, torque * axis[0], torque * axis[1], torque * axis[2]);
    dBodyAddTorque(bike->bodies[BODY_FRAME], -torque * axis[0], -torque * axis[1], -torque * axis[2]);
}

SteeringLimits steering_limits(const BikeSetup& s, float q, float phi, float grip, float height)
{
    SteeringLimits out{-s.max_steering_force, s.max_steering_force, 0};
    float s1 = s.full_lock_speed, s2 = std::max(s.full_lock_speed + 1, s.restricted_lock_speed);
    float e = ramp01((1 / std::max(1.0f, q) - 1 / s2) / (1 / s1 - 1 / s2));
    float restricted = std::min(PI / 4, s.restricted_lock / std::max(grip, 0.125f));
    out.lock = restricted + (PI / 4 - restricted) * e;
    if (q > 1 && height < 0.5f) {
        float lock = out.lock + (PI / 4 - out.lock) * ramp01(2 * height);
        float reverse = 1.125f * lock + 0.015f;
        if (phi > lock) out.lower *= 1.25f * ramp01((phi - reverse) / (lock - reverse)) - 0.25f;
        else if (phi < -lock) out.upper *= 1.25f * ramp01((phi + reverse) / (reverse - lock)) - 0.25f;
    }
    return out;
}

float rider_steering_command(const BikeSetup& s, const SteeringSense& sense, float input)
{
    float command = s.steering_strength * input * s.direct_steering;
    if (!sense.front_rolling || !(s.direct_steering < 1)) return command;
    float rho = (-input * s.roll_limit_angle - sense.lean) * 2.5f;
    float limit = rho * sense.lean < 0 ? ROLL_RATE_BACK : ROLL_RATE_OVER;
    rho = std::clamp(rho, -limit, limit);
    float delta = std::clamp(rho - sense.roll_rate, -0.125f, 0.125f);
    float k = std::clamp((sense.roll_rate - (rho - delta)) * 4, -1.0f, 1.0f) * s.steering_strength;
    return k + (command - k) * s.direct_steering;
}

float dab_assist_value(const SteeringSense& s, float lock)
{
    float p = ramp01((s.q - 5) / 10);
    float lo = 0.25f * p * lock, hi = (0.625f * p + 0.125f) * lock;
    float drift = s.lean >= 0 ? -s.drift : s.drift;
    // With no lock at all the ramp is a step.
    float a = hi > lo ? ramp01((drift - lo) / (hi - lo)) : (drift > lo ? 1.0f : 0.0f);
    float b = s.lean >= 0 ? ramp01((s.steer - PI / 12) * 12 / PI) : ramp01((s.steer + PI / 12) * (-12 / PI));
    return std::max(a, b);
}

SteeringSense steering_sense(const Bike* bike)
{
    const BikeInfo& b = bike->info;
    const BikeWheel& front = bike->wheels[0];
    dBodyID frame = bike->bodies[BODY_FRAME];
    SteeringSense s{};
    float rate = float(dJointGetHingeAngleRate(bike->joints[JOINT_FRONT_AXLE]));
    s.q = (front.ring_radius + front.tube_radius) * rate;
    s.front_rolling = front.contact_depth > 0 && rate > PI / 4;
    s.lean = lean_angle(frame);
    const dReal* w = dBodyGetAngularVel(frame);
    dVector3 local;
    dBodyVectorFromWorld(frame, w[0], w[1], w[2], local);
    s.roll_rate = float(local[2]);
    s.steer = float(dJointGetHingeAngle(bike->joints[JOINT_STEERING]));
    // Drift: the front wheel's velocity in the steering head's frame, across the wheel against along
    // its mid-plane perpendicular to the steering axis.
    float ay = b.steering_head[1] - b.fork_lower[1], az = b.steering_head[2] - b.fork_lower[2];
    float l = std::sqrt(ay * ay + az * az);
    const dReal* v = dBodyGetLinearVel(front.body);
    dBodyVectorFromWorld(bike->bodies[BODY_FORK_UPPER], v[0], v[1], v[2], local);
    float vx = float(local[0]);
    float vf = l > 0 ? float(local[1]) * (-az / l) + float(local[2]) * (ay / l) : float(local[2]);
    s.drift = vx * vx + vf * vf > 1 ? -std::atan2(vx, -vf) : 0.0f;
    const dReal* fv = dBodyGetLinearVel(frame);
    s.speed = float(length3(fv));
    return s;
}

void arcade_steering_step(Bike* bike, const Terrain* t)
{
    const BikeSetup& s = bike->setup;
    dBodyID frame = bike->bodies[BODY_FRAME];
    float input = bike->in.steering;
    float steer = float(dJointGetHingeAngle(bike->joints[JOINT_STEERING]));
    if (!(bike->wheels[0].contact_depth > 0)) {
        // High in the air (one second ahead and 16 ft lower still above the ground): bars centred.
        const dReal* p = dBodyGetPosition(frame);
        const dReal* v = dBodyGetLinearVel(frame);
        float px = float(p[0] + v[0]), py = float(p[1] + v[1]) - 16, pz = float(p[2] + v[2]);
        if (py - ground_at(t, px, pz) >= bike->info.frame_centre[1]) {
            steering_torque(bike, (-50 * steer + s.steering_strength * input * s.direct_steering) * 1.5f);
            return;
        }
    }
    float lean = lean_angle(frame);
    float f = ramp01((s.roll_damping - 40) * 0.025f);
    float target = -PI / 4 * input;
    float error = lean - target;
    // Roll towards the target lean at a rate that grows with the error up to 1/16 rad. The motor turns
    // the frame about its forward axis, which rolls the top to the right: positive while the bike
    // leans left of its target.
    float rate = (1.5f - 0.5f * f) * std::min(std::fabs(error), 0.0625f) * 16;
    if (lean < target) rate = -rate;
    dVector3 forward;
    dBodyVectorToWorld(frame, 0, 0, -1, forward);
    const float axis[3] = {float(forward[0]), float(forward[1]), float(forward[2])};
    angular_motor_step(frame, axis, rate, 1000);

    SteeringSense sense = steering_sense(bike);
    float steer_rate = float(dJointGetHingeAngleRate(bike->joints[JOINT_STEERING]));
    steering_torque(bike, s.steering_strength * arcade_bars_pd(sense.drift - 0.5f * input, steer, steer_rate));

    // Tail damper: drags a point 20 ft behind the bike with its own velocity, damping yaw and slides.
    dVector3 tail;
    dBodyGetRelPointVel(frame, 0, 0, 20, tail);
    dBodyAddForceAtRelPos(frame, -0.25 * tail[0], -0.25 * tail[1], -0.25 * tail[2], 0, 0, 20);
}

void steering_damping_step(Bike* bike)
{
    dBodyID wheel = bike->wheels[0].body;
    dVector3 a;
    dBodyVectorToWorld(wheel, 1, 0, 0, a);
    const dReal* w = dBodyGetAngularVel(wheel);
    double spin = a[0] * w[0] + a[1] * w[1] + a[2] * w[2];
    double k = bike->setup.steering_damping;
    double t[3] = {(a[0] * spin - w[0]) * k, (a[1] * spin - w[1]) * k, (a[2] * spin - w[2]) * k};
    dBodyAddTorque(wheel, t[0], t[1], t[2]);
    dBodyAddTorque(bike->bodies[BODY_FRAME], -t[0], -t[1], -t[2]);
}
