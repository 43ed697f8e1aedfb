#include "physics/engine.h"

#include <algorithm>
#include <cmath>

#include "common/maths.h"
#include "common/sim.h"
#include "physics/bike.h"
#include "physics/world.h"

namespace {

constexpr float STEP = float(SIM_STEP);

bool touches(const BikeWheel& w) { return w.contact_depth > 0; }

float rear_axle_rate(const Bike* bike) { return float(dJointGetHingeAngleRate(bike->joints[JOINT_REAR_AXLE])); }

}  // namespace

float engine_rpm(const Bike* bike) { return bike->engine_speed * RPM_PER_RAD_S; }

float torque_curve(const BikeInfo& info, float rpm, float throttle)
{
    float x = std::clamp(rpm * 0.002f, 0.0f, float(TORQUE_POINTS - 1));
    if (!(x == x)) x = 0;   // NaN speed: idle end of the curve
    int i = int(x);
    float t = x - float(i);
    int j = std::min(i + 1, TORQUE_POINTS - 1);
    float closed = info.torque_closed[i] + (info.torque_closed[j] - info.torque_closed[i]) * t;
    float open = info.torque_open[i] + (info.torque_open[j] - info.torque_open[i]) * t;
    return closed + (open - closed) * throttle;
}

float engine_torque(const Bike* bike)
{
    float torque = torque_curve(bike->info, engine_rpm(bike), bike->in.throttle);
    // Wheelie aid: no drive while the front is up, unless the nose is already coming down.
    if (bike->setup.wheelie_aid && !touches(bike->wheels[0]) && touches(bike->wheels[1]) && torque > 0) {
        dVector3 w;
        const dReal* av = dBodyGetAngularVel(bike->bodies[BODY_FRAME]);
        dBodyVectorFromWorld(bike->bodies[BODY_FRAME], av[0], av[1], av[2], w);
        if (float(w[0]) > -0.03125f) torque = 0;
    }
    return torque;
}

int gear_after_shift(const BikeInfo& info, int gear, int shift)
{
    int g = std::clamp(gear + shift, 0, GEAR_COUNT - 1);
    while (g > 0 && !(info.gear_ratio[g] > 0)) g--;
    return g;
}

float overall_ratio(const Bike* bike)
{
    // A gear that does not exist (never selected by the shifting rules) falls back to the next lower one.
    int g = gear_after_shift(bike->info, bike->in.gear, 0);
    return bike->info.primary_reduction * bike->info.gear_ratio[g] * bike->setup.final_ratio;
}

float wheel_rpm(const Bike* bike) { return overall_ratio(bike) * rear_axle_rate(bike) * RPM_PER_RAD_S; }

float clutch_engagement(float rpm, float auto_clutch_rpm, float input, float spring_torque)
{
    if (spring_torque < 0 || rpm > auto_clutch_rpm + 2000) return input;
    return std::min(std::clamp((rpm - auto_clutch_rpm) / 2000, 0.0f, 1.0f), input);
}

bool antilock_releases(const BikeWheel& wheel)
{
    const float* v = wheel.contact_velocity;
    return touches(wheel) && v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 4;
}

void auto_shift_step(Bike* bike)
{
    if (!bike->setup.auto_shift || physics.step.race_step % 32 != 0) return;
    // Only while the rear suspension carries some load and the rear tyre grips (or is in the air).
    if (!(dJointGetHingeAngle(bike->joints[JOINT_SWINGARM]) < -0.01)) return;
    const BikeWheel& rear = bike->wheels[1];
    if (touches(rear)) {
        const float* v = rear.contact_velocity;
        if (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 4) return;
    }
    const BikeInfo& b = bike->info;
    float rpm = wheel_rpm(bike);
    int shift = rpm < b.downshift_rpm ? -1 : rpm > b.upshift_rpm ? 1 : 0;
    if (shift) bike->in.gear = gear_after_shift(b, bike->in.gear, shift);
}

float clutch_step(Bike* bike)
{
    const BikeInfo& b = bike->info;
    float n = overall_ratio(bike);
    float wheel_angle = float(dJointGetHingeAngle(bike->joints[JOINT_REAR_AXLE]));
    float twist = wrap_angle(bike->drive_angle - wheel_angle);
    float slip = bike->engine_speed - n * rear_axle_rate(bike);
    float torque = b.clutch_stiffness * twist + std::clamp(b.clutch_damping * slip, -500.0f, 500.0f);
    float e = clutch_engagement(engine_rpm(bike), bike->setup.auto_clutch_rpm, bike->in.clutch, torque);
    torque = std::clamp(torque, -1000000.0f, 1000000.0f);
    // The spring can wind up by at most e * pi/4: a slipping clutch holds the twist at that limit.
    float limit = e * PI / 4;
    if (twist > limit) bike->drive_angle = wrap_angle(wheel_angle + limit);
    else if (twist < -limit) bike->drive_angle = wrap_angle(wheel_angle - limit);
    float transmitted = e * e * torque;
    dBodyAddRelTorque(bike->wheels[1].body, -transmitted, 0, 0);
    dBodyAddRelTorque(bike->bodies[BODY_FRAME], transmitted, 0, 0);
    return transmitted;
}

void engine_integrate(Bike* bike, float transmitted)
{
    float n = overall_ratio(bike);
    bike->engine_speed += STEP * (engine_torque(bike) - transmitted / n) / bike->info.engine_inertia;
    float a = bike->drive_angle + STEP * bike->engine_speed / n;
    // Into (-pi, pi]; a runaway speed must not spin this loop for long.
    if (std::fabs(a) > 64 * PI || !(a == a)) a = std::remainder(a == a ? a : 0.0f, 2 * PI);
    while (a > PI) a -= 2 * PI;
    while (a <= -PI) a += 2 * PI;
    bike->drive_angle = a;
}

void brakes_step(Bike* bike)
{
    const BikeWheel& front = bike->wheels[0];
    const BikeWheel& rear = bike->wheels[1];
    float f = bike->setup.brake_torque * bike->in.front_brake;
    if (bike->setup.front_antilock && antilock_releases(front)) f = 0;
    // Stoppie aid: no front brake while the rear wheel is in the air.
    if (bike->setup.stoppie_aid && touches(front) && !touches(rear)) f = 0;
    float r = bike->setup.rear_brake_torque * bike->in.rear_brake;
    if (bike->setup.rear_antilock && antilock_releases(rear)) r = 0;
    dJointSetHingeParam(bike->joints[JOINT_FRONT_AXLE], dParamVel, 0);
    dJointSetHingeParam(bike->joints[JOINT_FRONT_AXLE], dParamFMax, std::max(f, 0.0f));
    dJointSetHingeParam(bike->joints[JOINT_REAR_AXLE], dParamVel, 0);
    dJointSetHingeParam(bike->joints[JOINT_REAR_AXLE], dParamFMax, std::max(r, 0.0f));
}

void drivetrain_step(Bike* bike)
{
    auto_shift_step(bike);
    float transmitted = clutch_step(bike);
    engine_integrate(bike, transmitted);
    brakes_step(bike);
}
