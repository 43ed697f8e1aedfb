// The order of one bike step.
#include "physics/bike_step.h"

#include <cmath>

#include "common/maths.h"
#include "common/sim.h"
#include "physics/bike.h"
#include "physics/crash.h"
#include "physics/engine.h"
#include "physics/rider.h"
#include "physics/world.h"

namespace {

// After the gate drops, a bike slower than this (ft/s) for more than SETTLE_DELAY seconds is reported.
constexpr float SETTLE_SPEED = 5;
// Seconds of race time after the gate drop.
constexpr float SETTLE_DELAY = 2;

// Magnitude of the frame body's linear velocity, ft/s.
float frame_speed(const Bike* bike)
{
    return float(length3(dBodyGetLinearVel(bike->bodies[BODY_FRAME])));
}

// Stamps a landing when a wheel touches while the last takeoff is newer than the last landing, and
// a takeoff only with both wheels off, the frame moving down, and no takeoff already pending.
void air_time_stamps(Bike* bike)
{
    bool front = bike->wheels[0].contact_depth > 0, rear = bike->wheels[1].contact_depth > 0;
    if ((front || rear) && bike->landed_step < bike->airborne_step) bike->landed_step = physics.step.race_step;
    if (!front && !rear && dBodyGetLinearVel(bike->bodies[BODY_FRAME])[1] < 0 && bike->airborne_step <= bike->landed_step)
        bike->airborne_step = physics.step.race_step;
}

}  // namespace

void bike_step(Bike* bike, const Terrain* t)
{
    // A bike at 0.25 activity or below only moves its feet; none of the forces below are set.
    if (bike->activity <= 0.25f) {
        feet_step(bike);
        return;
    }
    bike->dab_assist = 0;
    // settled is set once and never cleared here, only while still 0.
    if (bike->settled == 0 && float(physics.step.race_step - physics.step.gate_drop_step) * float(SIM_STEP) > SETTLE_DELAY &&
        frame_speed(bike) < SETTLE_SPEED)
        bike->settled = 1;
    int& timer = bike->no_crash_timer;
    // Moves no_crash_timer one step toward zero from either sign; -1, 0 and 1 all become 0.
    timer = timer < -1 ? timer + 1 : timer > 1 ? timer - 1 : 0;
    air_time_stamps(bike);

    if (!bike_crashed(bike)) crash_check(bike);
    // Tested again after crash_check so a crash found this step is updated in the same step.
    if (bike_crashed(bike)) crash_update(bike);

    // The aids may override these three for this step only.
    float dab = bike->in.dab, front_brake = bike->in.front_brake, rear_brake = bike->in.rear_brake;
    assist_step(bike, t);
    rider_springs(bike);

    fork_step(bike);
    shock_step(bike);
    if (!bike->setup.arcade) stability_step(bike, t);
    else if (!bike_crashed(bike)) arcade_steering_step(bike, t);

    drivetrain_step(bike);
    steering_damping_step(bike);
    joint_reaction_compensation(bike);
    dab_step(bike, t);

    // Puts back the rider's own inputs after the aids' one-step overrides, so next step starts
    // from them.
    bike->in.dab = dab;
    bike->in.front_brake = front_brake;
    bike->in.rear_brake = rear_brake;
    feet_step(bike);

    const dReal* v = dBodyGetLinearVel(bike->bodies[BODY_RIDER]);
    // Four-slot ring indexed by the race step's low two bits, holding the rider body's velocity.
    float* slot = bike->velocity_ring[physics.step.race_step & 3];
    for (int k = 0; k < 3; k++) slot[k] = float(v[k]);
}
