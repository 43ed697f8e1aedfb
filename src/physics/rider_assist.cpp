// The rider's aids before the springs are made: backing the bike up by walking it, and the automatic
// dab, which puts a foot down when slow and holds a stopped bike still with both brakes.
#include <algorithm>
#include <cmath>

#include "common/maths.h"
#include "physics/crash.h"
#include "physics/primitives.h"
#include "physics/rider.h"
#include "physics/rider_internal.h"
#include "physics/world.h"

namespace {

constexpr float BACK_UP_TOP_SPEED = 5;     // ft/s of the frame below which the rider can walk it
constexpr float WALK_SPEED = 4;            // ft/s rearwards at the top of a stride
constexpr float SLOW = 5;                  // ft/s: a stopped bike
constexpr float DAB_FAST = 15;             // ft/s: above this the dab needs a lean

// Walking: one stride per second, a smooth push that rises and falls.
float walk_wave()
{
    float q = 0.5f * (1 - std::cos(float(physics.step.race_step % 128) * 0.0494739f));
    // Before the start, strides only in the first quarter of every four seconds.
    int first_second = (physics.step.gate_drop_step + 128) / 128 * 128;
    if (physics.step.race_step < first_second && physics.step.race_step % 512 >= 128) q = 0;
    return q;
}

void back_up(Bike* bike)
{
    dBodyID frame = bike->bodies[BODY_FRAME];
    float q = walk_wave();
    bike->in.dab = bike_crashed(bike) ? 0.0f : 1.0f;
    dVector3 z;
    dBodyVectorToWorld(frame, 0, 0, 1, z);
    const float target[3] = {WALK_SPEED * q * float(z[0]), WALK_SPEED * q * float(z[1]), WALK_SPEED * q * float(z[2])};
    push_toward_velocity(frame, 2000, target);
    const float up[3] = {0, 1, 0};
    angular_motor_step(frame, up, -bike->in.steering * q * PI / 2, 2000);
}

void auto_dab(Bike* bike)
{
    dBodyID frame = bike->bodies[BODY_FRAME];
    float v = body_speed(frame);
    float top = bike->setup.max_dab_speed;
    if (bike->no_crash_timer <= -512) top = std::max(top, 75.0f);
    if (v > top) return;
    float lean = std::fabs(lean_angle(frame));
    if (v > DAB_FAST && lean < std::clamp((v - DAB_FAST) / DAB_FAST, 0.0f, 1.0f) * PI / 4) return;
    BikeInputs& in = bike->in;
    bool closed = in.throttle == 0 || in.clutch == 0;
    if (!(closed || v < SLOW || lean > PI / 16)) return;
    float dab = std::max(in.dab, std::clamp(1 - v / top, 0.0f, 1.0f));
    in.dab = bike_crashed(bike) ? 0.0f : std::clamp(dab, 0.0f, 1.0f);
    if (v < SLOW && closed && wheel_on_ground(bike, 0) && wheel_on_ground(bike, 1)) {
        in.front_brake = in.rear_brake = 1;
        const float still[3] = {0, 0, 0};
        push_toward_velocity(frame, 1000, still);
    }
}

}  // namespace

void assist_step(Bike* bike, const Terrain*)
{
    if (bike->in.back_up > 0 && body_speed(bike->bodies[BODY_FRAME]) < BACK_UP_TOP_SPEED)
        back_up(bike);
    else if (bike->setup.auto_dab)
        auto_dab(bike);
}
