// Stability: the steering torque that holds a rolling bike up (roll damping, leveling, roll limit and
// the extra damping after a landing), the non-arcade steering as a whole, and the compensation of the
// joints' net reaction inside the bike.
#include <algorithm>
#include <cmath>

#include "common/sim.h"
#include "content/terrain.h"
#include "physics/bike.h"
#include "physics/bike_step.h"
#include "physics/crash.h"
#include "physics/tyre.h"
#include "physics/world.h"

namespace {

constexpr float STEP = float(SIM_STEP);

// The bars' centring while the front wheel is in the air or standing.
constexpr float CENTRING = 50;

}  // namespace

float stability_torque(Bike* bike, const SteeringSense& s)
{
    const BikeSetup& set = bike->setup;
    if (!s.front_rolling) {
        bike->land_damping_gain = set.land_damping_factor;   // armed for the next landing
        return -CENTRING * s.steer;
    }
    float damping = s.roll_rate * set.roll_damping * bike->land_damping_gain;
    if (bike->land_damping_gain > 1) {
        if (set.land_damping_falloff > 0)
            bike->land_damping_gain =
                std::max(1.0f, bike->land_damping_gain - (set.land_damping_factor - 1) * STEP / set.land_damping_falloff);
        else
            bike->land_damping_gain = 1;
    }
    float leveling = s.lean * set.leveling;
    if (s.speed < set.slow_damping_speed) {
        float m = set.slow_damping_factor + (1 - set.slow_damping_factor) * std::clamp(s.speed / set.slow_damping_speed, 0.0f, 1.0f);
        damping *= m;
        leveling *= m;
    }
    // Past the roll limit, rolling further over is damped much harder.
    bool further_over = (s.roll_rate < 0 && s.lean < 0) || (s.roll_rate >= 0 && s.lean >= 0);
    if (further_over && std::fabs(s.lean) > set.roll_limit_angle)
        damping *= (std::fabs(s.lean) - set.roll_limit_angle) * set.roll_limit_factor + 1;
    return damping + leveling;
}

void stability_step(Bike* bike, const Terrain* t)
{
    SteeringSense s = steering_sense(bike);
    const BikeWheel& front = bike->wheels[0];
    const dReal* c = dBodyGetPosition(front.body);
    float cx = float(c[0]), cz = float(c[2]);
    float grip = t ? wheel_surface_at(t, cx, cz).friction[0].value : 1.0f;
    float ground = t ? terrain_height_at(t, cx, cz) : 0.0f;
    float height = float(c[1]) - ground - front.ring_radius - front.tube_radius;
    SteeringLimits limits = steering_limits(bike->setup, s.q, s.drift, grip, height);

    float stability = stability_torque(bike, s);
    float command = rider_steering_command(bike->setup, s, bike->in.steering);
    if (bike->no_crash_timer > 0) {
        // Just after a bike-to-bike hit the stability torque is held down, then returns over a second.
        float cap = 200 * std::clamp((128.0f - float(bike->no_crash_timer)) / 128, 0.0f, 1.0f);
        stability = std::clamp(stability, -cap, cap);
    }
    steering_torque(bike, std::clamp((stability + command) * 1.5f, limits.lower, limits.upper));
    bike->dab_assist = bike_crashed(bike) ? 0.0f : dab_assist_value(s, limits.lock);
}

void joint_reaction_compensation(Bike* bike)
{
    if (physics.step.race_step < 2 || bike_crashed(bike)) return;
    const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    double force[3] = {}, torque[3] = {};
    for (int i = 0; i < BIKE_JOINTS; i++) {
        dJointID j = bike->joints[i];
        dBodyID b1 = dJointGetBody(j, 0), b2 = dJointGetBody(j, 1);
        if (!b1 || !b2) return;
        const dJointFeedback& f = bike->joint_feedback[i];
        const dReal* p1 = dBodyGetPosition(b1);
        const dReal* p2 = dBodyGetPosition(b2);
        double r1[3] = {p1[0] - p[0], p1[1] - p[1], p1[2] - p[2]};
        double r2[3] = {p2[0] - p[0], p2[1] - p[1], p2[2] - p[2]};
        for (int k = 0; k < 3; k++) force[k] += f.f1[k] + f.f2[k];
        for (int k = 0; k < 3; k++) {
            int a = (k + 1) % 3, b = (k + 2) % 3;
            torque[k] += f.t1[k] + f.t2[k] + r1[a] * f.f1[b] - r1[b] * f.f1[a] + r2[a] * f.f2[b] - r2[b] * f.f2[a];
        }
    }
    dBodyID frame = bike->bodies[BODY_FRAME];
    dBodyAddForce(frame, -force[0], -force[1], -force[2]);
    dBodyAddTorque(frame, -torque[0], -torque[1], -torque[2]);
}
